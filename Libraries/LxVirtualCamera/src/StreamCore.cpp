/*
 * Carries buffers from the application through a virtual stream and back. QueueBuffer puts a
 * buffer in mQueued, the stream's thread takes planned blocks from the device and has one written
 * into the front buffer, and the result moves through mInFlight to mOutput, where RetrieveBuffer
 * collects it. Open attaches to the device before starting the thread; Close stops the thread
 * before aborting what is still queued and detaching. The queues and open state share mMutex,
 * which is released around calls to the device and the owner's hooks. Sleepers are woken by
 * changing mWakeCount.
 */
#include "StreamCore.h"

#include <LxVirtualCamera/LxVirtualDevice.h>

#include <algorithm>
#include <chrono>

namespace LxVirtualCameraLib
{
namespace
{

constexpr uint32_t kQueueMaximum = 64;
constexpr const char* kStatistics = "Root\\Statistics";
constexpr const char* kSettings = "Root\\Settings";

// Every code a buffer can fail with, for "LastError".
constexpr uint32_t kResultCodes[] = {
    LxResult::OK,
    LxResult::ABORTED,
    LxResult::TIMEOUT,
    LxResult::MISSING_PACKETS,
    LxResult::BUFFER_TOO_SMALL,
    LxResult::RESENDS_FAILURE,
    LxResult::TOO_MANY_RESENDS,
    LxResult::INVALID_DATA,
    LxResult::NOT_SUPPORTED,
    LxResult::GENERIC_ERROR,
};

// The tick count is scaled by 1000 to microseconds, so the value moves in steps of 1000.
int64_t NowUs()
{
    return QxUtilsLib::Thread::GetTickCount() * 1000;
}

} // namespace

// The hooks must be in place before CreateParameters runs, because the parameters' callbacks go
// through them. The thread itself is not started here but in Open.
StreamCore::StreamCore(LxStreamKind aKind, StreamOwnerHooks aHooks)
    : QxUtilsLib::Thread("Virtual Stream", QxUtilsLib::Thread::InternalPriorityAboveNormal, true),
      mKind(aKind), mHooks(std::move(aHooks))
{
    CreateParameters();
}

StreamCore::~StreamCore()
{
    // Best effort on the way out: nobody is left to hear a failure.
    (void)Close();
}

void StreamCore::CreateParameters()
{
    // One helper serves the int64_t counters: the pointer to member selects which field of a fresh
    // GetCounters copy the read hook returns, so the 0 given at creation is not what a reader
    // gets.
    auto lCounter = [this](const char* aName, int64_t StreamStatistics::Counters::*aField)
    {
        LxGenInteger* lParameter = mParameters.AddInteger(aName, kStatistics, 0);
        lParameter->SetAccess(LxGenAccessReadOnly);
        lParameter->SetReadHook(
            [this, aField](int64_t& aValue)
            {
                aValue = mStatistics.GetCounters().*aField;
                return LxResult();
            });
    };
    lCounter("BlockCount", &StreamStatistics::Counters::mBlockCount);

    LxGenFloat* lRate = mParameters.AddFloat("AcquisitionRate", kStatistics, 0.0, 0.0, 1e9, "Hz", 2);
    lRate->SetAccess(LxGenAccessReadOnly);
    lRate->SetReadHook(
        [this](double& aValue)
        {
            aValue = mStatistics.GetAcquisitionRate();
            return LxResult();
        });
    LxGenFloat* lBandwidth = mParameters.AddFloat("Bandwidth", kStatistics, 0.0, 0.0, 1e12, "bps", 0);
    lBandwidth->SetAccess(LxGenAccessReadOnly);
    lBandwidth->SetReadHook(
        [this](double& aValue)
        {
            aValue = mStatistics.GetBandwidth();
            return LxResult();
        });

    lCounter("ResendPacketRequested", &StreamStatistics::Counters::mResendPacketRequested);
    lCounter("BlockIDsMissing", &StreamStatistics::Counters::mBlockIDsMissing);
    // This count is kept by the owning stream rather than in mStatistics, so it is read through a
    // hook.
    LxGenInteger* lPipelineDropped = mParameters.AddInteger("PipelineBlocksDropped", kStatistics, 0);
    lPipelineDropped->SetAccess(LxGenAccessReadOnly);
    lPipelineDropped->SetReadHook(
        [this](int64_t& aValue)
        {
            aValue = static_cast<int64_t>(mHooks.mGetPipelineBlocksDropped());
            return LxResult();
        });
    lCounter("BlocksDropped", &StreamStatistics::Counters::mBlocksDropped);
    lCounter("PartialLineMissing", &StreamStatistics::Counters::mPartialLineMissing);
    lCounter("FullLineMissing", &StreamStatistics::Counters::mFullLineMissing);
    lCounter("ErrorCount", &StreamStatistics::Counters::mErrorCount);

    // The entries carry the raw result codes as their values, which lets the read hook return
    // mLastError unchanged. A code that a buffer can newly fail with needs an entry in
    // kResultCodes too.
    LxGenEnum* lLastError = mParameters.AddEnum("LastError", kStatistics);
    for (uint32_t lCode : kResultCodes)
    {
        lLastError->AddEntry(LxResult::GetCodeString(lCode), lCode);
    }
    lLastError->SetAccess(LxGenAccessReadOnly);
    lLastError->SetReadHook(
        [this](int64_t& aValue)
        {
            aValue = mStatistics.GetCounters().mLastError;
            return LxResult();
        });

    // The statistics live in two places, so a reset has to clear both mStatistics and the owner's
    // pipeline drop count.
    LxGenCommand* lReset = mParameters.AddCommand("ResetStatistics", kStatistics);
    lReset->SetExecuteHook(
        [this]()
        {
            mStatistics.Reset();
            mHooks.mResetPipelineBlocksDropped();
            return LxResult();
        });

    // Transport settings of the kinds that have them; fixed while open.
    auto lSetting = [this](const char* aName, int64_t aMin, int64_t aMax, int64_t StreamCore::*aField)
    {
        LxGenInteger* lParameter = mParameters.AddInteger(aName, kSettings, this->*aField, aMin, aMax);
        lParameter->SetWriteHook(
            [this, aField](int64_t aValue)
            {
                // The open check and the assignment share one lock, so a write cannot slip in
                // after Open has set mOpen.
                std::lock_guard<std::mutex> lLock(mMutex);
                if (mOpen)
                {
                    return LxResult(LxResult::ACCESS_DENIED,
                                    "The stream's transport cannot change while it is open");
                }
                this->*aField = aValue;
                return LxResult();
            });
    };
    if (mKind == LxStreamKindGEV)
    {
        lSetting("DataReceiverType", LxDataReceiverTypeSocket, LxDataReceiverTypeVirtual,
                 &StreamCore::mDataReceiverType);
    }
    else if (mKind == LxStreamKindRTP)
    {
        // The range given here matches uint16_t, the type GetTCPServerPort narrows the stored
        // value to.
        lSetting("TCPServerPort", 0, 65535, &StreamCore::mTCPServerPort);
    }
}

// An ID of zero is taken as no thread, so that case answers false whoever asks.
bool StreamCore::IsStreamThread() const
{
    return GetThreadID() != 0 && GetThreadID() == QxUtilsLib::Thread::GetCurrentThreadID();
}

// The steps run in a fixed order: check the arguments, attach to the device, publish the open
// state, start the thread. If attaching fails, no state has changed; if the thread fails to start,
// the attachment and the state are undone.
LxResult StreamCore::Open(LxDevice* aDevice, uint32_t aChannel)
{
    if (aDevice == nullptr)
    {
        return LxResult(LxResult::INVALID_PARAMETER, "No device given");
    }
    if (aChannel != 0)
    {
        return LxResult(LxResult::INVALID_PARAMETER, "The virtual camera has one stream channel, 0");
    }
    LxVirtualDevice* lDevice = dynamic_cast<LxVirtualDevice*>(aDevice);
    if (lDevice == nullptr)
    {
        return LxResult(LxResult::NOT_SUPPORTED, "A virtual stream opens only on a virtual device");
    }
    if (IsStreamThread())
    {
        // A close under way waits for this thread with the control lock held.
        return LxResult(LxResult::STATE_ERROR, "A stream cannot be opened from its own thread");
    }
    // Held to the end of the method, so a concurrent Close waits until the thread has started or
    // the open has been rolled back.
    std::lock_guard<std::mutex> lControl(mControlMutex);
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        if (mOpen)
        {
            return LxResult(LxResult::ALREADY_OPEN, "The stream is open already");
        }
    }
    // The device is called without mMutex because it calls Wake with its own lock held, and Wake
    // takes mMutex. Holding mMutex here would take the two locks in the opposite order and could
    // deadlock.
    DeviceCore& lCore = lDevice->GetCore();
    LxResult lResult = lCore.AttachStream(*this, mKind);
    if (lResult.IsFailure())
    {
        return lResult;
    }
    {
        // Set before StartThread, since the thread's loop reads mDeviceCore to find where its
        // blocks come from.
        std::lock_guard<std::mutex> lLock(mMutex);
        mOpen = true;
        mDevice = lDevice;
        mDeviceCore = &lCore;
    }
    // Only the last block ID is cleared, so the first ID of this session is not compared with one
    // from the session before. The counters carry on until ResetStatistics.
    mStatistics.ForgetBlockID();
    const QxUtilsLib::Result lStarted = StartThread();
    if (!lStarted.IsOK())
    {
        lCore.DetachStream(*this);
        std::lock_guard<std::mutex> lLock(mMutex);
        mOpen = false;
        mDevice = nullptr;
        mDeviceCore = nullptr;
        return LxResult(lStarted.GetCode(), "The stream's thread did not start");
    }
    return LxResult();
}

