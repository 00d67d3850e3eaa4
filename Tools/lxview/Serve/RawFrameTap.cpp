/*
 * Passes one shown frame from the display thread to the askers through a single shared buffer
 * under mMutex: Offer fills it and wakes them, Take copies it out.
 */
#include "Serve/RawFrameTap.h"

#include "FrameWorker.h"

namespace LxView
{

void RawFrameTap::Offer(LxBuffer& aFrame, uint64_t aShownNumber)
{
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        if (!CopyFrame(aFrame, mFrame))
        {
            // A failed copy leaves mGeneration as it was, so the askers go on waiting.
            return;
        }
        mShownNumber = aShownNumber;
        ++mGeneration;
    }
    mOffered.notify_all();
}

bool RawFrameTap::Take(std::chrono::milliseconds aMaxWait, LxBuffer& aCopy, uint64_t& aShownNumber)
{
    std::unique_lock<std::mutex> lLock(mMutex);
    const uint64_t lAsked = mGeneration;
    ++mWanted;
    const bool lCame = mOffered.wait_for(lLock, aMaxWait, [this, lAsked] { return mGeneration != lAsked; });
    --mWanted;
    if (!lCame || !CopyFrame(mFrame, aCopy))
    {
        return false;
    }
    aShownNumber = mShownNumber;
    return true;
}

} // namespace LxView
