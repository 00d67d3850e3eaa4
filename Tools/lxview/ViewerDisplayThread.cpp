#include "ViewerDisplayThread.h"

#include "FrameWorker.h"
#include "Window/FrameHandOver.h"
#include "LatencyMeter.h"
#include "Serve/RawFrameTap.h"

#include <LxSdk/LxBuffer.h>

namespace LxView
{

namespace
{

// A log the main thread does not take in time is cut here rather than grow
// without bound.
constexpr size_t kMaxPendingLogs = 10000;

// GigE Vision 1 block IDs count 1 to 65535 and then start at 1 again.
constexpr uint64_t kShortIDPeriod = 65535;

uint64_t SkippedIDs(uint64_t aPrevious, uint64_t aCurrent, bool aExtended)
{
    if (aPrevious == 0 || aCurrent == 0)
    {
        return 0;
    }
    if (aCurrent > aPrevious)
    {
        return aCurrent - aPrevious - 1;
    }
    if (!aExtended && aCurrent < aPrevious)
    {
        return (kShortIDPeriod - aPrevious) + (aCurrent - 1);
    }
    // A repeated or earlier ID: the camera restarted its count.
    return 0;
}

} // namespace

ViewerDisplayThread::ViewerDisplayThread() = default;

ViewerDisplayThread::~ViewerDisplayThread()
{
    // Stopping here, while this object's callbacks still exist, keeps the
    // thread from calling into a half-destroyed object.
    // Best effort on the way out: nobody is left to hear a failure.
    (void)Stop(true);
}

ViewerDisplayThread::Counters ViewerDisplayThread::GetCounters() const
{
    Counters lCounters;
    lCounters.mReceived = mReceived.load();
    lCounters.mFailed = mFailed.load();
    lCounters.mMissing = mMissing.load();
    lCounters.mShown = mShown.load();
    return lCounters;
}

std::vector<std::string> ViewerDisplayThread::TakeLogs()
{
    std::lock_guard<std::mutex> lLock(mTextMutex);
    std::vector<std::string> lLogs;
    lLogs.swap(mLogs);
    return lLogs;
}

std::string ViewerDisplayThread::GetOverlay() const
{
    std::lock_guard<std::mutex> lLock(mTextMutex);
    return mOverlay;
}

void ViewerDisplayThread::OnBufferRetrieved(LxBuffer* aBuffer)
{
    const uint32_t lCode = aBuffer->GetOperationResult().GetCode();
    mPastLimit = mFrameLimit != 0 && mReceived.load() >= mFrameLimit;
    if (lCode == LxResult::ABORTED || mPastLimit)
    {
        return;
    }
    ++mReceived;
    if (lCode != LxResult::OK)
    {
        ++mFailed;
    }
    const uint64_t lBlockID = aBuffer->GetBlockID();
    if (mRestartBlockCount.exchange(false))
    {
        mPreviousBlockID = 0;
    }
    mMissing += SkippedIDs(mPreviousBlockID, lBlockID, aBuffer->IsExtendedID());
    mPreviousBlockID = lBlockID;
}

void ViewerDisplayThread::OnBufferDisplay(LxBuffer* aBuffer)
{
    if (mPastLimit)
    {
        return;
    }
    ++mShown;
    mShownBuffer = aBuffer;
    // After the count (see Viewer::Report).
    if (mLatency != nullptr)
    {
        mLatency->Record(*aBuffer, LatencyMeter::Stage::Display);
    }
    if (mWorker == nullptr || !mWorker->FeedsWindow(*aBuffer))
    {
        for (FrameHandOver* lHandOver : mHandOvers)
        {
            lHandOver->Publish(*aBuffer, mShown.load(), mWindowConverter);
        }
    }
    if (mRawTap != nullptr && mRawTap->IsWanted())
    {
        mRawTap->Offer(*aBuffer, mShown.load());
    }
}

void ViewerDisplayThread::OnBufferDone(LxBuffer* aBuffer)
{
    // The buffer that was just displayed, if any, is the one that is done now.
    // Only this thread counts shown frames, so mShown is this frame's number.
    const uint64_t lShownNumber = aBuffer == mShownBuffer ? mShown.load() : 0;
    mShownBuffer = nullptr;
    if (mWorker != nullptr && !mPastLimit && mWorker->Wants(*aBuffer, lShownNumber))
    {
        mWorker->Submit(aBuffer, lShownNumber);
    }
}

void ViewerDisplayThread::OnBufferLog(const LxString& aLog)
{
    if (!mKeepLogs)
    {
        return;
    }
    std::lock_guard<std::mutex> lLock(mTextMutex);
    if (mLogs.size() < kMaxPendingLogs)
    {
        mLogs.push_back(aLog.GetString());
    }
}

void ViewerDisplayThread::OnBufferTextOverlay(const LxString& aOverlay)
{
    std::lock_guard<std::mutex> lLock(mTextMutex);
    mOverlay = aOverlay.GetString();
}

} // namespace LxView
