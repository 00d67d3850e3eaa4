/*
 * Feeds H.264 access units to a decoder, hands its pictures to Python as arrays, and reads access
 * units out of MP4 files. Process puts a unit in and Retrieve takes one picture out; Decode, Flush
 * and the file iterator are built on the same steps and on Drain. Work on the stream drops the GIL
 * first and takes the object's mutex second, and its result is checked once the GIL is back, since
 * a failure becomes a Python exception. The geometry noted while processing decides how the next
 * picture is allocated.
 */
#include "Errors.h"
#include "Frame.h"
#include "Library/Image.h"
#include "Library/Library.h"

#include <LxAppUtils/LxH264Decoder.h>
#include <LxAppUtils/LxMp4Reader.h>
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

// LxH264Decoder fed from Python: access units from bytes or from frames,
// pictures out as arrays of one pixel format.
class H264Decoder
{
public:
    H264Decoder(const py::object& aPixelFormat, bool aLowLatency)
        : mPixelType(PixelTypeArgument(aPixelFormat))
    {
        // Settled at construction, so that a format without a conversion fails here and not at the
        // first picture.
        if (!LxBufferConverter::IsConversionSupported(LxPixelYCbCr422_8, mPixelType))
        {
            Check(
                LxResult(LxResult::NOT_SUPPORTED, "decoded pictures do not convert into that pixel format"));
        }
        mDecoder.SetLowLatencyEnabled(aLowLatency);
    }

    // A frame hands over its access unit by pointer; anything else must be bytes, which are copied
    // into mUnit under the lock. Everything that touches Python objects is done first, while the
    // GIL is held.
    void Process(const py::object& aAccessUnit)
    {
        const ILxH264AccessUnit* lFrameUnit = nullptr;
        // This and lBytes live outside the block that drops the GIL, so that they are destroyed
        // after it is back: giving up a Python reference or a buffer view needs it.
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
            // The order matters at both ends. Waiting for the mutex without the GIL lets other
            // Python threads run, and the lock, declared last, is given back before the GIL is
            // taken again, so no thread waits for the GIL while it holds the mutex.
            py::gil_scoped_release lRelease;
            std::lock_guard lLock(mMutex);
            const ILxH264AccessUnit* lUnit = lFrameUnit;
            if (lBytes)
            {
                // lUnit is still null here and is set by a successful copy only; after a failed
                // one the check below skips the decoding.
                lResult = CopyAccessUnit(*lBytes, lUnit);
            }
            // For a frame nothing has set lResult yet, so this relies on a default LxResult being
            // OK.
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
        // On the heap because the array takes it over: ArrayOwning passes the ownership on to
        // Python.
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
        // An incomplete output still comes with a picture, which is handed out like a complete one
        // instead of raising.
        if (lResult.GetCode() != LxResult::OUTPUT_INCOMPLETE)
        {
            Check(lResult);
        }
        return ArrayOwning(std::move(lPicture));
    }

    py::list Decode(const py::object& aAccessUnit)
    {
        Process(aAccessUnit);
        return Drain();
    }

    // Ends the stream: the pictures still held come out, and the decoder is
    // ready for a new stream.
    py::list Flush()
    {
        // A buffer without data marks the end of the stream, which is why AccessUnitBytes refuses
        // empty bytes and points to flush(). It goes straight to the decoder, past ProcessLocked,
        // as it has no geometry to note.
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
        // Before Reset, which drops the pictures still held. Both take mMutex themselves, so it
        // must not be held here: it is not recursive.
        py::list lPictures = Drain();
        Reset();
        return lPictures;
    }

    // The noted width and height survive a reset; the next access unit with a geometry replaces
    // them.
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

    // Public for the low_latency and available properties, which read it directly.
    LxH264Decoder mDecoder;

    // Every picture that is ready.
    py::list Drain()
    {
        py::list lPictures;
        // Retrieve gives None both when no picture is ready and before the first sequence
        // parameter set, so the loop also ends at once, with an empty list, on a decoder that has
        // not started.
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
        // A unit without a geometry leaves the last one in place, so the pictures of the units
        // that follow a parameter set are still allocated in its size.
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
        // Both stay 0 until an access unit brought a geometry; until then the image goes to the
        // decoder without an allocation.
        if (mWidth != 0 && mHeight != 0)
        {
            const LxResult lAlloc = aPicture.GetImage()->Alloc(mWidth, mHeight, mPixelType);
            if (!lAlloc.IsOK())
            {
                return lAlloc;
            }
        }
        const LxResult lResult = mDecoder.Retrieve(aPicture.GetImage());
        // Failures leave here, and so does a picture already in the wanted type, whatever its
        // size. With RGB8 wanted and 640 x 480 allocated, a picture of 800 x 600 comes as BGRa8
        // and goes on to be converted into 800 x 600 RGB8.
        if ((!lResult.IsOK() && lResult.GetCode() != LxResult::OUTPUT_INCOMPLETE) ||
            aPicture.GetImage()->GetPixelType() == mPixelType)
        {
            return lResult;
        }
        // The converter reads aPicture while it writes, so the result needs a buffer of its own;
        // it is copied back because aPicture is what the caller hands out.
        LxBuffer lDelivered;
        const LxImage& lImage = *aPicture.GetImage();
        LxResult lConverted = lDelivered.GetImage()->Alloc(lImage.GetWidth(), lImage.GetHeight(), mPixelType);
        if (lConverted.IsOK())
        {
            lConverted = mConverter.Convert(&aPicture, &lDelivered, false, true);
        }
        if (lConverted.IsOK())
        {
            // This reallocates the image that was just the source and gives up its pixels, so it
            // has to come after the conversion. lImage refers to the same image and supplies the
            // size, which stays as it was.
            lConverted = aPicture.GetImage()->Alloc(lImage.GetWidth(), lImage.GetHeight(), mPixelType);
        }
        if (!lConverted.IsOK())
        {
            return lConverted;
        }
        // Both images were allocated with the same size and pixel type, so the whole of one fits
        // the other.
        std::memcpy(aPicture.GetImage()->GetDataPointer(), lDelivered.GetImage()->GetDataPointer(),
                    lDelivered.GetImage()->GetImageSize());
        // The decoder's own result and not the conversion's, so that OUTPUT_INCOMPLETE still
        // reaches Retrieve.
        return lResult;
    }

