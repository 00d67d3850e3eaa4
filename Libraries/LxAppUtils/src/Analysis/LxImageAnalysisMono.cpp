/*
 * Public face of the mono image analysis: every call is handed on to an inner ImageAnalysisMono
 * object, which the constructor allocates and the destructor deletes. Pointer arguments are
 * checked here first, so a null one comes back as INVALID_PARAMETER with a message and leaves the
 * inner object untouched. Process takes the image, and separate getters then read the histogram,
 * average and deviation without seeing a buffer.
 */
#include <LxAppUtils/LxImageAnalysisMono.h>

#include "Analysis/ImageAnalysisMono.h"
#include "Frame/LibraryFrame.h"

#include <LxSdk/LxBuffer.h>

LxImageAnalysisMono::LxImageAnalysisMono() : mThis(new LxAppUtilsLib::ImageAnalysisMono)
{
}

LxImageAnalysisMono::~LxImageAnalysisMono()
{
    delete mThis;
    mThis = nullptr;
}

LxResult LxImageAnalysisMono::Process(LxBuffer* aBuffer)
{
    if (aBuffer == nullptr)
    {
        return LX_GUARD_FAILURE(LxResult::INVALID_PARAMETER, "Input buffer cannot be NULL.");
    }
    // Has to follow the null check, since it calls into the buffer. A multi-part payload is turned
    // away here as well.
    if (aBuffer->GetPayloadType() != LxPayloadTypeImage)
    {
        return LX_GUARD_FAILURE(LxResult::INVALID_PARAMETER, "Input buffer has to be an image.");
    }
    return mThis->Process(aBuffer);
}

LxResult LxImageAnalysisMono::GetHistogram(unsigned int* aHistogram, int aSize, int& aBinCount,
                                           unsigned int& aMax)
{
    if (aHistogram == nullptr)
    {
        return LX_GUARD_FAILURE(LxResult::INVALID_PARAMETER, "Histogram pointer cannot be NULL.");
    }
    // Only the pointer was checked: aSize goes on as given, so judging it is left to the inner
    // object.
    return mThis->GetHistogram(aHistogram, aSize, aBinCount, aMax);
}

void LxImageAnalysisMono::SetROI(int aX, int aY, int aWidth, int aHeight)
{
    mThis->SetROI(aX, aY, aWidth, aHeight);
}

void LxImageAnalysisMono::GetROI(int& aX, int& aY, int& aWidth, int& aHeight) const
{
    mThis->GetROI(aX, aY, aWidth, aHeight);
}

double LxImageAnalysisMono::GetAvg() const
{
    return mThis->GetAvg();
}

double LxImageAnalysisMono::GetStdDev() const
{
    return mThis->GetStdDev();
}

void LxImageAnalysisMono::Reset()
{
    mThis->Reset();
}

LxResult LxImageAnalysisMono::Load(LxConfigurationReader* aReader)
{
    if (aReader == nullptr)
    {
        return LX_GUARD_FAILURE(LxResult::INVALID_PARAMETER, "Configuration reader pointer cannot be NULL.");
    }
    // The inner Load takes a reference, so the null test has to come before this dereference.
    return mThis->Load(*aReader);
}

LxResult LxImageAnalysisMono::Save(LxConfigurationWriter* aWriter)
{
    if (aWriter == nullptr)
    {
        return LX_GUARD_FAILURE(LxResult::INVALID_PARAMETER, "Configuration writer pointer cannot be NULL.");
    }
    return mThis->Save(*aWriter);
}
