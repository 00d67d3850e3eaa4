#include "Group/SetMatcher.h"

#include <LxSdk/LxBlockID.h>

#include <algorithm>

namespace LxAppUtilsLib
{

namespace
{

// A block ID further on than this from the camera's last matched frame is
// not counted on: the camera restarted its counter, or the frames between
// were lost for longer than any set waits.
constexpr uint64_t kMaxCountOn = 1024;

} // namespace

SetMatcher::SetMatcher(uint32_t aCameraCount, bool aTriggered, uint64_t aWindowUs)
    : mCameraCount(aCameraCount), mTriggered(aTriggered), mWindowUs(aWindowUs), mCameras(aCameraCount)
{
}

LxCameraGroupSet& SetMatcher::Open(uint64_t aOpenedUs)
{
    LxCameraGroupSet& lSet = mOpen.emplace_back();
    lSet.mIndex = mNextIndex++;
    lSet.mOpenedUs = aOpenedUs;
    lSet.mFrames.resize(mCameraCount);
    lSet.mExpected.resize(mCameraCount);
    for (uint32_t lCamera = 0; lCamera < mCameraCount; ++lCamera)
    {
        lSet.mExpected[lCamera] = mCameras[lCamera].mActive;
    }
    return lSet;
}

bool SetMatcher::IsWaitingFor(const LxCameraGroupSet& aSet, uint32_t aCamera) const
{
    return aSet.mExpected[aCamera] && !aSet.mFrames[aCamera].mPresent && mCameras[aCamera].mActive;
}

bool SetMatcher::HasAll(const LxCameraGroupSet& aSet) const
{
    for (uint32_t lCamera = 0; lCamera < mCameraCount; ++lCamera)
    {
        if (IsWaitingFor(aSet, lCamera))
        {
            return false;
        }
    }
    return true;
}

LxCameraGroupSet* SetMatcher::Waiting(uint64_t aIndex, uint32_t aCamera)
{
    for (LxCameraGroupSet& lSet : mOpen)
    {
        if (lSet.mIndex == aIndex)
        {
            return IsWaitingFor(lSet, aCamera) ? &lSet : nullptr;
        }
    }
    return nullptr;
}

LxCameraGroupSet* SetMatcher::OldestWaiting(uint32_t aCamera, uint64_t aNowUs)
{
    for (LxCameraGroupSet& lSet : mOpen)
    {
        if (!IsWaitingFor(lSet, aCamera))
        {
            continue;
        }
        // A trigger's set opens before the trigger goes out. A set of free
        // frames opens with the frame that reached the matcher first, which
        // need not be the one that arrived first: the cameras' stream
        // threads take their times before they queue for the matcher.
        const bool lWithin = lSet.mOpenedUs <= aNowUs ? aNowUs - lSet.mOpenedUs <= mWindowUs
                                                       : !mTriggered && lSet.mOpenedUs - aNowUs <= mWindowUs;
        if (lWithin)
        {
            return &lSet;
        }
    }
    return nullptr;
}

LxCameraGroupSet* SetMatcher::NewestWaiting(uint32_t aCamera, uint64_t aNowUs)
{
    for (auto lIt = mOpen.rbegin(); lIt != mOpen.rend(); ++lIt)
    {
        if (lIt->mOpenedUs <= aNowUs)
        {
            return IsWaitingFor(*lIt, aCamera) && aNowUs - lIt->mOpenedUs <= mWindowUs ? &*lIt : nullptr;
        }
    }
    return nullptr;
}

void SetMatcher::OnTrigger(uint64_t aNowUs, std::vector<LxCameraGroupSet>& aClosed)
{
    Expire(aNowUs, aClosed);
    ++mStatistics.mTriggers;
    Open(aNowUs);
}

void SetMatcher::OnFrame(uint32_t aCamera, const LxCameraGroupFrame& aFrame, bool aExtendedID,
                         std::vector<LxCameraGroupSet>& aClosed)
{
    if (aCamera >= mCameraCount || !mCameras[aCamera].mActive)
    {
        return;
    }
    Expire(aFrame.mReceptionUs, aClosed);
    CameraState& lCamera = mCameras[aCamera];
    LxCameraGroupSet* lSet = nullptr;
    if (mTriggered && lCamera.mMatched && aFrame.mBlockID != 0 && aFrame.mBlockID != lCamera.mLastBlockID)
    {
        const uint64_t lStep = LxSkippedBlockIDs(lCamera.mLastBlockID, aFrame.mBlockID, aExtendedID) + 1;
        if (lStep <= kMaxCountOn)
        {
            lSet = Waiting(lCamera.mLastSet + lStep, aCamera);
            if (lSet != nullptr && lSet->mOpenedUs > aFrame.mReceptionUs)
            {
                lSet = nullptr; // a frame cannot answer a trigger sent after it came
            }
        }
        // A camera that ignored a trigger (busy, or merging two into one
        // frame) used no block ID for it, so counting on lands on that
        // trigger's set while it still waits. The camera's delay tells the
        // two apart: the frame answers whichever of that set and the last
        // one opened before it gives the delay nearer its last one.
        LxCameraGroupSet* lNewest = NewestWaiting(aCamera, aFrame.mReceptionUs);
        if (lSet != nullptr && lNewest != nullptr && lNewest != lSet)
        {
            const auto lOff = [&](const LxCameraGroupSet& aSet)
            {
                const uint64_t lDelay = aFrame.mReceptionUs - aSet.mOpenedUs;
                return lDelay > lCamera.mLastDelayUs ? lDelay - lCamera.mLastDelayUs : lCamera.mLastDelayUs - lDelay;
            };
            if (lOff(*lNewest) < lOff(*lSet))
            {
                lSet = lNewest;
            }
        }
    }
    if (lSet == nullptr)
    {
        // A frame counted on to no waiting set (the camera's first, or one
        // after a trigger it never answered: a camera may ignore the
        // triggers that come before it is ready) answers the last trigger
        // sent before it. Without triggers a frame joins the oldest set
        // waiting.
        lSet = mTriggered ? NewestWaiting(aCamera, aFrame.mReceptionUs) : OldestWaiting(aCamera, aFrame.mReceptionUs);
    }
    if (lSet == nullptr && !mTriggered)
    {
        lSet = &Open(aFrame.mReceptionUs);
    }
    if (lSet == nullptr)
    {
        ++mStatistics.mUnmatchedFrames;
        return;
    }
    lSet->mFrames[aCamera] = aFrame;
    lSet->mFrames[aCamera].mPresent = true;
    lCamera.mMatched = true;
    lCamera.mLastDelayUs = aFrame.mReceptionUs >= lSet->mOpenedUs ? aFrame.mReceptionUs - lSet->mOpenedUs : 0;
    lCamera.mLastBlockID = aFrame.mBlockID;
    lCamera.mLastSet = lSet->mIndex;
    Close(aClosed, false, 0);
}

void SetMatcher::OnCameraEnded(uint32_t aCamera, std::vector<LxCameraGroupSet>& aClosed)
{
    if (aCamera >= mCameraCount)
    {
        return;
    }
    mCameras[aCamera].mActive = false;
    Close(aClosed, false, 0);
}

void SetMatcher::OnCameraRejoined(uint32_t aCamera)
{
    if (aCamera < mCameraCount)
    {
        mCameras[aCamera] = CameraState();
    }
}

void SetMatcher::Expire(uint64_t aNowUs, std::vector<LxCameraGroupSet>& aClosed)
{
    if (aNowUs > mWindowUs)
    {
        Close(aClosed, false, aNowUs - mWindowUs);
    }
}

void SetMatcher::Flush(std::vector<LxCameraGroupSet>& aClosed)
{
    Close(aClosed, true, 0);
}

void SetMatcher::Close(std::vector<LxCameraGroupSet>& aClosed, bool aForce, uint64_t aExpiredBeforeUs)
{
    for (auto lIt = mOpen.begin(); lIt != mOpen.end();)
    {
        if (aForce || lIt->mOpenedUs < aExpiredBeforeUs || HasAll(*lIt))
        {
            Count(*lIt);
            aClosed.push_back(std::move(*lIt));
            lIt = mOpen.erase(lIt);
        }
        else
        {
            ++lIt;
        }
    }
}

void SetMatcher::Count(LxCameraGroupSet& aSet)
{
    uint64_t lFirst = UINT64_MAX;
    uint64_t lLast = 0;
    bool lComplete = true;
    bool lAnyExpected = false;
    for (uint32_t lCamera = 0; lCamera < mCameraCount; ++lCamera)
    {
        const LxCameraGroupFrame& lFrame = aSet.mFrames[lCamera];
        if (lFrame.mPresent)
        {
            lFirst = std::min(lFirst, lFrame.mReceptionUs);
            lLast = std::max(lLast, lFrame.mReceptionUs);
        }
        if (aSet.mExpected[lCamera])
        {
            lAnyExpected = true;
            lComplete = lComplete && lFrame.mPresent && lFrame.mComplete;
        }
    }
    aSet.mSpreadUs = lLast >= lFirst ? lLast - lFirst : 0;
    aSet.mComplete = lComplete && lAnyExpected;
    if (!aSet.mComplete)
    {
        ++mStatistics.mIncompleteSets;
        return;
    }
    ++mStatistics.mCompleteSets;
    mStatistics.mLastSpreadUs = aSet.mSpreadUs;
    mStatistics.mMaxSpreadUs = std::max(mStatistics.mMaxSpreadUs, aSet.mSpreadUs);
    mSpreadSumUs += aSet.mSpreadUs;
    mStatistics.mMeanSpreadUs = double(mSpreadSumUs) / double(mStatistics.mCompleteSets);
}

} // namespace LxAppUtilsLib
