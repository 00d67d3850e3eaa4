#pragma once

#include <LxAppUtils/LxAppUtilsExport.h>
#include <LxSdk/LxString.h>

class LxStream;

namespace LxAppUtilsLib
{
class StreamInfo;
}

// Turns the statistics a stream keeps in its parameters into one-line texts
// for people to read. Reads the stream at each call; never changes it and
// never fails: what cannot be read shows as "N/A" or stays empty, and a null
// or closed stream gives empty texts. Any thread. The stream must outlive the
// object.
class LXAPPUTILS_EXPORT LxStreamInfo
{
public:
    explicit LxStreamInfo(LxStream* aStream);
    virtual ~LxStreamInfo();
    LxStreamInfo(const LxStreamInfo&) = delete;
    LxStreamInfo& operator=(const LxStreamInfo&) = delete;

    // "GVSP/UDP Stream: 1234 images    29.97 FPS    123.46 Mbps     Display: 30 FPS".
    // aDisplayFPS is the rate the application shows images at, for instance
    // LxDisplayThread::GetFPS(). The rates stay "N/A" until two images came.
    LxString GetStatistics(unsigned int aDisplayFPS);
    // "Warnings: resends, device dropped images", or "Warnings: N/A".
    LxString GetWarnings(bool aBuffersReallocated);
    // "Error count: 0    Last error: N/A".
    LxString GetErrors();

private:
    LxAppUtilsLib::StreamInfo* mThis;
};
