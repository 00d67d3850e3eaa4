/*
 * Presents one stream buffer to Python as NumPy arrays, chunk values and parts, and decides when
 * the buffer goes back. An owned frame shares a Hold with the arrays made from it, so their memory
 * stays valid until the last of them is gone. A borrowed frame has no Hold: its arrays are copies,
 * and BorrowedFrame expires it when the callback's scope ends. Access to the payload goes through
 * Buffer(), which raises once the frame has been released. The frame's state is guarded by the
 * GIL, which callers must hold.
 */
#include "Frame.h"

#include "Errors.h"
#include "Features.h"

#include <LxSdk/LxPayloadType.h>

#include <optional>
#include <string>
#include <vector>

namespace py = pybind11;

namespace LxPython
{

// The buffer of an owned frame, shared by the frame and the bases of its
// arrays: the last of them to go gives the buffer back.
struct Frame::Hold
{
    Hold(LxBuffer* aBuffer, ReleaseFunction aRelease) : mBuffer(aBuffer), mRelease(std::move(aRelease)) {}
    // Runs in whichever thread drops the last share. A destructor is noexcept, so an exception
    // leaving mRelease would end the program.
    ~Hold() { mRelease(mBuffer); }
    // A copy would give the same buffer back twice; sharing goes through shared_ptr instead.
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