    // The bytes of one access unit (Annex B), from a bytes-like object.
    static py::buffer_info AccessUnitBytes(const py::object& aBytes)
    {
        // reinterpret_borrow does not check the type, so an object without the buffer protocol has
        // to be turned away first.
        if (!PyObject_CheckBuffer(aBytes.ptr()))
        {
            throw py::type_error("an access unit is a Frame or bytes of Annex B NAL units");
        }
        py::buffer_info lInfo = py::reinterpret_borrow<py::buffer>(aBytes).request();
        // CopyAccessUnit copies size bytes in one run from ptr, which is right for a stride of 1
        // only: memoryview(data)[::2] has a stride of 2 and is refused.
        if (lInfo.ndim != 1 || lInfo.itemsize != 1 || lInfo.strides[0] != 1)
        {
            throw py::value_error("an access unit is one contiguous run of bytes");
        }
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
        // aUnit is set on success only; otherwise it keeps what the caller passed in.
        if (lResult.IsOK())
        {
            std::memcpy(mUnit.GetDataPointer(), aBytes.ptr, lSize);
            mUnit.SetPayloadSize(lSize);
            aUnit = mUnit.GetH264AccessUnit();
        }
        return lResult;
    }

    std::mutex mMutex; // serialises the decoder's Process, Retrieve and Reset
    // Reused for each access unit that comes as bytes. The next copy overwrites it, so copying and
    // decoding must stay under one hold of mMutex.
    LxBuffer mUnit{LxPayloadTypeH264};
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
            // Without mMutex: no other thread can reach the object before its constructor is done.
            py::gil_scoped_release lRelease;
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
        // The end of the file is reported as a result code too, so it is sorted out before Check
        // would raise it as an error.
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
        // py::bytes copies the payload, so what Python holds stays unchanged when the next read
        // overwrites mUnit.
        return py::bytes(reinterpret_cast<const char*>(mUnit.GetDataPointer()), mUnit.GetPayloadSize());
    }

    // Read reports the end as None; the iterator protocol wants StopIteration, which pybind11
    // makes of stop_iteration.
    py::bytes Next()
    {
        py::object lUnit = Read();
        if (lUnit.is_none())
        {
            throw py::stop_iteration();
        }
        return lUnit;
    }

    // Waits for a read that is running on another thread, without the GIL meanwhile.
    void Close()
    {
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
    FilePictures(py::object aDecoder, const std::string& aPath)
        : mDecoder(std::move(aDecoder)), mReader(aPath)
    {
        // The initialiser list has opened the file by now, so a file that cannot be opened raises
        // before the decoder loses what it holds.
        mDecoder.cast<H264Decoder&>().Reset();
    }

    py::object Next()
    {
        H264Decoder& lDecoder = mDecoder.cast<H264Decoder&>();
        // A loop because one access unit may yield no picture: units are fed until some come out.
        // When the final flush yields none either, the next turn finds mEnded set and stops.
        while (mReady.empty())
        {
            if (mEnded)
            {
                throw py::stop_iteration();
            }
            if (mReader.ReadUnit())
            {
                lDecoder.ProcessUnit(*mReader.mUnit.GetH264AccessUnit());
                mReady = lDecoder.Drain();
            }
            else
            {
                // Set before Flush, so that if it raises, the next call ends the iteration instead
                // of reading and flushing again.
                mEnded = true;
                mReady = lDecoder.Flush();
            }
            mNext = 0;
        }
        py::object lPicture = mReady[mNext++];
        // With 3 pictures ready, the third call brings mNext to 3, the length; the empty list then
        // sends the next call back to the file, and the references to the pictures already handed
        // out are dropped.
        if (mNext == py::len(mReady))
        {
            mReady = py::list();
        }
        return lPicture;
    }

private:
    // The Python object and not a C++ reference, so that the decoder lives as long as the
    // iterator. Its state is shared: whatever else is fed to it meanwhile ends up in the same
    // stream.
    py::object mDecoder;
    Mp4Reader mReader;
    py::list mReady; // decoded, not yet handed out from mNext on
    size_t mNext = 0;
    bool mEnded = false;
};

} // namespace

// FilePictures gets no constructor in Python, so decode_file is the way to one; the unique_ptr it
// returns passes the ownership to Python.
void BindH264Decoder(py::module_& aModule)
{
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

    // The default pixel_format is a name, which the constructor resolves through PixelTypeArgument
    // like one from the caller.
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
