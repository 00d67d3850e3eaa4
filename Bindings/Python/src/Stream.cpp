#include "Stream.h"

#include "Device.h"
#include "Errors.h"
#include "Frame.h"
#include "Gil.h"

#include <pybind11/stl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

namespace py = pybind11;

namespace LxPython
{

namespace
{

// How long one wait for a frame lasts at most before Python looks at its
// signals: Ctrl-C ends a loop within this time.
constexpr uint32_t kWaitSliceMs = 100;

// The iterator that stream.frames() gives.
class FrameIterator
{
public:
    FrameIterator(std::shared_ptr<Stream> aStream, std::optional<uint64_t> aCount,
                  std::optional<uint32_t> aTimeoutMs)
        : mStream(std::move(aStream)), mRemaining(aCount), mTimeoutMs(aTimeoutMs)
    {
    }

    py::object Next()
    {
        if (mRemaining && *mRemaining == 0)
        {
            throw py::stop_iteration();
        }
        py::object lFrame = mStream->NextFrame(mTimeoutMs);
        if (lFrame.is_none())
        {
            throw py::stop_iteration();
        }
        if (mRemaining)
        {
            --*mRemaining;
        }
        return lFrame;
    }

private:
    std::shared_ptr<Stream> mStream;
    std::optional<uint64_t> mRemaining;
    std::optional<uint32_t> mTimeoutMs;
};

std::optional<uint32_t> TimeoutMs(std::optional<double> aSeconds)
{
    if (!aSeconds)
    {
        return std::nullopt;
    }
    if (!(*aSeconds >= 0.0) || !std::isfinite(*aSeconds))
    {
        ThrowResult(
            LxResult(LxResult::INVALID_PARAMETER, "a time-out is a finite number of seconds, 0 or more"),
            "timeout");
    }
    return static_cast<uint32_t>(std::min(std::ceil(*aSeconds * 1000.0), 4.0e9));
}

py::dict CountsDict(const LxPipelineBufferCounts& aCounts)
{
    py::dict lCounts;
    lCounts["in_pool"] = aCounts.mInPool;
    lCounts["in_stream"] = aCounts.mInStream;
    lCounts["in_output"] = aCounts.mInOutput;
    lCounts["in_application"] = aCounts.mInApplication;
    return lCounts;
}

} // namespace

Stream::Stream(std::shared_ptr<Device> aDevice, uint32_t aBuffers, LxResult& aResult)
    : mDevice(std::move(aDevice))
{
    LxDevice& lDevice = mDevice->Native();
    mStream = lDevice.CreateStream();
    if (!mStream)
    {
        aResult = LxResult(LxResult::NOT_SUPPORTED, "the device has no stream");
        return;
    }
    aResult = mStream->Open(&lDevice, 0);
    if (aResult.IsFailure())
    {
        return;
    }
    mPipeline = std::make_unique<LxPipeline>(mStream.get());
    aResult = mPipeline->SetBufferCount(aBuffers);
    if (aResult.IsFailure())
    {
        (void)mStream->Close(); // the stream is unusable either way
        return;
    }
    mStateManager = std::make_unique<LxAcquisitionStateManager>(&lDevice, mStream.get());
    mOpen = true;
}

Stream::~Stream()
{
    try
    {
        // Nobody is left to hear a failure.
        WithoutGil([this]() { (void)Close(); });
    }
    catch (...)
    {
        // Only a lock that cannot be taken throws; the stream goes either way.
    }
}

void Stream::CheckOpen(const char* aWhat) const
{
    if (!mOpen)
    {
        ThrowResult(LxResult(LxResult::NOT_CONNECTED, "the stream is closed"), aWhat);
    }
}

LxPipeline& Stream::Pipeline()
{
    return *mPipeline;
}

LxStream& Stream::GetStream()
{
    CheckOpen("stream");
    return *mStream;
}

LxAcquisitionStateManager& Stream::StateManager()
{
    CheckOpen("state manager");
    return *mStateManager;
}

LxGenParameterArray& Stream::Parameters()
{
    CheckOpen("statistics");
    return *mStream->GetParameters();
}

bool Stream::IsOpen() const
{
    return mOpen;
}

void Stream::Start()
{
    LxResult lResult;
    WithoutGil(
        [&]()
        {
            std::lock_guard<std::mutex> lLock(mControlMutex);
            if (!mOpen)
            {
                lResult = LxResult(LxResult::NOT_CONNECTED, "the stream is closed");
            }
            else if ((lResult = mPipeline->Start()).IsOK() && (lResult = mStateManager->Start()).IsFailure())
            {
                (void)mPipeline->Stop(); // the failure to start is what the caller hears
            }
        });
    Check(lResult, "start");
}

LxResult Stream::StopLocked()
{
    const LxResult lAcquisition = mStateManager->Stop();
    const LxResult lPipeline = mPipeline->Stop();
    const LxResult lReset = mPipeline->Reset();
    return lAcquisition.IsFailure() ? lAcquisition : lPipeline.IsFailure() ? lPipeline : lReset;
}

void Stream::Stop()
{
    LxResult lResult;
    WithoutGil(
        [&]()
        {
            std::lock_guard<std::mutex> lLock(mControlMutex);
            if (mOpen)
            {
                lResult = StopLocked();
            }
        });
    Check(lResult, "stop");
}

LxResult Stream::Close()
{
    std::lock_guard<std::mutex> lLock(mControlMutex);
    if (!mOpen)
    {
        return LxResult();
    }
    const LxResult lStop = StopLocked();
    const LxResult lClose = mStream->Close();
    mOpen = false;
    return lStop.IsFailure() ? lStop : lClose;
}

void Stream::CheckPool()
{
    const LxPipelineBufferCounts lCounts = mPipeline->GetBufferCounts();
    if (lCounts.Total() > 0 && lCounts.mInApplication >= lCounts.Total())
    {
        const std::string lCount = std::to_string(lCounts.Total());
        const std::string lText = "the program holds all " + lCount +
                                  " buffers of the stream, so no frame can come: release frames "
                                  "(frame.release(), 'with frame:') or drop them and their arrays, or open "
                                  "the stream with more than " +
                                  lCount + " buffers";
        ThrowError("PoolExhaustedError", LxResult(LxResult::STATE_ERROR, LxString(lText)), "frames");
    }
}

py::object Stream::OwnFrame(LxBuffer* aBuffer)
{
    std::shared_ptr<Stream> lSelf = shared_from_this();
    return py::cast(Frame::Own(
        aBuffer, [lSelf](LxBuffer* aReleased) { (void)lSelf->mPipeline->ReleaseBuffer(aReleased); },
        mDevice->Native().GetParameters()));
}

py::object Stream::NextFrame(std::optional<uint32_t> aTimeoutMs)
{
    CheckOpen("frames");
    // A frame that is there already is taken without waiting, so without
    // giving the GIL away; the queue is looked at first, since a retrieval
    // that finds nothing costs a timed wait of the pipeline's condition.
    LxBuffer* lBuffer = nullptr;
    LxResult lResult(LxResult::TIMEOUT);
    if (mPipeline->GetOutputQueueSize() > 0 && (lResult = mPipeline->RetrieveNextBuffer(&lBuffer, 0)).IsOK())
    {
        return OwnFrame(lBuffer);
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point lStart = Clock::now();
    for (;;)
    {
        if (lResult.GetCode() == LxResult::ABORTED ||
            (lResult.GetCode() == LxResult::STATE_ERROR && !mPipeline->IsStarted()))
        {
            return py::none();
        }
        if (lResult.GetCode() != LxResult::TIMEOUT)
        {
            ThrowResult(lResult, "frames");
        }
        if (PyErr_CheckSignals() != 0)
        {
            // Ctrl-C: the stream stops and its buffers come back before the
            // exception reaches the program.
            py::error_already_set lSignal;
            WithoutGil(
                [&]()
                {
                    std::lock_guard<std::mutex> lLock(mControlMutex);
                    if (mOpen)
                    {
                        (void)StopLocked(); // the signal is what the program hears
                    }
                });
            throw lSignal;
        }
        const auto lWaited =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lStart).count();
        if (aTimeoutMs && lWaited >= static_cast<int64_t>(*aTimeoutMs))
        {
            const LxPipelineBufferCounts lCounts = mPipeline->GetBufferCounts();
            ThrowResult(LxResult(LxResult::TIMEOUT,
                                 LxString("no frame within " + std::to_string(*aTimeoutMs) +
                                          " ms (the program holds " + std::to_string(lCounts.mInApplication) +
                                          " of " + std::to_string(lCounts.Total()) + " buffers)")),
                        "frames");
        }
        // No frame can come while the program holds every buffer.
        CheckPool();
        const uint32_t lSliceMs = aTimeoutMs ? static_cast<uint32_t>(std::min<int64_t>(
                                                   static_cast<int64_t>(*aTimeoutMs) - lWaited, kWaitSliceMs))
                                             : kWaitSliceMs;
        WithoutGil([&]() { lResult = mPipeline->RetrieveNextBuffer(&lBuffer, lSliceMs); });
        if (lResult.IsOK())
        {
            return OwnFrame(lBuffer);
        }
    }
}

void BindStream(py::module_& aModule)
{
    // For the tests of borrowed frames and of callbacks that raise: calls
    // aCallback with the next buffer of aStream as a library callback is
    // called (a borrowed frame, an exception logged), then releases it.
    aModule.def("_with_borrowed_frame",
                [](Stream& aStream, const py::object& aCallback)
                {
                    LxBuffer* lBuffer = nullptr;
                    LxResult lResult;
                    WithoutGil([&]() { lResult = aStream.Pipeline().RetrieveNextBuffer(&lBuffer, 10000); });
                    Check(lResult, "retrieve");
                    {
                        BorrowedFrame lFrame(lBuffer, aStream.GetDevice().Native().GetParameters());
                        try
                        {
                            aCallback(lFrame.Object());
                        }
                        catch (py::error_already_set& aError)
                        {
                            ReportCallbackError(aError, "_with_borrowed_frame's callback");
                        }
                    }
                    Check(aStream.Pipeline().ReleaseBuffer(lBuffer), "release");
                });

    py::class_<FrameIterator>(aModule, "FrameIterator",
                              "The frames of a stream, as stream.frames() yields them.")
        .def("__iter__", [](py::object aSelf) { return aSelf; })
        .def("__next__", &FrameIterator::Next);

    py::class_<Stream, std::shared_ptr<Stream>>(aModule, "Stream",
                                                "A device's stream with its pipeline and acquisition state "
                                                "manager. 'with device.stream() as stream:' starts the "
                                                "pipeline, then acquisition, and at the end of the block "
                                                "stops both, gives the filled buffers not yet retrieved "
                                                "back to the pool and closes the stream (a device has one "
                                                "open stream at a time). Frames retrieved stay valid after "
                                                "the stream stops or closes. Every method may be called "
                                                "from any thread: a stop or close from one thread ends the "
                                                "frame loop of another.")
        .def(
            "frames",
            [](Stream& aStream, std::optional<uint64_t> aCount, std::optional<double> aTimeout)
            {
                if (!aStream.IsOpen() || !aStream.Pipeline().IsStarted())
                {
                    ThrowResult(LxResult(LxResult::STATE_ERROR,
                                         "the stream is not started: use 'with "
                                         "device.stream() as stream:' or stream.start()"),
                                "frames");
                }
                return FrameIterator(aStream.shared_from_this(), aCount, TimeoutMs(aTimeout));
            },
            py::arg("count") = py::none(), py::arg("timeout") = 1.0,
            "Yields the stream's frames (lxapputils.Frame), count of them or until the stream stops. Each "
            "wait lasts at most timeout seconds (None: without limit) and releases the GIL; TimeoutError "
            "when no frame came, PoolExhaustedError at once when the program holds every buffer. Ctrl-C "
            "during a wait stops the stream and raises KeyboardInterrupt.")
        .def("start", &Stream::Start, "Starts the pipeline, then acquisition. Releases the GIL.")
        .def("stop", &Stream::Stop,
             "Stops acquisition, then the pipeline; the filled buffers not yet retrieved go back to the "
             "pool. Releases the GIL.")
        .def(
            "close",
            [](Stream& aStream)
            {
                LxResult lResult;
                WithoutGil([&]() { lResult = aStream.Close(); });
                Check(lResult, "close");
            },
            "Stops and closes the stream. Idempotent. Releases the GIL.")
        .def("__enter__",
             [](py::object aSelf)
             {
                 py::cast<Stream&>(aSelf).Start();
                 return aSelf;
             })
        .def("__exit__",
             [](Stream& aStream, py::handle aType, py::handle, py::handle)
             {
                 LxResult lResult;
                 WithoutGil([&]() { lResult = aStream.Close(); });
                 if (lResult.IsOK())
                 {
                     return;
                 }
                 if (aType.is_none())
                 {
                     ThrowResult(lResult, "close");
                 }
                 try
                 {
                     ThrowResult(lResult, "close");
                 }
                 catch (py::error_already_set& aError)
                 {
                     // The exception that ended the block is the one to see.
                     ReportCallbackError(aError, "Stream.close at the end of a 'with' block that raised");
                 }
             })
        .def_property_readonly("device", &Stream::DevicePointer)
        .def_property_readonly("is_open", &Stream::IsOpen)
        .def_property_readonly("is_started", [](Stream& aStream) { return aStream.Pipeline().IsStarted(); })
        .def_property_readonly("buffer_count",
                               [](Stream& aStream) { return aStream.Pipeline().GetBufferCount(); })
        .def_property_readonly(
            "buffer_counts", [](Stream& aStream) { return CountsDict(aStream.Pipeline().GetBufferCounts()); },
            "Where the buffers are: in_pool, in_stream, in_output (filled, not yet retrieved), "
            "in_application.")
        .def_property_readonly(
            "blocks_dropped", [](Stream& aStream) { return aStream.Pipeline().GetBlocksDropped(); },
            "Payloads lost because no buffer was free.")
        .def_property_readonly(
            "statistics", [](Stream& aStream) { return Features(aStream.shared_from_this()); },
            "The stream's statistics and settings (lxapputils.Features).")
        .def("__repr__",
             [](Stream& aStream)
             {
                 return std::string("<Stream of ") + aStream.GetDevice().Info().mID.GetString() +
                        (aStream.IsOpen() ? "" : " (closed)") + ">";
             });
}

} // namespace LxPython
