#pragma once

#include "FFmpeg.h"
#include "H264Encoder.h"

#include <LxMediaFFmpeg/LxMediaBackendAbi.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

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
// full disk, say) is reported, and a fragmented file is then cut back to its
// last complete fragment.
//
// With a queue (settings' mQueueDepth above 0), Write converts the frame to
// 4:2:0 on the caller's thread (on a few scaler threads, see
// ConversionThreads) and hands it to the recorder's encoding thread, which encodes it and writes it to the file while the caller goes
// on with the next frame; at most mQueueDepth converted frames wait for it,
// and Write waits for a free one. A frame that fails on that thread is
// reported by the next Write or by Flush. A Write whose frame completes a
// fragment waits for it to be on the disk. Without a queue, Write encodes and
// writes on the caller's thread and reports the frame's own failure. One
// caller thread at a time.
class Mp4Recorder
{
public:
    Mp4Recorder() = default;
    ~Mp4Recorder();
    Mp4Recorder(const Mp4Recorder&) = delete;
    Mp4Recorder& operator=(const Mp4Recorder&) = delete;

    int Open(const char* aFileName, const LxMediaEncoderSettings& aSettings, const char** aFailedCall);
    int Write(const uint8_t* aBgra, uint32_t aStride, int64_t aTime, int64_t aDuration, const char** aFailedCall);
    // Waits until every frame handed to Write is in the file (or failed);
    // the first failure since the last one reported, or 0.
    int Flush(const char** aFailedCall);
    int Finish(const char** aFailedCall);

private:
    // A frame converted and waiting for the encoder.
    struct Queued
    {
        AVFrame* mPicture;
        int64_t mTime;
        int64_t mDuration;
    };

    // Encodes one converted frame and writes what comes out (the encoding
    // thread's work, or Write's without a queue).
    int Encode(AVFrame* aPicture, int64_t aTime, int64_t aDuration, const char** aFailedCall);
    void RunEncodingThread();
    void StopEncodingThread();
    // The failure the encoding thread noted, handed out once.
    int TakeQueueFailure(const char** aFailedCall);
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
    bool mHasEncoded = false;
    // The time of the last frame handed to Write, on the caller's side.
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

    // The queue. Everything above from mEncoder to here belongs to the
    // encoding thread while it runs (Write's conversion uses only the
    // encoder's scaler), and to the caller's thread otherwise.
    std::vector<AVFrame*> mPictures; // every picture of the queue, owned
    std::thread mEncodingThread;
    // Guards the rest of the queue: the free and queued pictures, the
    // thread's state and its failure.
    std::mutex mQueueMutex;
    std::condition_variable mQueueChanged;
    std::vector<AVFrame*> mFree;
    std::deque<Queued> mQueued;
    bool mEncoding = false; // the thread is on a frame taken from mQueued
    bool mStopping = false;
    // Where the last complete fragment ends, as the encoding thread last
    // told it (fragmented layout).
    int64_t mQueuedFragmentEnd = 0;
    int mQueueFailure = 0;
    const char* mQueueFailedCall = nullptr;
};

} // namespace LxMediaFFmpeg
