/*
 * Wraps an owned FPSStabilizer for applications and adds no locking, so the caller must serialise
 * IsTimeToDisplay and Reset.
 */
#include <LxAppUtils/LxFPSStabilizer.h>

#include "Display/FPSStabilizer.h"

LxFPSStabilizer::LxFPSStabilizer() : mThis(new LxAppUtilsLib::FPSStabilizer)
{
}

LxFPSStabilizer::~LxFPSStabilizer()
{
    delete mThis;
    mThis = nullptr;
}

bool LxFPSStabilizer::IsTimeToDisplay(unsigned int aTargetFPS)
{
    return mThis->IsTimeToDisplay(aTargetFPS);
}

unsigned int LxFPSStabilizer::GetAverage() const
{
    return mThis->GetAverage();
}

void LxFPSStabilizer::Reset()
{
    mThis->Reset();
}
