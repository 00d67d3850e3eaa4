/*
 * Hands each call to a StreamInfo made in the constructor and deleted in the destructor, and wraps
 * the text it returns in an LxString for the caller.
 */
#include <LxAppUtils/LxStreamInfo.h>

#include "Acquisition/StreamInfo.h"

LxStreamInfo::LxStreamInfo(LxStream* aStream) : mThis(new LxAppUtilsLib::StreamInfo(aStream)) {}

LxStreamInfo::~LxStreamInfo()
{
    delete mThis;
    mThis = nullptr;
}

LxString LxStreamInfo::GetStatistics(unsigned int aDisplayFPS)
{
    return LxString(mThis->GetStatistics(aDisplayFPS));
}

LxString LxStreamInfo::GetWarnings(bool aBuffersReallocated)
{
    return LxString(mThis->GetWarnings(aBuffersReallocated));
}

LxString LxStreamInfo::GetErrors()
{
    return LxString(mThis->GetErrors());
}