// The stop request comes before the wake, so a sleeping thread that wakes finds IsStopping true
// and leaves its loop. A thread that tested the flag just before the request and read the count
// just after the change sleeps once more, for at most 20 ms.
void StreamCore::StopGenerator()
{
    // A thread that never started or has ended already has nothing to stop or wait for.
    (void)StopThread();
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        ++mWakeCount;
    }
    mWakeCondition.notify_all();
    // A thread that never started or has ended already has nothing to stop or wait for.
    (void)WaitUntilSignaled();
}

// Closing a stream that is not open succeeds and does nothing. Buffers aborted here stay in
// mOutput, where RetrieveBuffer can still collect them after the close.
LxResult StreamCore::Close()
{
    // StopGenerator waits for the thread to end, so on that thread the call would wait for itself.
    if (IsStreamThread())
    {
        return LxResult(LxResult::STATE_ERROR, "A stream cannot be closed from its own thread");
    }
    std::lock_guard<std::mutex> lControl(mControlMutex);
    DeviceCore* lCore = nullptr;
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        if (!mOpen)
        {
            return LxResult();
        }
        // Cleared first, so QueueBuffer refuses new buffers while the rest of the close runs and
        // none can enter the queue after the abort.
        mOpen = false;
        lCore = mDeviceCore;
    }
    // Once the thread has ended nothing is in flight, so the abort that follows has no fill to
    // wait for.
    StopGenerator();
    // Best effort on the way out: nobody is left to hear a failure.
    (void)AbortQueuedBuffers();
    if (lCore != nullptr)
    {
        lCore->DetachStream(*this);
    }
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        mDevice = nullptr;
        mDeviceCore = nullptr;
    }
    mOutputCondition.notify_all();
    return LxResult();
}

