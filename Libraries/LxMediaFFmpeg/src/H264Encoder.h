#pragma once

#include "FFmpeg.h"

#include <LxMediaFFmpeg/LxMediaBackendAbi.h>

namespace LxMediaFFmpeg
{

// An H.264 encoder fed with BGRa frames: the colour conversion to 4:2:0 and
// the codec context. Used by the MP4 recorder and by the stream encoder.
// One thread at a time.
class H264Encoder
{
public:
    H264Encoder() = default;
    ~H264Encoder();
    H264Encoder(const H264Encoder&) = delete;
    H264Encoder& operator=(const H264Encoder&) = delete;

    // aGlobalHeader: parameter sets go into the container's header (MP4)
    // instead of in front of every key frame (Annex B streams). aNoDelay:
    // every frame's packet comes out as the frame goes in (no look-ahead, no
    // B-frames, slice threads only), whatever the preset and tune.
    // aConversionThreads: the scaler's threads, 0 for one per core.
    int Open(const LxMediaEncoderSettings& aSettings, bool aGlobalHeader, bool aNoDelay, int aConversionThreads,
             const char** aFailedCall);
    // Converts one frame and hands it to the codec with the given time stamp
    // (in the codec's time base).
    int Send(const uint8_t* aBgra, uint32_t aStride, int64_t aTime, const char** aFailedCall);
    // The two halves of Send, for callers that convert on one thread and
    // encode on another: the conversion uses only the scaler, the sending
    // only the codec. NewPicture gives a picture to convert into (null when
    // out of memory), the caller's to free with av_frame_free.
    AVFrame* NewPicture() const;
    int Convert(const uint8_t* aBgra, uint32_t aStride, AVFrame* aPicture, const char** aFailedCall);
    int SendPicture(AVFrame* aPicture, int64_t aTime, const char** aFailedCall);
    // Ends the stream: the codec then gives out what it holds back.
    int SendEnd(const char** aFailedCall);
    // The next packet, AVERROR(EAGAIN) when the codec needs more input,
    // AVERROR_EOF once drained.
    int Receive(AVPacket* aPacket);

    AVCodecContext* GetContext() const { return mContext; }

private:
    AVCodecContext* mContext = nullptr;
    SwsContext* mScaler = nullptr;
    AVFrame* mSource = nullptr;
    AVFrame* mFrame = nullptr;
};

} // namespace LxMediaFFmpeg
