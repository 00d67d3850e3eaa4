/*
 * Turns Python images into SDK buffers and SDK buffers into arrays. A SourceImage points at a
 * frame's own buffer or describes an array's memory in place, for which the pixel type is named by
 * the caller or implied by the shape, and the width follows from both. It also holds the Python
 * object behind the memory for as long as it is in use. In the other direction an array takes over
 * a whole buffer and frees it.
 */
#include "Library/Image.h"

#include "Errors.h"
#include "Frame.h"

#include <LxSdk/LxImage.h>

#include <string>

namespace LxPython
{

namespace py = pybind11;

namespace
{

// The pixel type of an array that names none, from its shape and dtype.
LxPixelType ImpliedPixelType(const py::array& aArray)
{
    // SourceImage lets only uint8 and uint16 through, in 2 or 3 dimensions, so what is not 2 bytes
    // wide is 8-bit, and shape(2) exists once 2 dimensions are ruled out.
    const bool lWide = aArray.itemsize() == 2;
    if (aArray.ndim() == 2)
    {
        return lWide ? LxPixelMono16 : LxPixelMono8;
    }
    switch (aArray.shape(2))
    {
    case 1:
        return lWide ? LxPixelMono16 : LxPixelMono8;
    case 3:
        return lWide ? LxPixelRGB16 : LxPixelRGB8;
    case 4:
        // Four 16-bit channels imply no type here and end in the error that asks for a
        // pixel_format.
        if (!lWide)
        {
            return LxPixelRGBa8;
        }
        break;
    default:
        break;
    }
    throw py::value_error("an array of shape (h, w, " + std::to_string(aArray.shape(2)) + ") of " +
                          std::string(py::str(static_cast<py::object>(aArray.dtype()))) +
                          " needs a pixel_format");
}

// The width of a line of aPixelType in an array (see SourceImage).
uint32_t ArrayWidth(const py::array& aArray, LxPixelType aPixelType)
{
    const uint64_t lBitsPerPixel = LxImage::GetPixelSize(aPixelType);
    const uint64_t lValuesPerPixel = aArray.ndim() == 3 ? static_cast<uint64_t>(aArray.shape(2)) : 1;
    const uint64_t lRowBytes = static_cast<uint64_t>(aArray.shape(1)) * lValuesPerPixel * aArray.itemsize();
    // One array element group per pixel: shape (480, 640, 3) of uint8 has 3 * 1 * 8 = 24 bits,
    // which matches RGB8, so the width is shape(1), 640.
    if (lBitsPerPixel == lValuesPerPixel * aArray.itemsize() * 8)
    {
        return static_cast<uint32_t>(aArray.shape(1));
    }
    // A 2-D uint8 array may also hold the raw bytes of each line. For a 24-bit type, 1920 bytes
    // are 15360 bits and so 640 pixels; 1921 bytes leave 8 bits over and are refused.
    if (aArray.ndim() == 2 && aArray.itemsize() == 1 && (lRowBytes * 8) % lBitsPerPixel == 0)
    {
        return static_cast<uint32_t>(lRowBytes * 8 / lBitsPerPixel);
    }
    throw py::value_error("an array of shape " + std::string(py::str(py::tuple(aArray.attr("shape")))) +
                          " of " + std::string(py::str(static_cast<py::object>(aArray.dtype()))) +
                          " does not hold " + std::string(LxImage::PixelTypeToString(aPixelType).GetAscii()) +
                          " pixels");
}

} // namespace

LxPixelType PixelTypeArgument(const py::handle& aValue)
{
    if (py::isinstance<py::str>(aValue))
    {
        const std::string lName = aValue.cast<std::string>();
        const LxPixelType lPixelType = LxImage::PixelTypeFromString(lName.c_str());
        if (lPixelType == LxPixelUndefined)
        {
            throw py::value_error("unknown pixel format '" + lName + "'");
        }
        return lPixelType;
    }
    if (py::isinstance<py::int_>(aValue))
    {
        const auto lPixelType = aValue.cast<LxPixelType>();
        // A size of 0 marks a code that is no pixel format. It must not get through, since
        // ArrayWidth divides by this size.
        if (LxImage::GetPixelSize(lPixelType) == 0)
        {
            throw py::value_error("unknown pixel format code " + std::to_string(lPixelType));
        }
        return lPixelType;
    }
    throw py::type_error("a pixel format is a name such as 'RGB8' or its code");
}

SourceImage::SourceImage(const py::handle& aSource, const py::handle& aPixelFormat)
{
    if (py::isinstance<Frame>(aSource))
    {
        if (!aPixelFormat.is_none())
        {
            throw py::value_error("pixel_format applies to arrays; a frame carries its own");
        }
        Frame& lFrame = aSource.cast<Frame&>();
        mBuffer = &lFrame.Buffer();
        // An owned frame's data view holds its buffer, so that a release
        // from another thread cannot give it back while a call without the
        // GIL reads it; a borrowed frame is valid for the whole callback.
        mHold = lFrame.IsBorrowed() ? py::reinterpret_borrow<py::object>(aSource) : lFrame.Data();
        return;
    }
    if (!py::isinstance<py::array>(aSource))
    {
        throw py::type_error("expected a Frame or a numpy.ndarray, not " +
                             std::string(py::str(py::type::handle_of(aSource).attr("__name__"))));
    }
    auto lArray = py::reinterpret_borrow<py::array>(aSource);
    const py::dtype lType = lArray.dtype();
    if (!lType.equal(py::dtype::of<uint8_t>()) && !lType.equal(py::dtype::of<uint16_t>()))
    {
        throw py::type_error("an image array holds uint8 or uint16, not " +
                             std::string(py::str(static_cast<const py::handle&>(lType))));
    }
    if (lArray.ndim() != 2 && lArray.ndim() != 3)
    {
        throw py::value_error("an image array has 2 or 3 dimensions, not " + std::to_string(lArray.ndim()));
    }
    if (lArray.shape(0) == 0 || lArray.shape(1) == 0 || (lArray.ndim() == 3 && lArray.shape(2) == 0))
    {
        throw py::value_error("an image array without pixels");
    }
    // Rows that are not one block of memory cannot be described in place.
    lArray = py::array::ensure(lArray, py::array::c_style);
    const LxPixelType lPixelType =
        aPixelFormat.is_none() ? ImpliedPixelType(lArray) : PixelTypeArgument(aPixelFormat);
    const uint32_t lWidth = ArrayWidth(lArray, lPixelType);
    mOwn = std::make_unique<LxBuffer>();
    // The SDK reads a source through a pointer it does not write through.
    Check(mOwn->GetImage()->Attach(const_cast<void*>(lArray.data()), lWidth,
                                   static_cast<uint32_t>(lArray.shape(0)), lPixelType));
    // The array that was attached, which is a copy when the caller's rows were not contiguous;
    // holding aSource instead would let that copy go.
    mHold = std::move(lArray);
    mBuffer = mOwn.get();
}

py::array ArrayOwning(std::unique_ptr<LxBuffer> aBuffer)
{
    // Fetched while aBuffer still points to the buffer: release() on the next line leaves it null,
    // but the buffer and its image stay where they are.
    LxImage& lImage = *aBuffer->GetImage();
    // From here on the capsule deletes the buffer, also when ImageArray raises.
    py::capsule lOwner(aBuffer.release(), [](void* aOwned) { delete static_cast<LxBuffer*>(aOwned); });
    return ImageArray(lImage, lOwner);
}

} // namespace LxPython
