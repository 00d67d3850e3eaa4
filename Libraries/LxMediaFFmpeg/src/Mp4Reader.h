#pragma once

#include "FFmpeg.h"

#include <LxMediaFFmpeg/LxMediaBackendAbi.h>

namespace LxMediaFFmpeg
{

// The H.264 stream of an MP4 file, one access unit at a time, in Annex B form
// with the parameter sets before each key frame (libavformat's demultiplexer
// and the h264_mp4toannexb filter), so that each access unit a decoder gets
// from a key frame on is complete. One thread at a time.
class Mp4Reader
{
public:
    Mp4Reader() = default;
    ~Mp4Reader();
    Mp4Reader(const Mp4Reader&) = delete;
    Mp4Reader& operator=(const Mp4Reader&) = delete;

    // AVERROR_DECODER_NOT_FOUND when the file has no H.264 video stream.
    int Open(const char* aFileName, const char** aFailedCall);
    // The next access unit, valid until the next call; its presentation time
    // and duration in 100-ns units. AVERROR_EOF after the last one.
    int Read(LxMediaPacket* aPacket, int64_t* aTime, int64_t* aDuration, const char** aFailedCall);

private:
    AVFormatContext* mFormat = nullptr;
    AVBSFContext* mFilter = nullptr;
    AVPacket* mInput = nullptr;
    AVPacket* mOutput = nullptr;
    int mStream = -1;
    AVRational mTimeBase = {1, 1};
    bool mEnded = false; // the file is read to its end; the filter drains
};

} // namespace LxMediaFFmpeg
