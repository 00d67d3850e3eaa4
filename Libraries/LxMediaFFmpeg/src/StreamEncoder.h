#pragma once

#include "FFmpeg.h"
#include "H264Encoder.h"

#include <LxMediaFFmpeg/LxMediaBackendAbi.h>

namespace LxMediaFFmpeg
{

// An H.264 encoder that gives out each frame's access unit in Annex B form,
// with the parameter sets in front of every key frame, so that a receiver
// can join the stream at any key frame. One thread at a time.
class StreamEncoder
{
public:
    StreamEncoder() = default;
    ~StreamEncoder();
    StreamEncoder(const StreamEncoder&) = delete;
    StreamEncoder& operator=(const StreamEncoder&) = delete;

    int Open(const LxMediaEncoderSettings& aSettings, const char** aFailedCall);
    int Encode(const uint8_t* aBgra, uint32_t aStride, LxMediaPacket* aPacket, const char** aFailedCall);

private:
    H264Encoder mEncoder;
    AVPacket* mPacket = nullptr;
    int64_t mFrameCount = 0;
};

} // namespace LxMediaFFmpeg