// The stream stays open with no device: queued buffers remain until they are aborted or the stream
// is closed. With mDeviceCore null, a later Close skips DetachStream and does not touch the
// destroyed device.
void StreamCore::OnDeviceGone()
{
    StopGenerator();
    std::lock_guard<std::mutex> lLock(mMutex);
    mDevice = nullptr;
    mDeviceCore = nullptr;
}

bool StreamCore::IsOpen() const
{
    std::lock_guard<std::mutex> lLock(mMutex);
    return mOpen;
}

LxDevice* StreamCore::GetDevice() const
{
    std::lock_guard<std::mutex> lLock(mMutex);
    return mDevice;
}

// The stream keeps the bare pointer and does not take ownership, so the buffer has to stay alive
// until it has been retrieved.
LxResult StreamCore::QueueBuffer(LxBuffer* aBuffer)
{
    if (aBuffer == nullptr)
    {
        return LxResult(LxResult::INVALID_PARAMETER, "No buffer given");
    }
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        if (!mOpen)
        {
            return LxResult(LxResult::NOT_CONNECTED, "The stream is not open");
        }
        // The buffer being filled uses up a place: 63 queued and one in flight make 64, and the
        // next is refused. Filled buffers waiting in mOutput do not count.
        if (mQueued.size() + (mInFlight != nullptr ? 1 : 0) >= kQueueMaximum)
        {
            return LxResult(LxResult::STATE_ERROR, "The stream's queue is full");
        }
        // A buffer may be in the stream only once; a second entry would let it be filled again
        // while the application reads it.
        if (aBuffer == mInFlight || std::find(mQueued.begin(), mQueued.end(), aBuffer) != mQueued.end() ||
            std::find(mOutput.begin(), mOutput.end(), aBuffer) != mOutput.end())
        {
            return LxResult(LxResult::INVALID_PARAMETER, "The buffer is in the stream already");
        }
        mQueued.push_back(aBuffer);
        ++mWakeCount;
    }
    mWakeCondition.notify_all();
    return LxResult();
}

