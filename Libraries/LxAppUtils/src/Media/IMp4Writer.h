/*
 * Describes one recording as a cycle: Open sets the file and the frame format, WriteFrame adds
 * frames and Close completes the file. Bitrate, layout and queue depth are settings kept beside
 * that cycle.
 */
#pragma once

#include <LxAppUtils/LxAppUtilsEnums.h>
#include <LxSdk/LxImage.h>
#include <LxSdk/LxResult.h>
#include <LxSdk/LxString.h>

#include <string>

namespace LxAppUtilsLib
{

// What LxMp4Writer forwards to: one implementation per media platform.
class IMp4Writer
{
public:
    // Virtual, so that deleting an implementation through this interface runs its own destructor.
    virtual ~IMp4Writer() = default;

    virtual bool IsAvailable() = 0;
    virtual bool IsOpened() = 0;
    virtual LxResult Open(const std::string& aFileName, LxImage* aImage) = 0;
    virtual LxResult WriteFrame(LxImage* aImage, unsigned int* aFileSizeDelta) = 0;
    virtual LxResult Close() = 0;
    virtual unsigned int GetAvgBitrate() = 0;
    virtual LxResult SetAvgBitrate(unsigned int aValue) = 0;
    virtual void GetLastError(LxString& aLastError) = 0;
    virtual void ResetLastError() = 0;
    virtual LxResult SetMp4Layout(LxMp4Layout aLayout) = 0;
    virtual LxMp4Layout GetMp4Layout() = 0;
    virtual LxResult SetQueueDepth(unsigned int aDepth) = 0;
    virtual unsigned int GetQueueDepth() = 0;
};

} // namespace LxAppUtilsLib
