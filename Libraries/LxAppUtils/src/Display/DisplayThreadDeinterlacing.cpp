// The deinterlacing stage of the display thread: weaving, blending or
// doubling the fields of an interlaced image into one frame.

#include "Display/DisplayThread.h"

#include "Frame/LibraryFrame.h"

#include <LxSdk/LxBlockID.h>
#include <LxSdk/LxBuffer.h>
#include <LxSdk/LxDeInterlacer.h>
#include <LxSdk/LxImage.h>


namespace LxAppUtilsLib
{

bool DisplayThread::ProcessDeinterlacing(LxBuffer*& aLatest)
{
    const LxImage* lImage = aLatest->GetImage();
    if (!lImage->IsInterlacedOdd() && !lImage->IsInterlacedEven())
    {
        return true;
    }
    switch (mDeinterlacing.load(std::memory_order_relaxed))
    {
    case LxDeinterlacingWeavingHalf:
        return ProcessDeinterlacingWeavingHalf(aLatest);
    case LxDeinterlacingWeavingFull:
        return ProcessDeinterlacingWeavingFull(aLatest);
    case LxDeinterlacingBlending:
        return ProcessDeinterlacingBlending(aLatest);
    case LxDeinterlacingLineDoubling:
        return ProcessDeinterlacingLineDoubling(aLatest);
    default:
        return true;
    }
}

bool DisplayThread::ProcessDeinterlacingWeavingHalf(LxBuffer*& aLatest)
{
    const LxImage* lImage = aLatest->GetImage();
    if (lImage->IsInterlacedOdd())
    {
        if (mHeldOddField != nullptr)
        {
            LX_LOG(mLogger, QxUtilsLib::PriorityProgress, "DeinterlacingWeavingHalf: missing Even Buffer");
        }
        mHeldOddField = aLatest;
        return false;
    }
    if (!lImage->IsInterlacedEven())
    {
        return false;
    }
    if (mHeldOddField == nullptr)
    {
        LX_LOG(mLogger, QxUtilsLib::PriorityProgress, "DeinterlacingWeavingHalf: missing Odd buffer");
        return false;
    }
    if (LxFollowsBlockID(mHeldOddField->GetBlockID(), aLatest->GetBlockID(),
                         mHeldOddField->IsExtendedID()))
    {
        // A frame the deinterlacer cannot weave leaves the output as it was, which is shown as before.
        (void)mDeInterlacer->Apply(aLatest, mHeldOddField, mDeinterlacingOutput);
        SetLatest(aLatest, mDeinterlacingOutput);
        mHeldOddField = nullptr;
        return true;
    }
    LX_LOG(mLogger, QxUtilsLib::PriorityProgress, "DeinterlacingWeavingHalf: Block is not consecutive");
    mHeldOddField = nullptr;
    return false;
}

bool DisplayThread::ProcessDeinterlacingWeavingFull(LxBuffer*& aLatest)
{
    if (aLatest->GetImage()->IsInterlacedOdd())
    {
        // A frame the deinterlacer cannot weave leaves the output as it was, which is shown as before.
        (void)mDeInterlacer->ApplyOdd(aLatest, mDeinterlacingOutput);
    }
    else
    {
        // A frame the deinterlacer cannot weave leaves the output as it was, which is shown as before.
        (void)mDeInterlacer->ApplyEven(aLatest, mDeinterlacingOutput);
    }
    SetLatest(aLatest, mDeinterlacingOutput);
    return true;
}

bool DisplayThread::ProcessDeinterlacingBlending(LxBuffer*& aLatest)
{
    // The frame before is still with the thread (it goes back after this
    // one's callbacks); the first frame after a start or a reset is blended
    // with itself. A reset takes the previous buffer only under the lock.
    LxBuffer* lPrevious = mPreviousBuffer.load(std::memory_order_relaxed);
    if (lPrevious == nullptr)
    {
        lPrevious = aLatest;
    }
    // A frame the deinterlacer cannot weave leaves the output as it was, which is shown as before.
    (void)mDeInterlacer->ApplyBlending(aLatest, lPrevious, mDeinterlacingOutput);
    SetLatest(aLatest, mDeinterlacingOutput);
    return true;
}

bool DisplayThread::ProcessDeinterlacingLineDoubling(LxBuffer*& aLatest)
{
    // A frame the deinterlacer cannot weave leaves the output as it was, which is shown as before.
    (void)mDeInterlacer->ApplyDoubling(aLatest, mDeinterlacingOutput);
    SetLatest(aLatest, mDeinterlacingOutput);
    return true;
}

} // namespace LxAppUtilsLib