    LxBuffer* mBuffer;
    ReleaseFunction mRelease;
};

namespace
{

// How the pixels of a type lie in a NumPy array: bytes per component and
// components per pixel.
struct PixelLayout
{
    uint32_t mItemSize;
    uint32_t mChannels;
};

// None for a packed or unknown type.
std::optional<PixelLayout> FindLayout(LxPixelType aPixelType)
{
    // A layout exists when a pixel is a whole number of 1-byte or 2-byte items. 24 bits with 8-bit
    // components give {1, 3}; 16 bits with 10-bit components give {2, 1}, each value in a uint16.
    // 12 bits with 12-bit components fail the test 12 % 16 == 0 and give none. A size of 0 marks
    // an unknown type.
    const uint32_t lBits = LxImage::GetPixelSize(aPixelType);
    const uint32_t lComponentBits = LxImage::GetBitsPerComponent(aPixelType);
    if (lBits != 0 && lComponentBits <= 8 && lBits % 8 == 0)
    {
        return PixelLayout{1, lBits / 8};
    }
    if (lBits != 0 && lComponentBits > 8 && lComponentBits <= 16 && lBits % 16 == 0)
    {
        return PixelLayout{2, lBits / 16};
    }
    return std::nullopt;
}

// The raising form of FindLayout(), for callers that need an array. Parts() calls FindLayout()
// itself, because there a packed image falls back to its bytes.
PixelLayout LayoutOf(LxPixelType aPixelType)
{
    if (const std::optional<PixelLayout> lLayout = FindLayout(aPixelType))
    {
        return *lLayout;
    }
    const uint32_t lBits = LxImage::GetPixelSize(aPixelType);
    const std::string lName = LxImage::PixelTypeToString(aPixelType).GetString();
    ThrowResult(
        LxResult(LxResult::NOT_SUPPORTED,
                 LxString(lBits == 0 ? "the pixel format " + lName + " is not known"
                                     : lName + " is a packed format, which no NumPy shape holds: convert it "
                                               "to an unpacked one (Mono16, RGB8, ...) or read frame.data")),
        "array");
}

// What NumPy needs to lay an array over existing memory. Strides are in bytes, not in items.
struct ArrayGeometry
{
    py::dtype mType;
    std::vector<py::ssize_t> mShape;
    std::vector<py::ssize_t> mStrides;
};

ArrayGeometry GeometryOf(const LxImage& aImage)
{
    if (aImage.IsEmpty() || aImage.GetDataPointer() == nullptr)
    {
        ThrowResult(LxResult(LxResult::NO_DATA, "the payload has no image (frame.data holds its bytes)"),
                    "array");
    }
    const PixelLayout lLayout = LayoutOf(aImage.GetPixelType());
    // Rows come first, and their stride is the line pitch, so padding at the end of a line is
    // stepped over. A 640x480 image of 3 bytes per pixel with 4 padding bytes per line has shape
    // (480, 640, 3) and strides (1924, 3, 1).
    ArrayGeometry lGeometry{lLayout.mItemSize == 1 ? py::dtype::of<uint8_t>() : py::dtype::of<uint16_t>(),
                            {aImage.GetHeight(), aImage.GetWidth()},
                            {aImage.GetLinePitch(), lLayout.mItemSize * lLayout.mChannels}};
    // A single-component image stays two-dimensional, without a last axis of length 1.
    if (lLayout.mChannels > 1)
    {
        lGeometry.mShape.push_back(lLayout.mChannels);
        lGeometry.mStrides.push_back(lLayout.mItemSize);
    }
    return lGeometry;
}

} // namespace

// With a base the array is a view of the image's memory and keeps aBase alive, so aBase must own
// that memory. With a null handle the result is a copy.
py::array ImageArray(const LxImage& aImage, py::handle aBase)
{
    ArrayGeometry lGeometry = GeometryOf(aImage);
    return py::array(lGeometry.mType, lGeometry.mShape, lGeometry.mStrides, aImage.GetDataPointer(), aBase);
}

py::array ImageArrayCopy(const LxImage& aImage)
{
    // Without a base, NumPy copies the memory into an array of its own.
    return ImageArray(aImage, py::handle());
}

// From here on the Hold is responsible for giving the buffer back, through aRelease.
// aChunkFeatures is not owned and may be null, in which case Chunks() is empty.
std::shared_ptr<Frame> Frame::Own(LxBuffer* aBuffer, ReleaseFunction aRelease,
                                  LxGenParameterArray* aChunkFeatures)
{
    return std::shared_ptr<Frame>(
        new Frame(aBuffer, std::make_shared<Hold>(aBuffer, std::move(aRelease)), aChunkFeatures));
}

// The missing Hold is what marks the frame as borrowed: nothing is given back, and arrays are
// copied because the memory is valid for a limited time.
std::shared_ptr<Frame> Frame::Borrow(LxBuffer* aBuffer, LxGenParameterArray* aChunkFeatures)
{
    return std::shared_ptr<Frame>(new Frame(aBuffer, nullptr, aChunkFeatures));
}

// mBorrowed is taken from mHold, since aHold has been moved from by then; mHold must therefore be
// declared before mBorrowed in the class. It is stored separately because Release() empties mHold,
// and Buffer() still has to tell the two kinds apart.
Frame::Frame(LxBuffer* aBuffer, std::shared_ptr<Hold> aHold, LxGenParameterArray* aChunkFeatures)
    : mBuffer(aBuffer), mHold(std::move(aHold)), mBorrowed(mHold == nullptr), mChunkFeatures(aChunkFeatures)
{
}

Frame::~Frame() = default;

void Frame::Release()
{
    // The cached arrays first: when nobody else holds them, the buffer goes
    // back with mHold below.
    mArray = py::object();
    mData = py::object();
    // A null mBuffer is the mark of a released frame; from now on Buffer() raises.
    mBuffer = nullptr;
    // Drops the frame's own share only. If Python still holds an array, its base has another share
    // and the buffer goes back when that array dies. A second call finds everything empty and does
    // nothing.
    mHold.reset();
}

void Frame::Expire()
{
    Release();
}

// The one gate to the buffer: methods call it first, so a released frame gives ValueError instead
// of a null dereference.
LxBuffer& Frame::Buffer() const
{
    if (mBuffer == nullptr)
    {
        throw py::value_error(mBorrowed
                                  ? "the frame was valid only during its callback (keep frame.array, a copy)"
                                  : "the frame was released");
    }
    return *mBuffer;
}

const LxImage& Frame::Image() const
{
    return *Buffer().GetImage();
}

// A capsule carries a bare pointer, so a copy of the shared_ptr itself is put on the heap and
// deleted with the capsule. NumPy keeps the capsule as the array's base, which ties the Hold to
// the array's life. Meant for owned frames: in a borrowed one mHold is null and would keep nothing
// alive.
py::object Frame::ArrayBase() const
{
    auto* lHold = new std::shared_ptr<Hold>(mHold);
    return py::capsule(lHold, [](void* aHold) { delete static_cast<std::shared_ptr<Hold>*>(aHold); });
}

py::object Frame::Array()
{
    const LxImage& lImage = Image();
    if (!mArray)
    {
        // Made once and cached, so repeated reads of frame.array give the same object. If the
        // image has no array form, this throws, mArray stays empty and the next read tries again.
        mArray = mBorrowed ? ImageArrayCopy(lImage) : ImageArray(lImage, ArrayBase());
    }
    return mArray;
}

// A flat uint8 array over aSize bytes. Without a base, as for a borrowed frame, NumPy copies the
// bytes; with one the array is a view that holds the buffer.
py::object Frame::Bytes(const uint8_t* aData, uint32_t aSize) const
{
    const std::vector<py::ssize_t> lShape = {static_cast<py::ssize_t>(aSize)};
    const std::vector<py::ssize_t> lStrides = {1};
    return mBorrowed ? py::array(py::dtype::of<uint8_t>(), lShape, lStrides, aData)
                     : py::array(py::dtype::of<uint8_t>(), lShape, lStrides, aData, ArrayBase());
}

py::object Frame::Data()
{
    LxBuffer& lBuffer = Buffer();
    if (!mData)
    {
        mData = Bytes(lBuffer.GetDataPointer(), lBuffer.GetPayloadSize());
    }
    return mData;
}

// Reads the values afresh at each call and returns plain Python values, so the dictionary remains
// usable after the frame is released.
py::dict Frame::Chunks()
{
    LxBuffer& lBuffer = Buffer();
    py::dict lChunks;
    if (mChunkFeatures == nullptr || !lBuffer.HasChunks())
    {
        return lChunks;
    }
    // The GIL stays held throughout: no other thread binds the device's
    // chunk features to another buffer, or releases this one, meanwhile.
    Check(mChunkFeatures->AttachDataChunks(lBuffer.GetDataPointer(), lBuffer.GetPayloadSize()), "chunks");
    // The chunk features stay bound to this buffer only while they are read.
    struct Detach
    {
        LxGenParameterArray* mArray;
        // As a destructor it also runs when a read below throws. It is set up after the attach has
        // been checked, so a failed attach is not followed by a detach.
        ~Detach() { (void)mArray->DetachDataChunks(); } // never fails
    } lDetach{mChunkFeatures};
    const uint32_t lCount = mChunkFeatures->GetCount();
    for (uint32_t lIndex = 0; lIndex < lCount; ++lIndex)
    {
        LxGenParameter* lParameter = mChunkFeatures->Get(lIndex);
        if (lParameter != nullptr && lParameter->IsChunkFeature() && lParameter->IsReadable())
        {
            // The false keeps the GIL during the read; releasing it would let another thread
            // rebind the chunk features halfway through the loop.
            lChunks[py::str(lParameter->GetName().GetString())] = ReadFeature(*lParameter, false);
        }
    }
    return lChunks;
}

namespace
{

// One part of a multi-part payload, as frame.parts lists it.
struct Part
{
    std::string mDataType;
    uint32_t mSourceID;
    uint32_t mDataPurposeID;
    uint32_t mRegionID;
    // An image array or flat bytes. For an owned frame it is a view with its own share of the
    // buffer, so a kept Part delays the buffer's return.
    py::object mArray;
};

} // namespace

py::list Frame::Parts()
{
    LxBuffer& lBuffer = Buffer();
    py::list lParts;
    ILxMultiPartContainer* lContainer = lBuffer.GetMultiPartContainer();
    // A payload that is not multi-part has no container; the count of 0 then gives an empty list.
    const uint32_t lCount = lContainer != nullptr ? lContainer->GetPartCount() : 0;
    for (uint32_t lIndex = 0; lIndex < lCount; ++lIndex)
    {
        ILxMultiPartSection* lSection = lContainer->GetPart(lIndex);
        if (lSection == nullptr)
        {
            continue;
        }
        const LxImage* lImage = lSection->GetImage();
        py::object lArray;
        // Tests beforehand what GeometryOf() and LayoutOf() would raise for, so one part without a
        // usable image is listed as bytes instead of failing the whole list.
        if (lImage != nullptr && !lImage->IsEmpty() && lImage->GetDataPointer() != nullptr &&
            FindLayout(lImage->GetPixelType()))
        {
            lArray = mBorrowed ? ImageArrayCopy(*lImage) : ImageArray(*lImage, ArrayBase());
        }
        else
        {
            lArray = Bytes(lSection->GetDataPointer(), lSection->GetSize());
        }
        lParts.append(Part{LxMultiPartDataTypeName(lSection->GetDataType()), lSection->GetSourceID(),
                           lSection->GetDataPurposeID(), lSection->GetRegionID(), std::move(lArray)});
    }
    return lParts;
}

// mObject is the Python object for the same Frame, not a copy, so expiring mFrame also affects
// references that Python has kept. Creating it needs the GIL.
BorrowedFrame::BorrowedFrame(LxBuffer* aBuffer, LxGenParameterArray* aChunkFeatures)
    : mFrame(Frame::Borrow(aBuffer, aChunkFeatures)), mObject(py::cast(mFrame))
{
}

BorrowedFrame::~BorrowedFrame()
{
    // Python code may have stored the frame, so dropping references would not be enough. Expiring
    // makes later use raise ValueError, while arrays already taken are copies and stay valid.
    mFrame->Expire();
}

void BindFrame(py::module_& aModule)
{
    py::class_<Part>(aModule, "Part", "One part of a multi-part payload.")
        .def_readonly("data_type", &Part::mDataType, "\"2DImage\", \"ConfidenceMap\", \"ChunkData\", ...")
        .def_readonly("source_id", &Part::mSourceID)
        .def_readonly("data_purpose_id", &Part::mDataPurposeID)
        .def_readonly("region_id", &Part::mRegionID)
        .def_readonly(
            "array", &Part::mArray,
            "The part's image (as Frame.array), or its bytes (uint8) for other data and packed formats.")
        .def("__repr__", [](const Part& aPart) { return "<Part " + aPart.mDataType + ">"; });

    // The shared_ptr holder lets a Frame be owned by C++ and Python together, which BorrowedFrame
    // relies on when it casts its mFrame.
    py::class_<Frame, std::shared_ptr<Frame>>(
        aModule, "Frame",
        "One buffer of a stream. frame.array is a NumPy view of its image, never a copy; the buffer goes "
        "back to the pipeline once the frame is released (release(), the end of 'with frame:') or gone and "
        "no array made from it is left. A frame that a callback is given is valid only during the "
        "callback; its arrays are copies, which may be kept. Any thread may use a frame; the GIL "
        "serialises them.")
        .def_property_readonly("array", &Frame::Array,
                               "The image: shape (height, width) or (height, width, channels), dtype uint8 "
                               "or uint16, strides that honour the line padding. NoDataError for a payload "
                               "without an image, NotSupportedError for a packed pixel format.")
        .def_property_readonly("data", &Frame::Data,
                               "The payload's bytes (image and chunks) as a uint8 array.")
        .def_property_readonly("parts", &Frame::Parts,
                               "The parts of a multi-part payload (lxapputils.Part), else empty.")
        .def_property_readonly("chunks", &Frame::Chunks,
                               "The chunk features of the payload, by name; empty without chunks.")
        .def_property_readonly("block_id", [](const Frame& aFrame) { return aFrame.Buffer().GetBlockID(); })
        .def_property_readonly(
            "timestamp", [](const Frame& aFrame) { return aFrame.Buffer().GetTimestamp(); },
            "The device's timestamp, in its ticks (GevTimestampTickFrequency).")
        .def_property_readonly(
            "reception_time", [](const Frame& aFrame) { return aFrame.Buffer().GetReceptionTime(); },
            "When the payload arrived, in microseconds (0: not known).")
        .def_property_readonly(
            "pixel_format", [](const Frame& aFrame)
            { return LxImage::PixelTypeToString(aFrame.Image().GetPixelType()).GetString(); })
        .def_property_readonly("width", [](const Frame& aFrame) { return aFrame.Image().GetWidth(); })
        .def_property_readonly("height", [](const Frame& aFrame) { return aFrame.Image().GetHeight(); })
        .def_property_readonly(
            "payload_type",
            [](const Frame& aFrame)
            { return std::string(LxPayloadTypeName(aFrame.Buffer().GetPayloadType())); },
            "\"Image\", \"Chunk Data\", \"H.264\", \"Multi-Part\", ...")
        .def_property_readonly("payload_size",
                               [](const Frame& aFrame) { return aFrame.Buffer().GetPayloadSize(); })
        .def_property_readonly(
            "result", [](const Frame& aFrame) { return aFrame.Buffer().GetOperationResult(); },
            "How the buffer completed (lxapputils.Result; MISSING_PACKETS, ...).")
        .def_property_readonly("released", [](const Frame& aFrame) { return !aFrame.IsValid(); })
        .def_property_readonly("borrowed", &Frame::IsBorrowed)
        .def_property_readonly("_image_address", [](const Frame& aFrame)
                               { return reinterpret_cast<uintptr_t>(aFrame.Image().GetDataPointer()); })
        .def("release", &Frame::Release,
             "Gives the buffer back now, or, while arrays made from the frame are still in use, as soon as "
             "the last of them goes; the frame is unusable afterwards. Idempotent.")
        .def("__enter__", [](py::object aSelf) { return aSelf; })
        .def("__exit__", [](Frame& aFrame, const py::args&) { aFrame.Release(); })
        .def("__repr__",
             [](const Frame& aFrame)
             {
                 // Tested first because Buffer() and Image() raise on a released frame, and
                 // printing one should still work. A valid frame reads like "<Frame 7 640x480
                 // Mono8>".
                 if (!aFrame.IsValid())
                 {
                     return std::string("<Frame (released)>");
                 }
                 const LxImage& lImage = aFrame.Image();
                 return "<Frame " + std::to_string(aFrame.Buffer().GetBlockID()) + " " +
                        std::to_string(lImage.GetWidth()) + "x" + std::to_string(lImage.GetHeight()) + " " +
                        LxImage::PixelTypeToString(lImage.GetPixelType()).GetString() + ">";
             });
}

} // namespace LxPython
