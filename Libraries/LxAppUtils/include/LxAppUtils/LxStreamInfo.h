#pragma once

#include <LxAppUtils/LxAppUtilsExport.h>
#include <LxSdk/LxString.h>

class LxStream;

namespace LxAppUtilsLib
{
class StreamInfo;
}

// Turns a stream's statistics into one-line texts. Any thread.
class LXAPPUTILS_EXPORT LxStreamInfo
{
public:
    explicit LxStreamInfo(LxStream* aStream);
    virtual ~LxStreamInfo();
    LxStreamInfo(const LxStreamInfo&) = delete;
    LxStreamInfo& operator=(const LxStreamInfo&) = delete;

    LxString GetStatistics(unsigned int aDisplayFPS);
    LxString GetWarnings(bool aBuffersReallocated);
    LxString GetErrors();

private:
    LxAppUtilsLib::StreamInfo* mThis;
};
