#pragma once

// lxapputils.Frame: one buffer of a stream, its attributes and its image as a
// NumPy array.
//
// A frame either owns its buffer or borrows it:
//
// - An owned frame (Frame::Own) holds a buffer that the program retrieved.
//   frame.array is a view of the buffer's memory, never a copy; each array
//   made from the frame holds the buffer through its base. The buffer goes
//   back (the release function runs) once the frame has been released
//   (Release, frame.release(), the end of "with frame:") or is gone, and no
//   array made from it is left: releasing a frame whose arrays are still in
//   use gives the buffer back when the last of them goes, so that no array
//   ever shows memory the pipeline refills.
// - A borrowed frame (Frame::Borrow, BorrowedFrame) shows a buffer that is
//   valid only during a callback (the display thread's on_buffer_*). Its
//   arrays are copies, made on demand, which the program may keep; once the
//   callback has returned (Expire), every use of the frame raises
//   ValueError. So nothing made from a borrowed frame outlives its buffer.
//
// Every function here is called holding the GIL.

#include <LxSdk/LxBuffer.h>
#include <LxSdk/LxGenParameterArray.h>
#include <LxSdk/LxImage.h>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <functional>
#include <memory>

namespace LxPython
{

class Frame
{
public:
    // Gives the buffer back; runs once, on the thread that drops the last
    // reference, holding the GIL.
    using ReleaseFunction = std::function<void(LxBuffer* aBuffer)>;

    // An owned frame over aBuffer. aChunkFeatures, when not null, is the
    // parameter array whose chunk features frame.chunks reads (the device's);
    // the release function keeps alive whatever it and aChunkFeatures need.
    static std::shared_ptr<Frame> Own(LxBuffer* aBuffer, ReleaseFunction aRelease,
                                      LxGenParameterArray* aChunkFeatures = nullptr);
    // A borrowed frame over aBuffer, valid until Expire.
    static std::shared_ptr<Frame> Borrow(LxBuffer* aBuffer, LxGenParameterArray* aChunkFeatures = nullptr);

    ~Frame();
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    // Owned: lets go of the buffer (see above). Borrowed: the same as Expire.
    // Idempotent.
    void Release();
    // Ends a borrowed frame's validity: its buffer is not touched again.
    void Expire();

    bool IsBorrowed() const { return mBorrowed; }
    // False once released or expired.
    bool IsValid() const { return mBuffer != nullptr; }

    // The buffer and its image; ValueError once released or expired.
    LxBuffer& Buffer() const;
    const LxImage& Image() const;

    // frame.array: a view (owned) or a copy (borrowed) of the image; the
    // same object on every call.
    pybind11::object Array();
    // frame.data: the payload's bytes as a one-dimensional uint8 array, a
    // view or a copy like Array.
    pybind11::object Data();
    // frame.chunks: the chunk features the payload carries, by name.
    pybind11::dict Chunks();
    // frame.parts: the parts of a multi-part payload (lxapputils.Part), each
    // with its image (or, for other data, its bytes) as Array shows it.
    pybind11::list Parts();

private:
    struct Hold;
    Frame(LxBuffer* aBuffer, std::shared_ptr<Hold> aHold, LxGenParameterArray* aChunkFeatures);
    // The base of the arrays of an owned frame: holds the buffer.
    pybind11::object ArrayBase() const;
    // aSize bytes at aData (within the buffer) as a uint8 array, a view or a
    // copy like Array.
    pybind11::object Bytes(const uint8_t* aData, uint32_t aSize) const;

    LxBuffer* mBuffer;
    std::shared_ptr<Hold> mHold; // null for a borrowed frame
    bool mBorrowed;
    LxGenParameterArray* mChunkFeatures;
    pybind11::object mArray;
    pybind11::object mData;
};

// The frame of a callback: borrows aBuffer for the life of this object and
// expires the frame when it ends, also when the callback raised.
//
//   LxPython::BorrowedFrame lFrame(aBuffer);
//   lSelf.attr("on_buffer_display")(lFrame.Object());
class BorrowedFrame
{
public:
    explicit BorrowedFrame(LxBuffer* aBuffer, LxGenParameterArray* aChunkFeatures = nullptr);
    ~BorrowedFrame();
    BorrowedFrame(const BorrowedFrame&) = delete;
    BorrowedFrame& operator=(const BorrowedFrame&) = delete;
    // The lxapputils.Frame to pass to Python.
    const pybind11::object& Object() const { return mObject; }

private:
    std::shared_ptr<Frame> mFrame;
    pybind11::object mObject;
};

// A NumPy view of aImage's memory, with aBase as the array's base (it must
// keep the memory alive): shape (height, width) or (height, width, channels),
// dtype uint8 for components of up to 8 bits and uint16 for 9 to 16 bits,
// strides that honour the line padding. NoDataError for an image without
// geometry, NotSupportedError for a packed pixel format (Mono12p, ...), which
// has no such shape.
pybind11::array ImageArray(const LxImage& aImage, pybind11::handle aBase);
// The same shape, in memory of its own.
pybind11::array ImageArrayCopy(const LxImage& aImage);

// Registers lxapputils.Frame.
void BindFrame(pybind11::module_& aModule);

} // namespace LxPython