// The return value says whether a buffer was handed out, not whether its block is good. A buffer
// with missing packets or an aborted one still returns OK, and its own outcome goes to
// aOperationResult.
LxResult StreamCore::RetrieveBuffer(LxBuffer** aBuffer, LxResult* aOperationResult, uint32_t aTimeoutMs)
{
    if (aBuffer == nullptr)
    {
        return LxResult(LxResult::INVALID_PARAMETER, "No place for the buffer given");
    }
    *aBuffer = nullptr;
    std::unique_lock<std::mutex> lLock(mMutex);
    auto lReady = [this]() { return !mOutput.empty() || !mOpen; };
    if (aTimeoutMs == 0xFFFFFFFF)
    {
        mOutputCondition.wait(lLock, lReady);
    }
    else if (!mOutputCondition.wait_for(lLock, std::chrono::milliseconds(aTimeoutMs), lReady))
    {
        return LxResult(LxResult::TIMEOUT);
    }
    // The wait ended with nothing to hand out, which can only mean that the stream is closed.
    // Testing the output before the open state lets the remaining buffers be drained first.
    if (mOutput.empty())
    {
        return LxResult(LxResult::NOT_CONNECTED, "The stream is not open");
    }
    LxBuffer* lBuffer = mOutput.front();
    mOutput.pop_front();
    *aBuffer = lBuffer;
    if (aOperationResult != nullptr)
    {
        *aOperationResult = lBuffer->GetOperationResult();
    }
    return LxResult();
}

LxResult StreamCore::AbortQueuedBuffers()
{
    std::deque<LxBuffer*> lAborted;
    {
        std::unique_lock<std::mutex> lLock(mMutex);
        // The buffer being filled completes first, unless the stream's own
        // thread aborts (from a sink) and so is not filling anything.
        if (!IsStreamThread())
        {
            // The wait releases mMutex, which HandleBlock needs to finish the buffer. On the
            // stream's own thread mInFlight is still set while a sink runs, so waiting there would
            // never end.
            mOutputCondition.wait(lLock, [this]() { return mInFlight == nullptr; });
        }
        // The queue is emptied in one step under the lock, and the buffers are then finished
        // outside it, because the notification may run sinks that call back into the stream.
        lAborted.swap(mQueued);
    }
    for (LxBuffer* lBuffer : lAborted)
    {
        lBuffer->ResetPayload();
        lBuffer->SetOperationResult(LxResult(LxResult::ABORTED));
        mHooks.mNotifyBufferRetrieved(lBuffer);
    }
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        mOutput.insert(mOutput.end(), lAborted.begin(), lAborted.end());
    }
    mOutputCondition.notify_all();
    return LxResult();
}

uint32_t StreamCore::GetQueuedBufferCount() const
{
    std::lock_guard<std::mutex> lLock(mMutex);
    return static_cast<uint32_t>(mQueued.size()) + (mInFlight != nullptr ? 1u : 0u);
}

uint32_t StreamCore::GetQueuedBufferMaximum() const
{
    return kQueueMaximum;
}

LxDataReceiverType StreamCore::GetDataReceiverType() const
{
    std::lock_guard<std::mutex> lLock(mMutex);
    return static_cast<LxDataReceiverType>(mDataReceiverType);
}

