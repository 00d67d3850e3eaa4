#pragma once

#include "Media/IMp4Writer.h"

#include <LxAppUtils/LxMp4Writer.h>
#include <LxMediaFFmpeg/LxMediaBackendAbi.h>
#include <LxSdk/LxBuffer.h>
#include <LxSdk/LxBufferConverter.h>
#include <QxUtils/QxLogger.h>
#include <QxUtils/QxMutex.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace LxAppUtilsLib
{

// The MP4 writer on the FFmpeg media backend: libx264 for the encoding and
// libavformat's MP4 multiplexer for the file.
//
// Each frame goes to the recorder as it comes: a BGRa8 frame as it is, any
// other through the BGRa8 staging buffer. Its time is its reception time
// after the first one; the recorder gives it the gap to the next frame as its
// duration, and the last one the duration of the one before it. With a queue
// (SetQueueDepth), the recorder converts the frame to 4:2:0 on the caller's
// thread and leaves the encoding to its own thread, whose failures come back
// with a later write or the flush at Close.
//
// Open, WriteFrame, Close, GetLastError and ResetLastError may be called from
// any thread (they are serialised by the writer's mutex); IsOpened,
// GetAvgBitrate, SetAvgBitrate, the layout and IsAvailable take no lock. The destructor
// must not run while another thread uses the writer.
class Mp4WriterFFmpeg : public IMp4Writer
{
public:
    // The x264 preset of the recordings: fast enough for full-HD camera
    // rates on a few cores, at a quality close to the slower presets for
    // the bit rates used for recording.
    static constexpr const char* kPreset = "veryfast";
    static constexpr uint32_t kDefaultAvgBitrate = 2000000;
    static constexpr uint32_t kVideoFps = 30;

    Mp4WriterFFmpeg();
    ~Mp4WriterFFmpeg() override;
    Mp4WriterFFmpeg(const Mp4WriterFFmpeg&) = delete;
    Mp4WriterFFmpeg& operator=(const Mp4WriterFFmpeg&) = delete;

    bool IsAvailable() override;
    bool IsOpened() override;
    LxResult Open(const std::string& aFileName, LxImage* aImage) override;
    LxResult WriteFrame(LxImage* aImage, unsigned int* aFileSizeDelta) override;
    LxResult Close() override;
    unsigned int GetAvgBitrate() override;
    LxResult SetAvgBitrate(unsigned int aValue) override;
    void GetLastError(LxString& aLastError) override;
    void ResetLastError() override;
    LxResult SetMp4Layout(LxMp4Layout aLayout) override;
    LxMp4Layout GetMp4Layout() override;
    LxResult SetQueueDepth(unsigned int aDepth) override;
    unsigned int GetQueueDepth() override;

    // Whether this writer's start-up of the backend succeeded.
    bool IsFrameworkStarted() const { return mFrameworkStarted; }

private:
    LxResult Fail(uint32_t aCode, int aLine, const char* aFunction, const std::string& aMessage);
    LxResult OpenLocked(const std::string& aFileName, LxImage* aImage) LX_REQUIRES(mMutex);
    LxResult CloseLocked() LX_REQUIRES(mMutex);
    // GENERIC_ERROR for a frame that could not be written, with the
    // backend's reason as the last error.
    LxResult WriteFailure(int32_t aResult, int aLine, const char* aFunction) LX_REQUIRES(mMutex);
    void ResetStreamState();
    bool IsCompatible(LxBuffer& aStaging, LxImage* aImage);
    // aFileFailed: the file, not the encoder, failed.
    int32_t InitializeSinkWriter(const std::string& aFileName, bool& aFileFailed);
    // Hands one BGRa8 image to the recorder.
    int32_t WriteFrame(const LxImage& aImage, uint64_t aReceptionTime);
    uint32_t GetFileSizeDelta();

    QxUtilsLib::Logger* mLogger = nullptr;
    bool mFrameworkStarted = false;
    // The encoder and file; the writer is open exactly while it is not null.
    std::atomic<LxMediaRecorder*> mWriter{nullptr};
    std::string mFileName;
    std::string mLastError LX_GUARDED_BY(mMutex);
    uint64_t mLastFileSize = 0;
    uint64_t mReceptionOrigin = 0;
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    std::atomic<uint32_t> mAvgBitrate{kDefaultAvgBitrate};
    std::atomic<LxMp4Layout> mLayout{LxMp4LayoutStandard};
    std::atomic<unsigned int> mQueueDepth{LxMp4Writer::kDefaultQueueDepth};
    // A WriteFrame of this file has reported a lost frame (Close then
    // reports no more).
    bool mWriteFailureReported = false;
    LxBufferConverter mConverter{-1};
    // Takes the conversion of a frame of another pixel type.
    LxBuffer mStaging;
    // Describes a caller's image that belongs to no buffer.
    LxBuffer mSourceView;
    // The reception time of the frame written last, when there is one.
    bool mHasFrame = false;
    uint64_t mLastReceptionTime = 0;
    // Serialises Open, WriteFrame and Close, and guards the last-error text,
    // the stream state and the staging buffer.
    QxUtilsLib::Mutex mMutex{nullptr, nullptr};
};

} // namespace LxAppUtilsLib
