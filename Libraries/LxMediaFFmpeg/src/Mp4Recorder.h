#pragma once

#include "FFmpeg.h"
#include "H264Encoder.h"

#include <LxMediaFFmpeg/LxMediaBackendAbi.h>

#include <map>

namespace LxMediaFFmpeg
{

// An H.264 encoder writing into an MP4 file whose time scale is the 100-ns
// unit of the frames' times, so that every written duration is kept exactly.
// One thread at a time.
class Mp4Recorder
{
public:
    Mp4Recorder() = default;
    ~Mp4Recorder();
    Mp4Recorder(const Mp4Recorder&) = delete;
    Mp4Recorder& operator=(const Mp4Recorder&) = delete;

    int Open(const char* aFileName, const LxMediaEncoderSettings& aSettings, const char** aFailedCall);
    int Write(const uint8_t* aBgra, uint32_t aStride, int64_t aTime, int64_t aDuration, const char** aFailedCall);
    int Finish(const char** aFailedCall);

private:
    // Writes every packet the encoder has ready.
    int WritePackets(const char** aFailedCall);
    void CloseFile();

    H264Encoder mEncoder;
    AVFormatContext* mFormat = nullptr;
    AVStream* mStream = nullptr;
    AVPacket* mPacket = nullptr;
    // Duration of each frame the encoder still holds, by its time stamp.
    std::map<int64_t, int64_t> mDurations;
    int64_t mLastTime = 0;
    bool mHasFrame = false;
    bool mHeaderWritten = false;
};

} // namespace LxMediaFFmpeg
