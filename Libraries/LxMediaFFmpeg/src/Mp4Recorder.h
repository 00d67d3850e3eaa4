#pragma once

#include "FFmpeg.h"
#include "H264Encoder.h"

#include <LxMediaFFmpeg/LxMediaBackendAbi.h>

#include <map>

namespace LxMediaFFmpeg
{

// An H.264 encoder writing into an MP4 file whose time scale is the 100-ns
// unit of the frames' times, so that every written duration is kept exactly.
//
// Two layouts: the standard one (the sample index at the end of the file,
// written by Finish) and the fragmented one (an empty index up front, then
// one self-contained fragment per key frame or per second of frames,
// whichever comes first). A fragmented file is readable up to its last
// complete fragment whatever happens to the process; each fragment is on the
// disk before the next one is started.
//
// The recorder does its own file output, so that the first failed write (a
// full disk, say) is reported by the call that made it, and a fragmented file
// is then cut back to its last complete fragment. One thread at a time.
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
    // Hands every packet the encoder has ready to the multiplexer, then the
    // written bytes to the file.
    int WritePackets(const char** aFailedCall);
    // Writes the packet held back, whose duration is now known.
    int WriteHeld(const char** aFailedCall);
    // Passes the multiplexer's output to the file; a fragmented file is
    // then synchronised to the disk when a fragment was completed.
    int FlushOutput(const char** aFailedCall);
    void CloseFile();
    // aCall, or the file's write when that is what failed inside it.
    const char* FileCallOr(const char* aCall) const;

    static int WriteToFile(void* aOpaque, uint8_t* aData, int aSize);
    static int64_t SeekInFile(void* aOpaque, int64_t aOffset, int aWhence);

    H264Encoder mEncoder;
    AVFormatContext* mFormat = nullptr;
    AVStream* mStream = nullptr;
    AVPacket* mPacket = nullptr;
    // The latest encoded packet: it is written when the next one comes, with
    // the gap to it as its duration, so that the durations in the file agree
    // with its sample times.
    AVPacket* mHeld = nullptr;
    bool mHasHeld = false;
    int64_t mHeldTime = 0;    // the held packet's frame time (100-ns units)
    int64_t mWrittenTime = 0; // that of the last packet given to the multiplexer
    int64_t mBeforeWrittenTime = 0; // and of the one before it
    // Where the last complete fragment ends (fragmented layout).
    int64_t mFragmentEnd = 0;
    // Duration of each frame the encoder still holds, by its time stamp.
    std::map<int64_t, int64_t> mDurations;
    int64_t mLastTime = 0;
    bool mHasFrame = false;
    bool mHeaderWritten = false;
    bool mFragmented = false;

    int mFile = -1;
    // The first failed write or seek; the file takes nothing after it.
    int mFileError = 0;
    // Bytes of the file known to be on the disk, ending with a complete
    // fragment (fragmented layout).
    int64_t mDurableSize = 0;
};

} // namespace LxMediaFFmpeg
