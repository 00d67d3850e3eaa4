#pragma once

#include "FFmpeg.h"

#include <LxMediaFFmpeg/LxMediaBackendAbi.h>

namespace LxMediaFFmpeg
{

// libavcodec's H.264 decoder with the conversion of its pictures to YUYV.
// It looks one picture ahead, so that it can tell whether more output waits
// behind the current one. One thread at a time.
class H264Decoder
{
public:
    H264Decoder() = default;
    ~H264Decoder();
    H264Decoder(const H264Decoder&) = delete;
    H264Decoder& operator=(const H264Decoder&) = delete;

    int Open(uint32_t aCodedWidth, uint32_t aCodedHeight, bool aLowLatency, const char** aFailedCall);
    int Send(const uint8_t* aData, uint32_t aSize, int64_t aTime, int64_t aDuration);
    int Receive(LxMediaPictureInfo* aInfo);
    int MapPicture(uint32_t aLeft, uint32_t aTop, uint32_t aWidth, uint32_t aHeight, LxMediaPicture* aPicture);
    int Flush();

private:
    AVCodecContext* mContext = nullptr;
    AVPacket* mPacket = nullptr;
    AVFrame* mCurrent = nullptr;
    AVFrame* mNext = nullptr;
    bool mHasCurrent = false;
    bool mHasNext = false;
    SwsContext* mScaler = nullptr;
    uint8_t* mPicture = nullptr;
    unsigned int mPictureSize = 0;
};

} // namespace LxMediaFFmpeg
