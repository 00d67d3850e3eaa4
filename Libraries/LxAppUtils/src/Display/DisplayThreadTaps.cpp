// The tap stage of the display thread: reordering the pixels of a
// multi-tap sensor's image into one frame.

#include "Display/DisplayThread.h"

#include <LxSdk/LxBuffer.h>

namespace LxAppUtilsLib
{

void DisplayThread::ProcessTapGeometry(LxBuffer*& aLatest)
{
    if (mTapFilter->GetGeometry() == LxTapGeometryUnknown)
    {
        return;
    }
    if (LxTapFilter::GetOutputPixelTypeFor(aLatest) == 0)
    {
        return;
    }
    if (mTapFilter->Execute(aLatest, mTapOutput).IsOK())
    {
        SetLatest(aLatest, mTapOutput);
    }
}

} // namespace LxAppUtilsLib