uint16_t StreamCore::GetTCPServerPort() const
{
    std::lock_guard<std::mutex> lLock(mMutex);
    return static_cast<uint16_t>(mTCPServerPort);
}

void StreamCore::Wake()
{
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        ++mWakeCount;
    }
    mWakeCondition.notify_all();
}

// Each pass notes the wake count, asks the device for a block and sleeps only if none was due.
// After a block it asks again at once, so blocks that are already due follow without a pause.
QxUtilsLib::Result StreamCore::Function()
{
    while (!IsStopping())
    {
        uint64_t lWakeCount = 0;
        bool lHaveBuffer = false;
        DeviceCore* lCore = nullptr;
        {
            std::lock_guard<std::mutex> lLock(mMutex);
            // Read before the device is asked, so a wake during TakeBlock is not lost. If the
            // count is 7 here and Wake makes it 8 meanwhile, the wait below sees the difference
            // and returns immediately.
            lWakeCount = mWakeCount;
            lHaveBuffer = !mQueued.empty();
            lCore = mDeviceCore;
        }
        BlockPlan lPlan;
        int64_t lWaitUs = -1;
        if (lCore != nullptr && lCore->TakeBlock(*this, NowUs(), lHaveBuffer, lPlan, lWaitUs))
        {
            HandleBlock(lPlan);
            continue;
        }
        // Without a due time the thread still looks again now and then; with
        // one it looks at least every 5 ms, so that a tick source that tests
        // replace (and move by hand) is followed closely.
        const int64_t lSleepUs = lWaitUs < 0 ? 20000 : std::clamp<int64_t>(lWaitUs, 200, 5000);
        std::unique_lock<std::mutex> lLock(mMutex);
        mWakeCondition.wait_for(lLock, std::chrono::microseconds(lSleepUs),
                                [this, lWakeCount]() { return mWakeCount != lWakeCount; });
    }
    return QxUtilsLib::Result();
}

void StreamCore::HandleBlock(const BlockPlan& aPlan)
{
    // Such a block uses no buffer and its ID is not recorded; only BlocksDropped goes up.
    if (aPlan.mDeviceDropped)
    {
        mStatistics.OnDeviceDrop();
        return;
    }
    // Can stay null even if the device was told there was a buffer, because an abort may have
    // emptied the queue since then.
    LxBuffer* lBuffer = nullptr;
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        if (!mQueued.empty())
        {
            lBuffer = mQueued.front();
            mQueued.pop_front();
            mInFlight = lBuffer;
        }
    }
    // Recorded before the buffer check, so a block dropped for want of a buffer still counts as
    // seen. If 5 is delivered, 6 dropped here and 7 delivered, 6 is not reported as a missing ID.
    mStatistics.OnBlockID(aPlan.mBlockID, aPlan.mSettings.mExtendedIDs);
    if (lBuffer == nullptr)
    {
        mHooks.mCountPipelineBlockDropped();
        return;
    }

    WriteReport lReport;
    mWriter.Write(aPlan, *lBuffer, lReport);
    // Real-time delivery reads the clock after the write. Otherwise the planned time is used, so
    // the measured rates follow the plan rather than the speed of this thread.
    const uint64_t lReceptionUs =
        aPlan.mSettings.mDelivery == FrameDelivery::RealTime ? static_cast<uint64_t>(NowUs()) : aPlan.mTimeUs;
    lBuffer->SetReceptionTime(lReceptionUs);
    mStatistics.OnBlockDelivered(lReport, lBuffer->GetOperationResult(), lReceptionUs);
    // Sinks run before the buffer reaches mOutput, so RetrieveBuffer cannot hand it out while they
    // are still using it.
    mHooks.mNotifyBufferRetrieved(lBuffer);
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        // Both changes happen under one lock, so QueueBuffer's duplicate check finds the buffer in
        // one place or the other.
        mOutput.push_back(lBuffer);
        mInFlight = nullptr;
    }
    // Retrievers and aborting threads share this condition, so waking just one could pick a thread
    // that cannot proceed.
    mOutputCondition.notify_all();
}

} // namespace LxVirtualCameraLib
