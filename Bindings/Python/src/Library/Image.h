#pragma once

#include <LxSdk/LxBuffer.h>
#include <LxSdk/LxPixelType.h>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <memory>

namespace LxPython
{

// The pixel type a Python argument names: a PFNC name ("RGB8", "BayerRG12p")
// or its code. ValueError for a name or code the SDK does not know.
LxPixelType PixelTypeArgument(const pybind11::handle& aValue);

// The image a library call reads, from what Python handed in: a frame's own
// buffer, or a NumPy array described in place by a buffer of its own, with
// nothing copied (an array whose rows are not contiguous in memory is made
// contiguous first). The frame or array is kept alive as long as this object,
// so that the call may run without the GIL. Built holding the GIL.
//
// An array's pixel type is aPixelFormat when given, otherwise it follows from
// its shape and dtype: (h, w) uint8 Mono8, (h, w) uint16 Mono16, (h, w, 3)
// uint8 RGB8, (h, w, 4) uint8 RGBa8, (h, w, 3) uint16 RGB16. With a pixel type
// given, a pixel either fills the array's last dimensions (a (h, w) uint16 of
// Mono12, a (h, w, 3) uint8 of BGR8), or each row of a (h, n) uint8 array holds
// the raw bytes of a line (packed and 4:2:2 types).
class SourceImage
{
public:
    SourceImage(const pybind11::handle& aSource, const pybind11::handle& aPixelFormat);
    SourceImage(const SourceImage&) = delete;
    SourceImage& operator=(const SourceImage&) = delete;

    LxBuffer* GetBuffer() const { return mBuffer; }
    // True for a frame's buffer, which the call must not change.
    bool IsFrame() const { return !mOwn; }

private:
    pybind11::object mHold;
    std::unique_ptr<LxBuffer> mOwn;
    LxBuffer* mBuffer = nullptr;
};

// A NumPy array over aBuffer's image that owns the buffer: the buffer lives
// as long as the array and every view of it. Holds the GIL.
pybind11::array ArrayOwning(std::unique_ptr<LxBuffer> aBuffer);

} // namespace LxPython
