#include "Window/FrameHandOver.h"

#include <LxSdk/LxImage.h>

namespace LxView
{

FrameHandOver::FrameHandOver()
{
    for (Slot& lSlot : mSlots)
    {
        // The converter takes the destination's pixel type as the target;
        // a 1x1 image fixes it until the first frame gives the real size.
        // Only a lack of memory fails here, and then the slot's conversions
        // fail and are counted like any other.
        (void)lSlot.mFrame.mBuffer.GetImage()->Alloc(1, 1, kPixelType);
    }
}

FrameHandOver::~FrameHandOver() = default;

bool FrameHandOver::Publish(const LxBuffer& aFrame, uint64_t aShownNumber, LxBufferConverter& aConverter)
{
    if (mPaused.load())
    {
        return false;
    }
    Slot* lSlot = nullptr;
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        for (Slot& lCandidate : mSlots)
        {
            if (lCandidate.mState == SlotState::Free)
            {
                lSlot = &lCandidate;
                lSlot->mState = SlotState::Writing;
                break;
            }
        }
    }
    // Two producers, one ready frame and one shown leave a slot free, so
    // this only happens to a third producer, which the design has none of.
    if (lSlot == nullptr)
    {
        return false;
    }

    const LxResult lResult = aConverter.Convert(&aFrame, &lSlot->mFrame.mBuffer, true, true);
    lSlot->mFrame.mShownNumber = aShownNumber;
    lSlot->mFrame.mGrey = aFrame.GetImage() != nullptr &&
                          LxImage::PixelTypeToString(aFrame.GetImage()->GetPixelType()).GetString().rfind("Mono", 0) == 0;

    bool lWake = false;
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        if (!lResult.IsOK())
        {
            lSlot->mState = SlotState::Free;
            ++mCounters.mFailed;
            return false;
        }
        lWake = true;
        for (Slot& lOther : mSlots)
        {
            if (lOther.mState == SlotState::Ready)
            {
                lOther.mState = SlotState::Free;
                ++mCounters.mSuperseded;
                lWake = false;
            }
        }
        lSlot->mState = SlotState::Ready;
        ++mCounters.mPublished;
    }
    if (lWake && mWakeUp)
    {
        mWakeUp();
    }
    return true;
}

const FrameHandOver::Frame* FrameHandOver::TakeNewest()
{
    std::lock_guard<std::mutex> lLock(mMutex);
    for (Slot& lSlot : mSlots)
    {
        if (lSlot.mState != SlotState::Ready)
        {
            continue;
        }
        if (mShown != nullptr)
        {
            mShown->mState = SlotState::Free;
        }
        lSlot.mState = SlotState::Shown;
        mShown = &lSlot;
        ++mCounters.mTaken;
        return &lSlot.mFrame;
    }
    return nullptr;
}

const FrameHandOver::Frame* FrameHandOver::GetShown() const
{
    std::lock_guard<std::mutex> lLock(mMutex);
    return mShown != nullptr ? &mShown->mFrame : nullptr;
}

FrameHandOver::Counters FrameHandOver::GetCounters() const
{
    std::lock_guard<std::mutex> lLock(mMutex);
    return mCounters;
}

} // namespace LxView
