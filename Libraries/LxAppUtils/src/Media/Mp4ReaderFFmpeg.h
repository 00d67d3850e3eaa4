#pragma once

#include <LxMediaFFmpeg/LxMediaBackendAbi.h>
#include <LxSdk/LxResult.h>
#include <QxUtils/QxLogger.h>

#include <string>

class LxBuffer;

namespace LxAppUtilsLib
{

// The worker behind LxMp4Reader: the media backend's reader. One thread at a
// time.
class Mp4ReaderFFmpeg
{
public:
    Mp4ReaderFFmpeg();
    ~Mp4ReaderFFmpeg();
    Mp4ReaderFFmpeg(const Mp4ReaderFFmpeg&) = delete;
    Mp4ReaderFFmpeg& operator=(const Mp4ReaderFFmpeg&) = delete;

    LxResult Open(const std::string& aFileName);
    LxResult Read(LxBuffer& aBuffer);
    void Close();
    bool IsOpened() const { return mReader != nullptr; }

private:
    // Logs a failure and builds its result with the file's name.
    LxResult Fail(uint32_t aCode, int aLine, const char* aFunction, const std::string& aMessage);

    QxUtilsLib::Logger* mLogger = nullptr;
    LxMediaReader* mReader = nullptr;
    std::string mFileName;
};

} // namespace LxAppUtilsLib
