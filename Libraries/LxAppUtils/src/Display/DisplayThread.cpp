#include "Display/DisplayThread.h"

#include "Display/BufferLogText.h"
#include "Frame/LibraryFrame.h"

#include <LxAppUtils/LxFPSStabilizer.h>
#include <LxSdk/LxBlockID.h>
#include <LxSdk/LxBuffer.h>
#include <LxSdk/LxDeInterlacer.h>
#include <LxSdk/LxImage.h>
#include <LxSdk/LxPayloadType.h>

#include <chrono>

namespace LxAppUtilsLib
{
namespace
{

// The body waits for a buffer in slices of this length instead of without
// limit, so that a stop request is noticed within one slice even while the
// pipeline delivers nothing. Between two slices nothing happens that a
// caller could see: no callback runs and no buffer changes hands except the
// ones the previous pass already left for release.
constexpr uint32_t kRetrievalSliceMs = 20;

// Woven and H.264 frames come at the camera's full rate; they are shown at up
// to this rate whatever the target.
constexpr uint32_t kFullRateFPS = 250;

} // namespace

DisplayThread::DisplayThread()
    : QxUtilsLib::Thread("Display Thread", QxUtilsLib::Thread::InternalPriorityHighest, true),
      mLogger(CreateLogger()), mMutex(nullptr, nullptr), mHeldOddField(nullptr),
      mChunkAttachedBuffer(nullptr), mPreviousBuffer(nullptr), mLatestBuffer(nullptr),
      mDeinterlacingOutput(new LxBuffer(LxPayloadTypeImage)), mTapOutput(new LxBuffer(LxPayloadTypeImage)),
      mChunkDataImage(new LxBuffer(LxPayloadTypeImage)), mPipeline(nullptr), mParameters(nullptr),
      mKeepPartialImages(false), mBufferLogError(false), mBufferLogAll(false), mChunkLog(false),
      mVSync(false), mDisplayChunkData(false), mFPSStabilizer(new LxFPSStabilizer()),
      mDeInterlacer(new LxDeInterlacer()), mTapFilter(new LxTapFilter()), mTargetFPS(30), mPreviousBlockID(0),
      mDeinterlacing(LxDeinterlacingWeavingHalf), mChunkWidth(nullptr), mChunkHeight(nullptr),
      mChunkPixelFormat(nullptr), mChunkStride(nullptr), mChunkOffsetX(nullptr), mChunkOffsetY(nullptr),
      mChunkTimestamp(nullptr)
{
    {
        QxUtilsLib::LockScope lLock(mMutex);
        mPreviousBlockID.store(0);
        mFPSStabilizer->Reset();
    }
    CacheChunkParameters();
    RegisterInvalidators();
}

DisplayThread::~DisplayThread()
{
    Shutdown();
    delete mTapFilter;
    delete mDeInterlacer;
    delete mFPSStabilizer;
    delete mChunkDataImage;
    delete mTapOutput;
    delete mDeinterlacingOutput;
    FreeLogger(mLogger);
}

void DisplayThread::Shutdown()
{
    {
        std::lock_guard<std::mutex> lControl(mControlMutex);
        // No start after this one begins: the object is going.
        mShutDown = true;
        // A thread that never started or has ended already has nothing to stop or wait for.
        (void)RequestStop();
    }
    // A thread that never started or has ended already has nothing to stop or wait for.
    (void)WaitUntilSignaled();
}

QxUtilsLib::Result DisplayThread::RequestStop()
{
    QxUtilsLib::Result lResult = StopThread();
    {
        // Taking the lock orders the stop request before a body that is about
        // to wait, so the notification cannot be lost.
        std::lock_guard<std::mutex> lLock(mWakeMutex);
    }
    mWake.notify_all();
    return lResult;
}

void DisplayThread::BackOff()
{
    std::unique_lock<std::mutex> lLock(mWakeMutex);
    mWake.wait_for(lLock, std::chrono::milliseconds(kRetrievalSliceMs), [this] { return IsStopping(); });
}

QxUtilsLib::Result DisplayThread::Start(LxPipeline* aPipeline, LxGenParameterArray* aParameters)
{
    if (aPipeline == nullptr)
    {
        return LogFailure(mLogger, LxResult::INVALID_PARAMETER, __FILE__, __LINE__,
                          "LxAppUtilsLib::DisplayThread::Start", "The pipeline is null.");
    }
    std::lock_guard<std::mutex> lControl(mControlMutex);
    // Storing a new pipeline under a running body would make it give its
    // buffers to the wrong pipeline, so a second start changes nothing.
    if (mShutDown || !HasRunEnded(mRunGeneration.load()))
    {
        return LogFailure(mLogger, LxResult::STATE_ERROR, __FILE__, __LINE__,
                          "LxAppUtilsLib::DisplayThread::Start", "The display thread is already running.");
    }
    // The body of the last run has done its end step and calls nothing any
    // more; its thread is collected before the next one starts.
    // A thread that never started or has ended already has nothing to stop or wait for.
    (void)WaitUntilSignaled();
    {
        QxUtilsLib::LockScope lLock(mMutex);
        mPipeline = aPipeline;
    }
    // Fails only for a null sink or one (un)registered already, which this one is not.
    (void)OwnPipeline()->RegisterEventSink(static_cast<LxPipelineEventSink*>(this));
    {
        QxUtilsLib::LockScope lLock(mMutex);
        mParameters = aParameters;
    }
    {
        QxUtilsLib::LockScope lLock(mMutex);
        mPreviousBlockID.store(0);
        mFPSStabilizer->Reset();
    }
    CacheChunkParameters();
    RegisterInvalidators();
    // Counted before the body runs, so that the body's end step names the
    // run it ends.
    mRunGeneration.fetch_add(1);
    const QxUtilsLib::Result lResult = StartThread();
    if (!lResult.IsOK())
    {
        EndRun();
    }
    return lResult;
}

QxUtilsLib::Result DisplayThread::Stop(bool aWait)
{
    uint64_t lRun = 0;
    QxUtilsLib::Result lResult;
    {
        std::lock_guard<std::mutex> lControl(mControlMutex);
        lResult = RequestStop();
        lRun = mRunGeneration.load();
    }
    if (lResult.IsOK() && aWait)
    {
        lResult = WaitForRunEnd(lRun);
    }
    return lResult;
}

QxUtilsLib::Result DisplayThread::WaitComplete()
{
    return WaitForRunEnd(mRunGeneration.load());
}

bool DisplayThread::HasRunEnded(uint64_t aRun)
{
    std::lock_guard<std::mutex> lLock(mWakeMutex);
    return mEndedGeneration >= aRun;
}

QxUtilsLib::Result DisplayThread::WaitForRunEnd(uint64_t aRun)
{
    if (GetThreadID() == QxUtilsLib::Thread::GetCurrentThreadID())
    {
        // The runtime's answer for a thread that waits for its own end.
        return WaitUntilSignaled();
    }
    // Waits for the end of the run that was current, not for the thread:
    // another thread may start the next run meanwhile, and that one is not
    // this caller's to wait for.
    {
        std::unique_lock<std::mutex> lLock(mWakeMutex);
        mRunEnded.wait(lLock, [&] { return mEndedGeneration >= aRun; });
    }
    // Unless a new run has begun, the thread is collected too, so that
    // IsRunning() answers false once this returns. Its body has done its
    // end step and only returns: the wait is short and calls nothing.
    std::lock_guard<std::mutex> lControl(mControlMutex);
    if (mRunGeneration.load() == aRun)
    {
        // A thread that never started or has ended already has nothing to stop or wait for.
        (void)WaitUntilSignaled();
    }
    return QxUtilsLib::Result();
}

void DisplayThread::EndRun()
{
    {
        std::lock_guard<std::mutex> lLock(mWakeMutex);
        mEndedGeneration = mRunGeneration.load();
    }
    mRunEnded.notify_all();
}

unsigned int DisplayThread::GetFPS() const
{
    return mFPSStabilizer->GetAverage();
}

void DisplayThread::ResetStatistics()
{
    QxUtilsLib::LockScope lLock(mMutex);
    mPreviousBlockID.store(0);
    mFPSStabilizer->Reset();
}

LxTapGeometryEnum DisplayThread::GetTapGeometry() const
{
    // The tap filter is used one thread at a time: its geometry is read under
    // the same lock that its setter and the reconstruction take.
    QxUtilsLib::LockScope lLock(mMutex);
    return mTapFilter->GetGeometry();
}

void DisplayThread::SetTapGeometry(LxTapGeometryEnum aGeometry)
{
    QxUtilsLib::LockScope lLock(mMutex);
    // Every geometry of the enumeration is accepted.
    (void)mTapFilter->SetGeometry(aGeometry);
}

LxBuffer* DisplayThread::RetrieveLatestBuffer()
{
    mMutex.Wait();
    if (mLatestBuffer != nullptr)
    {
        return mLatestBuffer;
    }
    mMutex.Release();
    return nullptr;
}

void DisplayThread::ReleaseLatestBuffer()
{
    mMutex.Release();
}

QxUtilsLib::Result DisplayThread::Function()
{
    while (!IsStopping())
    {
        // Pending buffers are given back at the end of each processed buffer
        // (see FinishBuffer), which is the top of the next pass: a pass that
        // only waited has nothing new to give back.
        LxBuffer* lBuffer = nullptr;
        const LxResult lResult = OwnPipeline()->RetrieveNextBuffer(&lBuffer, kRetrievalSliceMs, nullptr);
        if (!lResult.IsOK() || lBuffer == nullptr)
        {
            // A time-out has already waited its slice; any other failure (a
            // pipeline that is not started, or stopped under us) returns at
            // once and would make the loop spin.
            if (lResult.GetCode() != LxResult::TIMEOUT)
            {
                BackOff();
            }
            continue;
        }

        OnBufferRetrieved(lBuffer);
        // Most runs log nothing: the flags are looked at before the buffer.
        const bool lLogAll = mBufferLogAll.load(std::memory_order_relaxed);
        if (lLogAll || mBufferLogError.load(std::memory_order_relaxed))
        {
            LogBuffer(lBuffer, mPreviousBlockID.load(std::memory_order_relaxed), lLogAll);
        }
        mPreviousBlockID.store(lBuffer->GetBlockID(), std::memory_order_relaxed);

        if (lBuffer->GetOperationResult().IsOK() || mKeepPartialImages.load(std::memory_order_relaxed))
        {
            ProcessBuffer(lBuffer);
        }
        else
        {
            // A buffer the pipeline will not take back is not this thread's to keep either.
            (void)OwnPipeline()->ReleaseBuffer(lBuffer);
        }
    }

    ResetDisplayState();
    // Fails only for a null sink or one (un)registered already, which this one is not.
    (void)OwnPipeline()->UnregisterEventSink(static_cast<LxPipelineEventSink*>(this));
    {
        QxUtilsLib::LockScope lLock(mMutex);
        mPipeline = nullptr;
        mParameters = nullptr;
    }
    UnregisterInvalidators();
    mChunkWidth = nullptr;
    mChunkHeight = nullptr;
    mChunkPixelFormat = nullptr;
    mChunkStride = nullptr;
    mChunkOffsetX = nullptr;
    mChunkOffsetY = nullptr;
    mChunkTimestamp = nullptr;
    EndRun();
    return QxUtilsLib::Result(0);
}

void DisplayThread::ProcessBuffer(LxBuffer* aBuffer)
{
    // The frame handed to the callbacks follows the stages on this thread; a
    // reset from another thread clears the latest buffer that applications
    // borrow, but cannot take the frame away from the buffer being processed.
    LxBuffer* lLatest = aBuffer;
    bool lShow = false;
    bool lQuick = false;
    {
        // One hold of the mutex covers the binding of chunk data, the stages,
        // the stabilizer's decision and the overlay callback: nothing between
        // them calls the application without the mutex, and a thread that
        // borrows the latest buffer meanwhile only waits a little longer.
        // Unless a stage keeps a buffer, it is the only hold of the buffer.
        QxUtilsLib::LockScope lLock(mMutex);
        mOverlayText.clear();
        mLatestBuffer = aBuffer;
        if (mParameters != nullptr)
        {
            if (aBuffer->HasChunks())
            {
                AttachChunkData(aBuffer, lLatest);
            }
            else if (mChunkAttachedBuffer != nullptr)
            {
                DetachChunkData();
            }
        }

        // The payload type of the buffer as retrieved decides: chunk data is
        // never shown, even when it became an image above.
        const LxPayloadType lPayloadType = aBuffer->GetPayloadType();
        bool lCandidate = false;
        if (lPayloadType == LxPayloadTypeImage)
        {
            if (PassesImageCheck(lLatest) && ProcessDeinterlacing(lLatest))
            {
                ProcessTapGeometry(lLatest);
                lCandidate = true;
            }
        }
        else
        {
            lCandidate = lPayloadType == LxPayloadTypeH264;
        }
        lShow = lCandidate && IsDueLocked(lLatest, lPayloadType);

        // Whether the buffer before this one can go back after the callbacks
        // without a second hold: nothing older waits and no stage keeps it.
        // Until then only a reset changes these, and a reset takes the
        // previous buffer out of its slot, which the hand-over sees.
        LxBuffer* const lPrevious = mPreviousBuffer.load(std::memory_order_relaxed);
        lQuick = mPendingBuffers.empty() &&
                 (lPrevious == nullptr || (lPrevious != mChunkAttachedBuffer && lPrevious != mHeldOddField));
    }
    if (lShow)
    {
        OnBufferDisplay(lLatest);
    }

    OnBufferDone(lLatest);
    FinishBuffer(aBuffer, lQuick);
}

void DisplayThread::FinishBuffer(LxBuffer* aBuffer, bool aQuick)
{
    // The buffer becomes the previous one only now, after its callbacks, and
    // the one before it goes back only now: a reset from another thread while
    // the callbacks run gives back the buffer before, never the one they use,
    // and the pipeline gets its buffers back in the order they were processed.
    if (aQuick)
    {
        // The slot takes this buffer first, and the one before goes back
        // after. A reset before the exchange has taken the buffer before
        // itself (the exchange gives null); a reset after it gives this
        // buffer back. Either way each buffer goes back once, and none that
        // a reset should give back stays with the thread. Only a reset that
        // meets the exchange itself may give this buffer back while the one
        // before is still on its way, both of them finished.
        LxBuffer* const lPrevious = mPreviousBuffer.exchange(aBuffer, std::memory_order_acq_rel);
        if (lPrevious != nullptr)
        {
            // A buffer the pipeline will not take back is not this thread's to keep either.
            (void)OwnPipeline()->ReleaseBuffer(lPrevious);
        }
        return;
    }
    QxUtilsLib::LockScope lLock(mMutex);
    LxBuffer* lPrevious = mPreviousBuffer.exchange(aBuffer, std::memory_order_acq_rel);
    if (lPrevious != nullptr)
    {
        mPendingBuffers.push_back(lPrevious);
    }
    ReleasePendingBuffersLocked();
}

bool DisplayThread::PassesImageCheck(LxBuffer* aLatest) const
{
    const LxImage* lImage = aLatest->GetImage();
    if (lImage == nullptr || lImage->GetWidth() == 0 || lImage->GetHeight() == 0)
    {
        return false;
    }
    // Unsigned arithmetic on purpose: padding larger than the acquired size
    // wraps around and fails the check.
    const uint32_t lPaddingY = lImage->GetPaddingY();
    const uint32_t lSize = aLatest->GetSize();
    return aLatest->GetAcquiredSize() - lPaddingY <= lSize && aLatest->GetRequiredSize() - lPaddingY <= lSize;
}

bool DisplayThread::IsDueLocked(LxBuffer* aLatest, LxPayloadType aPayloadType)
{
    uint32_t lRate = mTargetFPS.load(std::memory_order_relaxed);
    if (lRate == 0)
    {
        return false;
    }
    // An H.264 buffer is never replaced by a stage: its payload type is the latest buffer's.
    if (aLatest == mDeinterlacingOutput || aPayloadType == LxPayloadTypeH264)
    {
        lRate = kFullRateFPS;
    }
    if (!mFPSStabilizer->IsTimeToDisplay(lRate))
    {
        return false;
    }
    OnBufferTextOverlay(mOverlayText);
    return true;
}

void DisplayThread::ReleasePendingBuffersLocked()
{
    size_t lKept = 0;
    for (LxBuffer* lBuffer : mPendingBuffers)
    {
        if (lBuffer == mDeinterlacingOutput || lBuffer == mTapOutput || lBuffer == mChunkDataImage)
        {
            continue;
        }
        if (lBuffer == mChunkAttachedBuffer || lBuffer == mHeldOddField)
        {
            mPendingBuffers[lKept++] = lBuffer;
            continue;
        }
        // A buffer the pipeline will not take back is not this thread's to keep either.
        (void)mPipeline->ReleaseBuffer(lBuffer);
    }
    mPendingBuffers.resize(lKept);
}

void DisplayThread::ResetDisplayState()
{
    QxUtilsLib::LockScope lLock(mMutex);
    mPreviousBlockID.store(0);
    mFPSStabilizer->Reset();
    LxBuffer* const lPrevious = mPreviousBuffer.exchange(nullptr, std::memory_order_acq_rel);
    mHeldOddField = nullptr;
    if (mChunkAttachedBuffer != nullptr)
    {
        DetachChunkData();
    }
    mLatestBuffer = nullptr;
    ReleasePendingBuffersLocked();
    // The previous buffer is the newest of them all, and goes back last.
    if (lPrevious != nullptr)
    {
        // A buffer the pipeline will not take back is not this thread's to keep either.
        (void)mPipeline->ReleaseBuffer(lPrevious);
    }
}

void DisplayThread::OnStop(LxPipeline* /*aPipeline*/)
{
    ResetDisplayState();
}

void DisplayThread::OnReset(LxPipeline* /*aPipeline*/)
{
    ResetDisplayState();
}

void DisplayThread::SetLatest(LxBuffer*& aLatest, LxBuffer* aBuffer)
{
    aLatest = aBuffer;
    mLatestBuffer = aBuffer;
}

void DisplayThread::LogBuffer(LxBuffer* aBuffer, uint64_t aPrevious, bool aLogAll)
{
    const uint64_t lCurrent = aBuffer->GetBlockID();

    if (aPrevious != 0 && lCurrent != 0 && !LxFollowsBlockID(aPrevious, lCurrent, aBuffer->IsExtendedID()))
    {
        OnBufferLog(MissingBlocksText(aPrevious, lCurrent));
    }

    if (aBuffer->GetOperationResult().IsOK() && !aLogAll)
    {
        return;
    }
    OnBufferLog(BufferLogText(aBuffer, mChunkLog.load(std::memory_order_relaxed) && aBuffer->HasChunks()));
}

} // namespace LxAppUtilsLib
