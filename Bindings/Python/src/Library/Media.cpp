/*
 * Records frames and arrays into MP4 files, reads the H.264 stream of such files back, and decodes
 * H.264 into NumPy arrays. When recording, Mp4Writer passes images on to LxMp4Writer and supplies
 * the reception times that arrays lack. When decoding, access units from Python or from an
 * Mp4Reader enter H264Decoder, which remembers the stream's size, and Drain collects the pictures
 * that have become ready; FilePictures joins reader and decoder into an iterator that works on
 * demand. Encoding, decoding and file access run with the GIL released, and a mutex in the decoder
 * and in the reader keeps their calls apart.
 */
#include "Errors.h"
#include "Frame.h"
#include "Gil.h"
#include "Library/Image.h"
#include "Library/Library.h"

#include <LxAppUtils/LxH264Decoder.h>
#include <LxAppUtils/LxMediaFoundation.h>
#include <LxAppUtils/LxMp4Reader.h>
#include <LxAppUtils/LxMp4Writer.h>
#include <LxSdk/LxBufferConverter.h>

#include <pybind11/stl.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace LxPython
{

namespace py = pybind11;

namespace
{

// The gap between frames given as arrays without a time: 30 per second, in
// microseconds.
constexpr uint64_t kArrayFramePeriod = 33333;

// LxMp4Writer with the frame times of arrays.
class Mp4Writer
{
public:
    // Both settings are checked, so a bitrate or layout the writer refuses raises from the
    // constructor.
    Mp4Writer(unsigned int aBitrate, LxMp4Layout aLayout) : mWriter(std::make_unique<LxMp4Writer>())
    {
        Check(mWriter->SetAvgBitrate(aBitrate));
        Check(mWriter->SetMp4Layout(aLayout));
    }

    // Closes an open file, which encodes and writes: without the GIL.
    ~Mp4Writer()
    {
        try
        {
            // Resetting the pointer inside the lambda makes the file close here. Left to the
            // member's own destruction, it would happen after this body, with the GIL held and
            // other Python threads waiting.
            WithoutGil([this] { mWriter.reset(); });
        }
        catch (...)
        {
            // Only giving up the GIL can throw; the writer goes either way.
        }
    }
    Mp4Writer(const Mp4Writer&) = delete;
    Mp4Writer& operator=(const Mp4Writer&) = delete;

    void Open(const std::string& aPath, const py::object& aImage, const py::object& aPixelFormat)
    {
        const SourceImage lSource(aImage, aPixelFormat);
        LxResult lResult;
        {
            py::gil_scoped_release lRelease;
            lResult = mWriter->Open(LxString(aPath), lSource.GetBuffer()->GetImage());
        }
        // LastError() gives the exception the writer's own text beside the result code. The
        // temporary string lives until Check has returned or thrown, so its c_str() stays valid
        // for the call.
        Check(lResult, LastError().c_str());
        // Reached only after a successful open. Each file starts its array clock at 0, so the
        // first array without a time is stamped 33333 and the second 66666.
        mArrayTime = 0;
    }

    unsigned int Write(const py::object& aImage, const std::optional<uint64_t>& aReceptionTime,
                       const py::object& aPixelFormat)
    {
        const SourceImage lSource(aImage, aPixelFormat);
        LxBuffer* lBuffer = lSource.GetBuffer();
        // A frame keeps its own buffer's time; a time given for it goes to a
        // view of its image, so that the frame itself is not changed.
        LxBuffer lView;
        if (lSource.IsFrame() && aReceptionTime)
        {
            LxImage& lImage = *lBuffer->GetImage();
            // The view must repeat the frame's size, pixel type and both paddings, or rows would
            // be read at the wrong offsets. The pixels still belong to the frame, which lSource
            // keeps alive until the write has returned.
            Check(lView.GetImage()->Attach(lImage.GetDataPointer(), lImage.GetWidth(), lImage.GetHeight(),
                                           lImage.GetPixelType(), lImage.GetPaddingX(),
                                           lImage.GetPaddingY()));
            lBuffer = &lView;
        }
        // Three cases meet here: a frame without a given time skips the block and keeps its own,
        // an array is stamped in the buffer SourceImage made for it, and a frame with a given time
        // is stamped in lView.
        if (!lSource.IsFrame() || aReceptionTime)
        {
            // A given time also moves the clock for later arrays: after reception_time=1000000,
            // the next array without one gets 1033333. A frame that keeps its own time leaves the
            // clock alone.
            mArrayTime = aReceptionTime ? *aReceptionTime : mArrayTime + kArrayFramePeriod;
            lBuffer->SetReceptionTime(mArrayTime);
        }
        unsigned int lDelta = 0;
        LxResult lResult;
        {
            py::gil_scoped_release lRelease;
            lResult = mWriter->WriteFrame(lBuffer->GetImage(), &lDelta);
        }
        Check(lResult);
        return lDelta;
    }

    void Close()
    {
        LxResult lResult;
        {
            py::gil_scoped_release lRelease;
            lResult = mWriter->Close();
        }
        Check(lResult);
    }

    // Accepts the exception details a with statement passes and returns nothing, so an exception
    // from the block carries on after the file is closed. The test lets a block that already
    // called close(), or never opened a file, end without NotInitializedError.
    void Exit(const py::args&)
    {
        if (mWriter->IsOpened())
        {
            Close();
        }
    }

    // The text is copied into a std::string because lText, and its characters with it, ends with
    // this call.
    std::string LastError() const
    {
        LxString lText;
        mWriter->GetLastError(lText);
        return lText.GetString();
    }

    // Held by pointer so that the destructor can destroy it at a moment of its choosing, without
    // the GIL. Public because the property lambdas in BindMedia use it directly.
    std::unique_ptr<LxMp4Writer> mWriter;

private:
    uint64_t mArrayTime = 0; // the last time given to an array, in microseconds
};

// LxH264Decoder fed from Python: access units from bytes or from frames,
// pictures out as arrays of one pixel format.
class H264Decoder
{
public:
    H264Decoder(const py::object& aPixelFormat, bool aLowLatency)
        : mPixelType(PixelTypeArgument(aPixelFormat))
    {
        // Refuses an impossible pixel format at construction instead of at the first picture. The
        // result is made by hand so that Python sees the same kind of exception as for a failure
        // the library reports.
        if (!LxBufferConverter::IsConversionSupported(LxPixelYCbCr422_8, mPixelType))
        {
            Check(
                LxResult(LxResult::NOT_SUPPORTED, "decoded pictures do not convert into that pixel format"));
        }
        mDecoder.SetLowLatencyEnabled(aLowLatency);
    }

    void Process(const py::object& aAccessUnit)
    {
        // Both kinds of input end as one pointer to an access unit: a frame's unit is used where
        // it lies, bytes are copied into mUnit under the lock. lHold and lBytes are declared out
        // here so that they outlast the work without the GIL and are released once it is held
        // again.
        const ILxH264AccessUnit* lFrameUnit = nullptr;
        py::object lHold;
        std::optional<py::buffer_info> lBytes;
        if (py::isinstance<Frame>(aAccessUnit))
        {
            Frame& lFrame = aAccessUnit.cast<Frame&>();
            lFrameUnit = lFrame.Buffer().GetH264AccessUnit();
            if (lFrameUnit == nullptr)
            {
                Check(LxResult(LxResult::INVALID_PARAMETER, "the frame does not carry H.264"));
            }
            // An owned frame's data view holds its buffer while the GIL is away.
            lHold = lFrame.IsBorrowed() ? aAccessUnit : lFrame.Data();
        }
        else
        {
            lBytes = AccessUnitBytes(aAccessUnit);
        }
        LxResult lResult;
        {
            py::gil_scoped_release lRelease;
            // A thread that waits here has already given up the GIL, so other Python threads run
            // on. At the end of the block the lock goes before lRelease does, so the mutex is not
            // held while waiting for the GIL; holding one lock while waiting for the other could
            // deadlock.
            std::lock_guard lLock(mMutex);
            const ILxH264AccessUnit* lUnit = lFrameUnit;
            if (lBytes)
            {
                // Needed for bytes only. If the copy fails, lUnit is still null, and the IsOK test
                // below keeps it from being dereferenced.
                lResult = CopyAccessUnit(*lBytes, lUnit);
            }
            if (lResult.IsOK())
            {
                lResult = ProcessLocked(*lUnit);
            }
        }
        Check(lResult);
    }

    // Feeds an access unit that stays valid meanwhile (a file reader's). GIL held.
    void ProcessUnit(const ILxH264AccessUnit& aUnit)
    {
        LxResult lResult;
        {
            py::gil_scoped_release lRelease;
            std::lock_guard lLock(mMutex);
            lResult = ProcessLocked(aUnit);
        }
        Check(lResult);
    }

    // The next picture, or none when none is ready.
    py::object Retrieve()
    {
        // A new buffer for each picture, since the returned array takes ownership of it.
        auto lPicture = std::make_unique<LxBuffer>();
        LxResult lResult;
        {
            py::gil_scoped_release lRelease;
            std::lock_guard lLock(mMutex);
            lResult = RetrieveInto(*lPicture);
        }
        // No picture ready, or none can be before the first sequence parameter set.
        if ((lResult.GetCode() == LxResult::MEDIA_FRAMEWORK_ERROR && !lResult.HasDescription()) ||
            lResult.GetCode() == LxResult::NOT_INITIALIZED)
        {
            return py::none();
        }
        // OUTPUT_INCOMPLETE comes with a picture, so that picture is returned like a complete one;
        // other failures raise.
        if (lResult.GetCode() != LxResult::OUTPUT_INCOMPLETE)
        {
            Check(lResult);
        }
        return ArrayOwning(std::move(lPicture));
    }

    // When Process raises, the call ends before anything is drained.
    py::list Decode(const py::object& aAccessUnit)
    {
        Process(aAccessUnit);
        return Drain();
    }

    // Ends the stream: the pictures still held come out, and the decoder is
    // ready for a new stream.
    py::list Flush()
    {
        // An H.264 buffer without a payload serves as the empty access unit that marks the end of
        // the stream. It goes to mDecoder directly, because it has no geometry to record.
        LxBuffer lEnd(LxPayloadTypeH264);
        LxResult lResult;
        {
            py::gil_scoped_release lRelease;
            std::lock_guard lLock(mMutex);
            lResult = mDecoder.Process(lEnd.GetH264AccessUnit());
        }
        // Before the first sequence parameter set there is nothing to end.
        if (lResult.GetCode() != LxResult::NOT_INITIALIZED)
        {
            Check(lResult);
        }
        // The pictures must be collected before Reset, which drops whatever the decoder still
        // holds.
        py::list lPictures = Drain();
        Reset();
        return lPictures;
    }

    // Leaves mWidth and mHeight as they are: the next unit with a geometry replaces them, and
    // until then they are merely the size RetrieveInto tries first.
    void Reset()
    {
        LxResult lResult;
        {
            py::gil_scoped_release lRelease;
            std::lock_guard lLock(mMutex);
            lResult = mDecoder.Reset();
        }
        Check(lResult);
    }

    // Public for the property lambdas in BindMedia, which read its settings. Process, Retrieve and
    // Reset must be called through the methods here, which hold mMutex.
    LxH264Decoder mDecoder;

    // Every picture that is ready.
    py::list Drain()
    {
        py::list lPictures;
        // Retrieve locks mMutex anew for each picture, so Drain must be called without holding it;
        // a std::mutex locked twice by one thread would deadlock. The first None ends the loop.
        for (py::object lPicture = Retrieve(); !lPicture.is_none(); lPicture = Retrieve())
        {
            lPictures.append(lPicture);
        }
        return lPictures;
    }

private:
    // Holding mMutex, without the GIL.
    LxResult ProcessLocked(const ILxH264AccessUnit& aUnit)
    {
        // Only a unit that declares a geometry changes the remembered size; the units after it
        // keep that size. It is recorded before decoding, so the next RetrieveInto already
        // allocates for the new size.
        if (aUnit.HasGeometry())
        {
            mWidth = aUnit.GetWidth();
            mHeight = aUnit.GetHeight();
        }
        return mDecoder.Process(&aUnit);
    }

    // The decoder fills an image of the stream's size in the wanted pixel
    // type as it is; a picture of another size comes as BGRa8 and is then
    // converted. Holding mMutex, without the GIL.
    LxResult RetrieveInto(LxBuffer& aPicture)
    {
        // Until a geometry is known, the decoder is handed an image that has not been allocated.
        if (mWidth != 0 && mHeight != 0)
        {
            const LxResult lAlloc = aPicture.GetImage()->Alloc(mWidth, mHeight, mPixelType);
            if (!lAlloc.IsOK())
            {
                return lAlloc;
            }
        }
        const LxResult lResult = mDecoder.Retrieve(aPicture.GetImage());
        // Done when decoding failed or the picture already has the wanted type. An
        // OUTPUT_INCOMPLETE picture goes on to be converted like a complete one, and its code is
        // still what the last line returns.
        if ((!lResult.IsOK() && lResult.GetCode() != LxResult::OUTPUT_INCOMPLETE) ||
            aPicture.GetImage()->GetPixelType() == mPixelType)
        {
            return lResult;
        }
        // Say the remembered size is 1920 x 1080 and RGB8 is wanted, but a 1280 x 720 picture
        // arrives as BGRa8. lDelivered becomes a 1280 x 720 RGB8 image and receives the
        // conversion, since aPicture is the source and cannot be the destination too. The result
        // is then copied back, because aPicture is what the caller keeps.
        LxBuffer lDelivered;
        const LxImage& lImage = *aPicture.GetImage();
        LxResult lConverted = lDelivered.GetImage()->Alloc(lImage.GetWidth(), lImage.GetHeight(), mPixelType);
        if (lConverted.IsOK())
        {
            lConverted = mConverter.Convert(&aPicture, &lDelivered, false, true);
        }
        if (lConverted.IsOK())
        {
            // lImage refers to the very image being reallocated. Its width and height are
            // evaluated as arguments before Alloc runs, and its old pixels are no longer needed
            // after the conversion.
            lConverted = aPicture.GetImage()->Alloc(lImage.GetWidth(), lImage.GetHeight(), mPixelType);
        }
        if (!lConverted.IsOK())
        {
            return lConverted;
        }
        // Both images were allocated with the same width, height and pixel type, so the size of
        // one fits the other: 1280 x 720 in RGB8 is 2764800 bytes without row padding.
        std::memcpy(aPicture.GetImage()->GetDataPointer(), lDelivered.GetImage()->GetDataPointer(),
                    lDelivered.GetImage()->GetImageSize());
        return lResult;
    }

    // The bytes of one access unit (Annex B), from a bytes-like object.
    static py::buffer_info AccessUnitBytes(const py::object& aBytes)
    {
        // Tested first because reinterpret_borrow takes the object for a buffer without checking.
        // A str ends here, as it offers no buffer interface.
        if (!PyObject_CheckBuffer(aBytes.ptr()))
        {
            throw py::type_error("an access unit is a Frame or bytes of Annex B NAL units");
        }
        // The buffer_info keeps its view of the object open until it is destroyed, so the bytes
        // stay in place while Process works without the GIL.
        py::buffer_info lInfo = py::reinterpret_borrow<py::buffer>(aBytes).request();
        // A bytes object, a bytearray or a contiguous one-dimensional uint8 array passes. A uint16
        // array fails on its item size, a two-dimensional one on ndim, and memoryview(data)[::2]
        // on its stride of 2.
        if (lInfo.ndim != 1 || lInfo.itemsize != 1 || lInfo.strides[0] != 1)
        {
            throw py::value_error("an access unit is one contiguous run of bytes");
        }
        // An empty unit is what Flush uses to end the stream, so one given by accident must not
        // reach the decoder.
        if (lInfo.size == 0)
        {
            throw py::value_error("an empty access unit; flush() ends the stream");
        }
        return lInfo;
    }

    // Copies the bytes into the decoder's own buffer. Holding mMutex.
    LxResult CopyAccessUnit(const py::buffer_info& aBytes, const ILxH264AccessUnit*& aUnit)
    {
        const auto lSize = static_cast<uint32_t>(aBytes.size);
        const LxResult lResult = mUnit.Alloc(lSize);
        if (lResult.IsOK())
        {
            std::memcpy(mUnit.GetDataPointer(), aBytes.ptr, lSize);
            mUnit.SetPayloadSize(lSize);
            // Set only on success. It refers to mUnit, which the next call overwrites, so the
            // caller must keep mMutex until the unit has been processed.
            aUnit = mUnit.GetH264AccessUnit();
        }
        return lResult;
    }

    std::mutex mMutex; // serialises the decoder's Process, Retrieve and Reset
    // Reused by each Process call that is given bytes. mMutex guards it, as it does the converter
    // and the remembered size.
    LxBuffer mUnit{LxPayloadTypeH264};
    // Converts on the calling thread alone, and only pictures that the decoder did not deliver in
    // mPixelType.
    LxBufferConverter mConverter{1};
    LxPixelType mPixelType;
    uint32_t mWidth = 0; // the geometry of the latest sequence parameter set
    uint32_t mHeight = 0;
};

// LxMp4Reader: the access units of an MP4 file as bytes.
class Mp4Reader
{
public:
    explicit Mp4Reader(const std::string& aPath)
    {
        LxResult lResult;
        {
            py::gil_scoped_release lRelease;
            // No lock is needed: no other thread can reach the object before its constructor has
            // returned.
            lResult = mReader.Open(LxString(aPath));
        }
        Check(lResult);
    }

    // The next access unit into mUnit; false at the end of the file. GIL held.
    bool ReadUnit()
    {
        LxResult lResult;
        {
            py::gil_scoped_release lRelease;
            std::lock_guard lLock(mMutex);
            lResult = mReader.Read(&mUnit);
        }
        // The end of the file is an expected outcome and is told by false; any other failure
        // raises through Check.
        if (lResult.GetCode() == LxResult::NO_MORE_ITEM)
        {
            return false;
        }
        Check(lResult);
        return true;
    }

    py::object Read()
    {
        if (!ReadUnit())
        {
            return py::none();
        }
        // The payload is copied into a new bytes object, so what Python keeps does not change when
        // the next read refills mUnit.
        return py::bytes(reinterpret_cast<const char*>(mUnit.GetDataPointer()), mUnit.GetPayloadSize());
    }

    // The iterator form of Read: None at the end of the file becomes StopIteration, which is how
    // Python expects an iterator to finish.
    py::bytes Next()
    {
        py::object lUnit = Read();
        if (lUnit.is_none())
        {
            throw py::stop_iteration();
        }
        return lUnit;
    }

    void Close()
    {
        // Because of the lock, a close from another thread waits for a running read to finish.
        py::gil_scoped_release lRelease;
        std::lock_guard lLock(mMutex);
        mReader.Close();
    }

    std::mutex mMutex; // one reading at a time
    LxMp4Reader mReader;
    LxBuffer mUnit{LxPayloadTypeH264}; // the latest access unit
};

// H264Decoder.decode_file(): the pictures of an MP4 file, decoded as they
// are asked for.
class FilePictures
{
public:
    // mDecoder is a Python reference and keeps the decoder alive as long as the iterator. mReader
    // opens the file in the initialiser list, before the body resets the decoder, so a file that
    // cannot be opened raises from decode_file() itself and leaves the decoder's current stream
    // alone.
    FilePictures(py::object aDecoder, const std::string& aPath)
        : mDecoder(std::move(aDecoder)), mReader(aPath)
    {
        mDecoder.cast<H264Decoder&>().Reset();
    }

    py::object Next()
    {
        H264Decoder& lDecoder = mDecoder.cast<H264Decoder&>();
        // A unit may yield no picture, so the loop reads on until one is ready or the stream has
        // ended. If pictures come two units late, the first two passes leave mReady empty and the
        // third fills it; at the end of the file Flush brings the last two.
        while (mReady.empty())
        {
            if (mEnded)
            {
                throw py::stop_iteration();
            }
            if (mReader.ReadUnit())
            {
                // The unit lies in this iterator's own reader, which is not read again before the
                // call returns, so it can be decoded in place without a copy.
                lDecoder.ProcessUnit(*mReader.mUnit.GetH264AccessUnit());
                mReady = lDecoder.Drain();
            }
            else
            {
                // Set before Flush, so that if Flush raises, the following call stops the
                // iteration instead of reading past the end.
                mEnded = true;
                mReady = lDecoder.Flush();
            }
            mNext = 0;
        }
        py::object lPicture = mReady[mNext++];
        // The last picture of the list is being handed out. An empty list makes the next call
        // decode further and drops the references to pictures already returned. With two pictures
        // mNext runs 0, 1, 2, and the list is cleared when it reaches 2.
        if (mNext == py::len(mReady))
        {
            mReady = py::list();
        }
        return lPicture;
    }

private:
    py::object mDecoder;
    Mp4Reader mReader;
    py::list mReady; // decoded, not yet handed out from mNext on
    size_t mNext = 0;
    bool mEnded = false;
};

} // namespace

void BindMedia(py::module_& aModule)
{
    aModule.def("media_available", &LxAppUtilsLib::IsMediaFoundationAvailable, R"doc(
Whether recording (Mp4Writer) and decoding (H264Decoder) work here: true when
the media backend beside the library loads and finds FFmpeg's H.264 encoder,
decoder and MP4 multiplexer. Tested once per process. Any thread.
)doc");

    // Must come before Mp4Writer: pybind11 converts the default of its layout argument when the
    // constructor is defined, and that fails for an enum not yet registered.
    py::enum_<LxMp4Layout>(aModule, "Mp4Layout", "How Mp4Writer lays out its files.")
        .value("STANDARD", LxMp4LayoutStandard,
               "The sample index at the end, written by close(): a recording that does not end with close() "
               "cannot be read.")
        .value(
            "FRAGMENTED", LxMp4LayoutFragmented,
            "One fragment per key frame or per half second: however the recording ends, it plays up to less "
            "than a second before its end.");

    py::class_<Mp4Writer>(aModule, "Mp4Writer", R"doc(
Records frames into an MP4 file holding one H.264 stream.

open() fixes the width and height from its image; every frame must have that
size and a pixel format that converts to BGRa8. Each frame is written when the
next one arrives, with the gap between their reception times as its duration,
so the file keeps the camera's timing; close() writes the last one. A frame
carries its reception time; an array takes reception_time (microseconds) or,
without it, comes 1/30 s after the previous array.

Every call may come from any thread; they are serialised, and open, write and
close run without the GIL. `with Mp4Writer() as writer:` closes the file at
the end of the block.
)doc")
        .def(py::init<unsigned int, LxMp4Layout>(), py::arg("bitrate") = 2000000,
             py::arg("layout") = LxMp4LayoutStandard,
             "bitrate: bits per second, 0 for constant quality; layout: Mp4Layout.STANDARD or FRAGMENTED.")
        .def("open", &Mp4Writer::Open, py::arg("path"), py::arg("image"), py::kw_only(),
             py::arg("pixel_format") = py::none(), R"doc(
Creates the file for frames of the image's size (the image itself is not
written). A writer that is open completes its earlier file first. Raises
NotSupportedError without the media backend, CannotOpenFileError when the
file or the encoder cannot be set up (the message tells the likely cause).
)doc")
        .def("write", &Mp4Writer::Write, py::arg("image"), py::arg("reception_time") = py::none(),
             py::kw_only(), py::arg("pixel_format") = py::none(), R"doc(
Converts the frame and writes the one before it. Returns by how many bytes
the file on disk has grown since the previous report. Raises
NotInitializedError when not open, NotSupportedError for another size or a
pixel format without a conversion to BGRa8 (the frame is ignored),
GenericError when the encoder or the file fails (that frame is lost).
)doc")
        .def("close", &Mp4Writer::Close, R"doc(
Writes the waiting frame and completes the file. Raises NotInitializedError
when not open; a failure to complete the file shows in last_error.
)doc")
        .def("__enter__", [](py::object aSelf) { return aSelf; })
        .def("__exit__", &Mp4Writer::Exit)
        .def_property_readonly("is_open", [](Mp4Writer& aSelf) { return aSelf.mWriter->IsOpened(); })
        .def_property(
            "bitrate", [](const Mp4Writer& aSelf) { return aSelf.mWriter->GetAvgBitrate(); },
            [](Mp4Writer& aSelf, unsigned int aBitrate) { Check(aSelf.mWriter->SetAvgBitrate(aBitrate)); },
            "Bits per second for the next open() (an open file keeps its rate); 0 for constant quality.")
        .def_property(
            "layout", [](const Mp4Writer& aSelf) { return aSelf.mWriter->GetMp4Layout(); },
            [](Mp4Writer& aSelf, LxMp4Layout aLayout) { Check(aSelf.mWriter->SetMp4Layout(aLayout)); },
            "The layout of the next file (an open file keeps its layout).")
        .def_property_readonly(
            "available", [](const Mp4Writer& aSelf) { return aSelf.mWriter->IsAvailable(); },
            "Whether recording is possible on this system.")
        .def_property_readonly("last_error", &Mp4Writer::LastError,
                               "Why the last failure happened, empty when nothing failed.")
        .def("reset_last_error", [](Mp4Writer& aSelf) { aSelf.mWriter->ResetLastError(); });

    // Offers Python no constructor; instances come from decode_file() below.
    py::class_<FilePictures>(aModule, "FilePictures", "The iterator of H264Decoder.decode_file().")
        .def("__iter__", [](py::object aSelf) { return aSelf; })
        .def("__next__", &FilePictures::Next);

    py::class_<Mp4Reader>(aModule, "Mp4Reader", R"doc(
The H.264 stream of an MP4 file (what Mp4Writer records, or any MP4 file whose
video is H.264), one access unit at a time as bytes, in Annex B form with the
parameter sets before each key frame: what H264Decoder.process() takes.
Iterating yields the access units. Reading runs without the GIL.
)doc")
        .def(py::init<const std::string&>(), py::arg("path"), R"doc(
Opens the file. Raises NotSupportedError without the media backend or for a
file without H.264 video, CannotOpenFileError for a file that cannot be opened
or read as MP4 (a standard-layout recording that was cut short has no index).
)doc")
        .def("read", &Mp4Reader::Read,
             "The next access unit, or None after the last one. Raises InvalidDataError for a damaged file.")
        .def_property_readonly(
            "timestamp", [](const Mp4Reader& aSelf) { return aSelf.mUnit.GetTimestamp(); },
            "The presentation time of the latest access unit, in 100-ns units.")
        .def("close", &Mp4Reader::Close)
        .def("__iter__", [](py::object aSelf) { return aSelf; })
        .def("__next__", &Mp4Reader::Next)
        .def("__enter__", [](py::object aSelf) { return aSelf; })
        .def("__exit__", [](Mp4Reader& aSelf, const py::args&) { aSelf.Close(); });

    // The decode_file lambda takes self as a py::object, not as an H264Decoder reference, so that
    // the iterator can hold a counted reference to it. The default "RGB8" passes through
    // PixelTypeArgument like any name the caller gives.
    py::class_<H264Decoder>(aModule, "H264Decoder", R"doc(
Decodes an H.264 stream, handed over one access unit at a time (a frame of
payload type H.264, or bytes of Annex B NAL units), or read from an MP4 file
(decode_file), into arrays of
pixel_format (any format that the converter makes from YCbCr422_8: RGB8,
BGRa8, Mono8, ...), of the displayed size.

The decoder starts once an access unit brought a sequence parameter set, and
starts again whenever the geometry changes. With low_latency (the default)
every picture is ready as soon as its access unit was processed; without it
decoding runs on several threads and pictures come some access units later.
Process, retrieve and reset run without the GIL, one at a time.
)doc")
        .def(py::init<const py::object&, bool>(), py::arg("pixel_format") = "RGB8",
             py::arg("low_latency") = true)
        .def("process", &H264Decoder::Process, py::arg("access_unit"), R"doc(
Feeds one access unit (its data is copied). Raises NotInitializedError while
no sequence parameter set came yet, InvalidParameterError for an access unit
whose geometry is not the one its own sequence parameter set declares,
MediaFrameworkError when the decoder refuses the data, NotSupportedError
without the media backend.
)doc")
        .def("retrieve", &H264Decoder::Retrieve,
             "The next decoded picture as an array, or None when none is ready.")
        .def("decode", &H264Decoder::Decode, py::arg("access_unit"),
             "process() then every picture that is ready, as a list of arrays.")
        .def("flush", &H264Decoder::Flush,
             "Ends the stream: returns the pictures still held, then resets for a new stream.")
        .def("reset", &H264Decoder::Reset,
             "Drops every access unit and picture held, for a new stream or after a gap.")
        .def(
            "decode_file",
            [](py::object aSelf, const std::string& aPath)
            { return std::make_unique<FilePictures>(std::move(aSelf), aPath); },
            py::arg("path"), R"doc(
The pictures of an MP4 file's H.264 stream, as arrays, decoded as the
iterator is advanced (reading runs without the GIL). Resets the decoder
first, and flushes it at the end of the file. Raises what Mp4Reader raises.
)doc")
        .def_property_readonly("low_latency",
                               [](const H264Decoder& aSelf) { return aSelf.mDecoder.GetLowLatencyEnabled(); })
        .def_property_readonly(
            "available", [](const H264Decoder& aSelf) { return aSelf.mDecoder.IsAvailable(); },
            "Whether decoding is possible on this system.");
}

} // namespace LxPython
