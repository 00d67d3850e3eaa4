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
    // Two producers, one ready frame, one shown and one being given back
    // leave a slot free, so this only happens to a third producer, which the
    // design has none of.
    if (lSlot == nullptr)
    {
        return false;
    }

    // The converter takes the slot's pixel type as its target. Memory lent
    // for frames of another size cannot take this one: the slot goes back to
    // memory of its own, which the converter sizes.
    LxImage* lTarget = lSlot->mFrame.mBuffer.GetImage();
    const LxImage* lSource = aFrame.GetImage();
    const LxPixelType lPixelType =
        lSource != nullptr && mKeep && mKeep(lSource->GetPixelType()) ? lSource->GetPixelType() : kPixelType;
    if (lTarget->GetPixelType() != lPixelType ||
        (lTarget->IsAttached() && lSource != nullptr &&
         (lTarget->GetWidth() != lSource->GetWidth() || lTarget->GetHeight() != lSource->GetHeight())))
    {
        // A failed allocation leaves the image empty, and the conversion fails and is counted.
        (void)lTarget->Alloc(1, 1, lPixelType);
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
    Slot* lGivenBack = nullptr;
    Slot* lReady = nullptr;
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        for (Slot& lSlot : mSlots)
        {
            if (lSlot.mState == SlotState::Ready)
            {
                lReady = &lSlot;
                break;
            }
        }
        if (lReady == nullptr)
        {
            return nullptr;
        }
        if (mShown != nullptr)
        {
            lGivenBack = mShown;
            lGivenBack->mState = mLend ? SlotState::Lending : SlotState::Free;
        }
        lReady->mState = SlotState::Shown;
        mShown = lReady;
        ++mCounters.mTaken;
    }
    // Outside the lock: the lender calls SDL, and producers go on meanwhile
    // with the other slots.
    if (lGivenBack != nullptr && mLend)
    {
        mLend(lGivenBack->mFrame.mBuffer);
        std::lock_guard<std::mutex> lLock(mMutex);
        lGivenBack->mState = SlotState::Free;
    }
    return &lReady->mFrame;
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
