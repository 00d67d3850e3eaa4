#include "Errors.h"
#include "Gil.h"
#include "Library/Image.h"
#include "Library/Library.h"

#include <LxAppUtils/LxMediaFoundation.h>
#include <LxAppUtils/LxMp4Writer.h>

#include <pybind11/stl.h>

#include <memory>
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
    Mp4Writer(unsigned int aBitrate, LxMp4Layout aLayout, unsigned int aQueueDepth)
        : mWriter(std::make_unique<LxMp4Writer>())
    {
        Check(mWriter->SetAvgBitrate(aBitrate));
        Check(mWriter->SetMp4Layout(aLayout));
        Check(mWriter->SetQueueDepth(aQueueDepth));
    }

    // Closes an open file, which encodes and writes: without the GIL.
    ~Mp4Writer()
    {
        try
        {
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
        Check(lResult, LastError().c_str());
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
            Check(lView.GetImage()->Attach(lImage.GetDataPointer(), lImage.GetWidth(), lImage.GetHeight(),
                                           lImage.GetPixelType(), lImage.GetPaddingX(),
                                           lImage.GetPaddingY()));
            lBuffer = &lView;
        }
        if (!lSource.IsFrame() || aReceptionTime)
        {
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

    void Exit(const py::args&)
    {
        if (mWriter->IsOpened())
        {
            Close();
        }
    }

    std::string LastError() const
    {
        LxString lText;
        mWriter->GetLastError(lText);
        return lText.GetString();
    }

    std::unique_ptr<LxMp4Writer> mWriter;

private:
    uint64_t mArrayTime = 0; // the last time given to an array, in microseconds
};

} // namespace

void BindMp4Writer(py::module_& aModule)
{
    aModule.def("media_available", &LxAppUtilsLib::IsMediaFoundationAvailable, R"doc(
Whether recording (Mp4Writer) and decoding (H264Decoder) work here: true when
the media backend beside the library loads and finds FFmpeg's H.264 encoder,
decoder and MP4 multiplexer. Tested once per process. Any thread.
)doc");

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
        .def(py::init<unsigned int, LxMp4Layout, unsigned int>(), py::arg("bitrate") = 2000000,
             py::arg("layout") = LxMp4LayoutStandard, py::arg("queue_depth") = LxMp4Writer::kDefaultQueueDepth,
             "bitrate: bits per second, 0 for constant quality; layout: Mp4Layout.STANDARD or FRAGMENTED; "
             "queue_depth: see the property.")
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
Writes the waiting frame, waits for the queue and completes the file. Raises
NotInitializedError when not open, and GenericError when a frame could not be
written or the file could not be completed, unless a write() of this file has
already raised for it (last_error then tells why).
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
        .def_property(
            "queue_depth", [](const Mp4Writer& aSelf) { return aSelf.mWriter->GetQueueDepth(); },
            [](Mp4Writer& aSelf, unsigned int aDepth) { Check(aSelf.mWriter->SetQueueDepth(aDepth)); },
            "Frames of the next file (an open file keeps its queue) that may wait for the encoder, which then "
            "runs on a thread of the writer's own while write() converts the next frames; write() waits when "
            "the queue is full. 0 encodes in write(). Default 2, at most 16 (InvalidParameterError above). "
            "With a queue, a failure of the encoder or the file is raised by the next write() or by close().")
        .def_property_readonly(
            "available", [](const Mp4Writer& aSelf) { return aSelf.mWriter->IsAvailable(); },
            "Whether recording is possible on this system.")
        .def_property_readonly("last_error", &Mp4Writer::LastError,
                               "Why the last failure happened, empty when nothing failed.")
        .def("reset_last_error", [](Mp4Writer& aSelf) { aSelf.mWriter->ResetLastError(); });
}

} // namespace LxPython
