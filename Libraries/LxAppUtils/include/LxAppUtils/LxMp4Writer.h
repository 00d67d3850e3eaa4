#pragma once

#include <LxAppUtils/LxAppUtilsExport.h>
#include <LxSdk/LxResult.h>
#include <LxSdk/LxString.h>

class LxImage;

namespace LxAppUtilsLib
{
class IMp4Writer;
}

// Writes frames into an MP4 file as one H.264 stream.
class LXAPPUTILS_EXPORT LxMp4Writer
{
public:
    LxMp4Writer();
    virtual ~LxMp4Writer();
    LxMp4Writer(const LxMp4Writer&) = delete;
    LxMp4Writer& operator=(const LxMp4Writer&) = delete;

    LxResult Open(const LxString& aFileName, LxImage* aImage);
    LxResult WriteFrame(LxImage* aImage, unsigned int* aFileSizeDelta);
    LxResult Close();
    LxResult SetAvgBitrate(unsigned int aValue);
    unsigned int GetAvgBitrate() const;
    bool IsAvailable() const;
    bool IsOpened();
    void GetLastError(LxString& aLastError) const;
    void ResetLastError();

private:
    LxAppUtilsLib::IMp4Writer* mThis;
};
