#pragma once

#include "FFmpeg.h"

#include <LxMediaFFmpeg/LxMediaBackendAbi.h>

#include <deque>

namespace LxMediaFFmpeg
{

// libavcodec's H.264 decoder: its pictures as they are (4:2:0 planes) or
// converted to YUYV.
// Pictures that the caller has not collected yet wait in a queue, so that
// access units fed one after the other are never refused; the queue also
// tells whether more output waits behind the current picture. One thread at
// a time.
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
    int GetPlanes(LxMediaPlanes* aPlanes);
    int Flush();

private:
    AVCodecContext* mContext = nullptr;
    AVPacket* mPacket = nullptr;
    // Pull the decoder's next picture into the queue; false when it has none.
    bool PullPicture();

    // At most this many pictures wait; beyond it the oldest is dropped, so
    // a caller that never collects cannot make the decoder grow without end.
    static constexpr size_t kMaxWaiting = 16;

    AVFrame* mCurrent = nullptr;
    bool mHasCurrent = false;
    std::deque<AVFrame*> mWaiting;
    SwsContext* mScaler = nullptr;
    uint8_t* mPicture = nullptr;
    unsigned int mPictureSize = 0;
};

} // namespace LxMediaFFmpeg
