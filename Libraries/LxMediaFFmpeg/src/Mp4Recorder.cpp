#include "Mp4Recorder.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace LxMediaFFmpeg
{

namespace
{

// The multiplexer's output buffer: what it hands to the file in one write.
constexpr int kOutputBufferSize = 256 * 1024;
// A fragment is completed once the frames after the last complete one span
// this long (100-ns units). Two frames wait besides them, each until the next
// one gives its duration (here and in the multiplexer), so that a recording
// killed at any moment loses at most a second of frames at 4 frames a second
// and more, and its last two frames below that.
constexpr int64_t kFragmentSpan = 5000000;
// How a failed write into the file is named.
constexpr const char* kFileWriteCall = "write( file )";

#if defined(_WIN32)
int OpenForWriting(const char* aFileName)
{
    return _open(aFileName, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}
int WriteBytes(int aFile, const uint8_t* aData, unsigned aSize)
{
    return _write(aFile, aData, aSize);
}
int64_t SeekFile(int aFile, int64_t aOffset, int aWhence)
{
    return _lseeki64(aFile, aOffset, aWhence);
}
int64_t FileSize(int aFile)
{
    struct _stat64 lStat = {};
    return _fstat64(aFile, &lStat) == 0 ? lStat.st_size : -1;
}
int SyncFile(int aFile)
{
    return _commit(aFile);
}
int TruncateFile(int aFile, int64_t aSize)
{
    return _chsize_s(aFile, aSize) == 0 ? 0 : -1;
}
int CloseFileHandle(int aFile)
{
    return _close(aFile);
}
#else
int OpenForWriting(const char* aFileName)
{
    return ::open(aFileName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}
int WriteBytes(int aFile, const uint8_t* aData, unsigned aSize)
{
    return static_cast<int>(::write(aFile, aData, aSize));
}
int64_t SeekFile(int aFile, int64_t aOffset, int aWhence)
{
    return ::lseek(aFile, static_cast<off_t>(aOffset), aWhence);
}
int64_t FileSize(int aFile)
{
    struct stat lStat = {};
    return ::fstat(aFile, &lStat) == 0 ? static_cast<int64_t>(lStat.st_size) : -1;
}
int SyncFile(int aFile)
{
    return ::fdatasync(aFile);
}
int TruncateFile(int aFile, int64_t aSize)
{
    return ::ftruncate(aFile, static_cast<off_t>(aSize));
}
int CloseFileHandle(int aFile)
{
    return ::close(aFile);
}
#endif

// The scaler's threads. Without a queue the conversion and the encoding take
// turns, so the conversion has every core (0). With one, the conversion runs
// beside the encoder, whose threads have every core already: it needs only
// to keep pace with it, and on every core its threads, woken for each frame,
// would take them from the encoder's. One thread converts about this many
// pixels in the time the encoder takes for them: the encoder of the
// fragmented layout (slice threads, no look-ahead) takes about twice as long
// for a frame as that of the standard one (frame threads).
constexpr uint64_t kPixelsPerConversionThread = 1250000;
constexpr uint64_t kPixelsPerConversionThreadFragmented = 2500000;

int ConversionThreads(const LxMediaEncoderSettings& aSettings)
{
    if (aSettings.mQueueDepth == 0)
    {
        return 0;
    }
    const uint64_t lPixels = uint64_t{aSettings.mWidth} * aSettings.mHeight;
    const uint64_t lPerThread = aSettings.mMp4Layout == LX_MEDIA_MP4_LAYOUT_FRAGMENTED
                                    ? kPixelsPerConversionThreadFragmented
                                    : kPixelsPerConversionThread;
    const uint64_t lThreads = (lPixels + lPerThread - 1) / lPerThread;
    const uint64_t lCores = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<int>(std::clamp<uint64_t>(lThreads, 1, lCores));
}

} // namespace

Mp4Recorder::~Mp4Recorder()
{
    StopEncodingThread();
    for (AVFrame*& lPicture : mPictures)
    {
        av_frame_free(&lPicture);
    }
    CloseFile();
    av_packet_free(&mHeld);
    av_packet_free(&mPacket);
    avformat_free_context(mFormat);
}

int Mp4Recorder::WriteToFile(void* aOpaque, uint8_t* aData, int aSize)
{
    auto* lThis = static_cast<Mp4Recorder*>(aOpaque);
    if (lThis->mFileError < 0)
    {
        return lThis->mFileError;
    }
    for (int lDone = 0; lDone < aSize;)
    {
        const int lWritten = WriteBytes(lThis->mFile, aData + lDone, static_cast<unsigned>(aSize - lDone));
        if (lWritten < 0 && errno == EINTR)
        {
            continue;
        }
        if (lWritten <= 0)
        {
            lThis->mFileError = lWritten < 0 ? AVERROR(errno) : AVERROR(EIO);
            if (lThis->mFragmented)
            {
                // What follows the last complete fragment is cut off, so
                // that the file ends where its readable part ends.
                TruncateFile(lThis->mFile, lThis->mDurableSize);
            }
            return lThis->mFileError;
        }
        lDone += lWritten;
    }
    return aSize;
}

int64_t Mp4Recorder::SeekInFile(void* aOpaque, int64_t aOffset, int aWhence)
{
    auto* lThis = static_cast<Mp4Recorder*>(aOpaque);
    if (lThis->mFileError < 0)
    {
        return lThis->mFileError;
    }
    if (aWhence == AVSEEK_SIZE)
    {
        const int64_t lSize = FileSize(lThis->mFile);
        return lSize < 0 ? AVERROR(errno) : lSize;
    }
    const int64_t lPosition = SeekFile(lThis->mFile, aOffset, aWhence & ~AVSEEK_FORCE);
    if (lPosition < 0)
    {
        lThis->mFileError = AVERROR(errno);
        return lThis->mFileError;
    }
    return lPosition;
}

const char* Mp4Recorder::FileCallOr(const char* aCall) const
{
    return mFileError < 0 ? kFileWriteCall : aCall;
}

void Mp4Recorder::CloseFile()
{
    if (mFormat != nullptr && mFormat->pb != nullptr)
    {
        av_freep(&mFormat->pb->buffer);
        avio_context_free(&mFormat->pb);
    }
    if (mFile >= 0)
    {
        CloseFileHandle(mFile);
        mFile = -1;
    }
}

int Mp4Recorder::Open(const char* aFileName, const LxMediaEncoderSettings& aSettings, const char** aFailedCall)
{
    int lResult = avformat_alloc_output_context2(&mFormat, nullptr, "mp4", nullptr);
    if (lResult < 0 || mFormat == nullptr)
    {
        *aFailedCall = "avformat_alloc_output_context2( &mFormat, nullptr, \"mp4\", nullptr )";
        return lResult < 0 ? lResult : AVERROR_MUXER_NOT_FOUND;
    }
    mFragmented = aSettings.mMp4Layout == LX_MEDIA_MP4_LAYOUT_FRAGMENTED;
    if (!mFragmented && aSettings.mMp4Layout != LX_MEDIA_MP4_LAYOUT_STANDARD)
    {
        *aFailedCall = "Mp4Recorder::Open( MP4 layout: standard or fragmented )";
        return AVERROR(EINVAL);
    }

    // A fragmented file is as good as its last complete fragment: the
    // encoder must not hold frames back on top of the fragment being built.
    if ((lResult = mEncoder.Open(aSettings, true, mFragmented, ConversionThreads(aSettings), aFailedCall)) < 0)
    {
        return lResult;
    }
    if (aSettings.mQueueDepth > LX_MEDIA_RECORDER_MAX_QUEUE_DEPTH)
    {
        *aFailedCall = "Mp4Recorder::Open( queue depth: 0 to LX_MEDIA_RECORDER_MAX_QUEUE_DEPTH )";
        return AVERROR(EINVAL);
    }
    // Without a queue, one picture takes each frame's conversion.
    for (uint32_t lIndex = 0; lIndex < std::max<uint32_t>(aSettings.mQueueDepth, 1); ++lIndex)
    {
        AVFrame* lPicture = mEncoder.NewPicture();
        if (lPicture == nullptr)
        {
            *aFailedCall = "H264Encoder::NewPicture()";
            return AVERROR(ENOMEM);
        }
        mPictures.push_back(lPicture);
    }
    mFree = mPictures;
    mStream = avformat_new_stream(mFormat, nullptr);
    if (mStream == nullptr)
    {
        *aFailedCall = "avformat_new_stream( mFormat, nullptr )";
        return AVERROR(ENOMEM);
    }
    if ((lResult = avcodec_parameters_from_context(mStream->codecpar, mEncoder.GetContext())) < 0)
    {
        *aFailedCall = "avcodec_parameters_from_context( mStream->codecpar, mEncoder.GetContext() )";
        return lResult;
    }
    mStream->time_base = kTimeBase;
    mStream->avg_frame_rate = mEncoder.GetContext()->framerate;
    mStream->sample_aspect_ratio = mEncoder.GetContext()->sample_aspect_ratio;
    mPacket = av_packet_alloc();
    mHeld = av_packet_alloc();
    if (mPacket == nullptr || mHeld == nullptr)
    {
        *aFailedCall = "av_packet_alloc()";
        return AVERROR(ENOMEM);
    }
    uint8_t* lBuffer = static_cast<uint8_t*>(av_malloc(kOutputBufferSize));
    if (lBuffer == nullptr)
    {
        *aFailedCall = "av_malloc( kOutputBufferSize )";
        return AVERROR(ENOMEM);
    }
    mFormat->pb = avio_alloc_context(lBuffer, kOutputBufferSize, 1, this, nullptr, WriteToFile, SeekInFile);
    if (mFormat->pb == nullptr)
    {
        av_free(lBuffer);
        *aFailedCall = "avio_alloc_context( lBuffer, kOutputBufferSize, 1, this, nullptr, WriteToFile, SeekInFile )";
        return AVERROR(ENOMEM);
    }
    mFormat->flags |= AVFMT_FLAG_CUSTOM_IO;

    // The file is created last, once everything else is set up, so that a
    // set-up that fails leaves any file of that name untouched. The name is
    // always a local file: nothing in it can make the backend open a
    // connection or write to a descriptor instead.
    mFile = OpenForWriting(aFileName);
    if (mFile < 0)
    {
        *aFailedCall = "open( aFileName, O_WRONLY | O_CREAT | O_TRUNC )";
        return AVERROR(errno);
    }
    // The movie's own durations (header, track, edit list) are in the unit
    // of the samples, so that they agree exactly; they take 64 bits where 32
    // would overflow.
    AVDictionary* lOptions = nullptr;
    av_dict_set(&lOptions, "movie_timescale", "10000000", 0);
    if (mFragmented)
    {
        // Fragments at key frames, and in between by time (see Write).
        av_dict_set(&lOptions, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
    }
    lResult = avformat_write_header(mFormat, &lOptions);
    av_dict_free(&lOptions);
    if (lResult < 0)
    {
        *aFailedCall = FileCallOr("avformat_write_header( mFormat, &lOptions )");
        return lResult;
    }
    mHeaderWritten = true;
    if ((lResult = FlushOutput(aFailedCall)) < 0)
    {
        return lResult;
    }
    if (aSettings.mQueueDepth > 0)
    {
        mEncodingThread = std::thread([this] { RunEncodingThread(); });
    }
    return 0;
}

int Mp4Recorder::Write(const uint8_t* aBgra, uint32_t aStride, int64_t aTime, int64_t aDuration,
                       const char** aFailedCall)
{
    // The file needs strictly increasing times; a frame that would not come
    // after the previous one is moved one unit (100 ns) behind it.
    int64_t lTime = aTime;
    if (mHasFrame && lTime <= mLastTime)
    {
        lTime = mLastTime + 1;
    }
    if (!mEncodingThread.joinable())
    {
        if (mFileError < 0)
        {
            *aFailedCall = kFileWriteCall;
            return mFileError;
        }
        const int lResult = mEncoder.Convert(aBgra, aStride, mPictures[0], aFailedCall);
        if (lResult < 0)
        {
            return lResult;
        }
        mHasFrame = true;
        mLastTime = lTime;
        return Encode(mPictures[0], lTime, aDuration, aFailedCall);
    }

    AVFrame* lPicture = nullptr;
    {
        std::unique_lock<std::mutex> lLock(mQueueMutex);
        mQueueChanged.wait(lLock, [this] { return !mFree.empty(); });
        lPicture = mFree.back();
        mFree.pop_back();
    }
    // The conversion runs while the encoding thread encodes the frames
    // before this one.
    const int lConverted = mEncoder.Convert(aBgra, aStride, lPicture, aFailedCall);
    int lFailure = 0;
    bool lCompletesFragment = false;
    {
        std::lock_guard<std::mutex> lLock(mQueueMutex);
        if (lConverted < 0)
        {
            mFree.push_back(lPicture);
        }
        else
        {
            mQueued.push_back(Queued{lPicture, lTime, aDuration});
            if (!mHasFrame)
            {
                mQueuedFragmentEnd = lTime;
            }
            // The fragment known to be complete may lag behind the one the
            // encoding thread has completed, so this may wait more often
            // than needed, never less.
            lCompletesFragment = mFragmented && lTime - mQueuedFragmentEnd >= kFragmentSpan;
        }
        lFailure = TakeQueueFailure(aFailedCall);
    }
    mQueueChanged.notify_all();
    if (lConverted < 0)
    {
        return lConverted;
    }
    mHasFrame = true;
    mLastTime = lTime;
    if (lCompletesFragment)
    {
        // A fragment is on the disk when the call that completes it returns,
        // as without a queue: a recording killed after it loses no more.
        const char* lFailedCall = nullptr;
        const int lFlushed = Flush(&lFailedCall);
        if (lFailure >= 0 && lFlushed < 0)
        {
            *aFailedCall = lFailedCall;
            lFailure = lFlushed;
        }
    }
    return lFailure;
}

int Mp4Recorder::Flush(const char** aFailedCall)
{
    std::unique_lock<std::mutex> lLock(mQueueMutex);
    mQueueChanged.wait(lLock, [this] { return mQueued.empty() && !mEncoding; });
    return TakeQueueFailure(aFailedCall);
}

int Mp4Recorder::TakeQueueFailure(const char** aFailedCall)
{
    const int lFailure = mQueueFailure;
    if (lFailure < 0)
    {
        *aFailedCall = mQueueFailedCall;
        mQueueFailure = 0;
    }
    return lFailure;
}

void Mp4Recorder::RunEncodingThread()
{
    std::unique_lock<std::mutex> lLock(mQueueMutex);
    for (;;)
    {
        mQueueChanged.wait(lLock, [this] { return !mQueued.empty() || mStopping; });
        if (mQueued.empty())
        {
            return;
        }
        const Queued lFrame = mQueued.front();
        mQueued.pop_front();
        mEncoding = true;
        lLock.unlock();
        const char* lFailedCall = nullptr;
        const int lResult = Encode(lFrame.mPicture, lFrame.mTime, lFrame.mDuration, &lFailedCall);
        lLock.lock();
        // The first failure waits for the caller; the frames after it are
        // still tried, as they would be without a queue.
        if (lResult < 0 && mQueueFailure >= 0)
        {
            mQueueFailure = lResult;
            mQueueFailedCall = lFailedCall;
        }
        mEncoding = false;
        mQueuedFragmentEnd = mFragmentEnd;
        mFree.push_back(lFrame.mPicture);
        mQueueChanged.notify_all();
    }
}

void Mp4Recorder::StopEncodingThread()
{
    if (!mEncodingThread.joinable())
    {
        return;
    }
    {
        std::lock_guard<std::mutex> lLock(mQueueMutex);
        mStopping = true;
    }
    mQueueChanged.notify_all();
    // The thread encodes what is queued before it ends.
    mEncodingThread.join();
}

int Mp4Recorder::Encode(AVFrame* aPicture, int64_t aTime, int64_t aDuration, const char** aFailedCall)
{
    if (mFileError < 0)
    {
        *aFailedCall = kFileWriteCall;
        return mFileError;
    }
    const int lResult = mEncoder.SendPicture(aPicture, aTime, aFailedCall);
    if (lResult < 0)
    {
        return lResult;
    }
    if (!mHasEncoded)
    {
        mFragmentEnd = aTime;
    }
    mHasEncoded = true;
    mDurations[aTime] = aDuration < 0 ? 0 : aDuration;
    const int lWritten = WritePackets(aFailedCall);
    if (lWritten < 0 || !mFragmented || aTime - mFragmentEnd < kFragmentSpan)
    {
        return lWritten;
    }
    // The frames written so far, but the last, become a complete fragment on
    // the disk: the multiplexer keeps the last sample for the next fragment.
    if (av_write_frame(mFormat, nullptr) < 0)
    {
        *aFailedCall = FileCallOr("av_write_frame( mFormat, nullptr )");
        return mFileError < 0 ? mFileError : AVERROR(EIO);
    }
    mFragmentEnd = mBeforeWrittenTime;
    return FlushOutput(aFailedCall);
}

int Mp4Recorder::WriteHeld(const char** aFailedCall)
{
    mHasHeld = false;
    mBeforeWrittenTime = mWrittenTime;
    mWrittenTime = mHeldTime;
    const int lResult = av_write_frame(mFormat, mHeld);
    av_packet_unref(mHeld);
    if (lResult < 0)
    {
        *aFailedCall = FileCallOr("av_write_frame( mFormat, mPacket )");
        return lResult;
    }
    return 0;
}

int Mp4Recorder::WritePackets(const char** aFailedCall)
{
    for (;;)
    {
        int lResult = mEncoder.Receive(mPacket);
        if (lResult == AVERROR(EAGAIN) || lResult == AVERROR_EOF)
        {
            // What the multiplexer wrote goes to the file at once, so that
            // the file's size follows the recording and a failed write is
            // reported with the frame that made it.
            return FlushOutput(aFailedCall);
        }
        if (lResult < 0)
        {
            *aFailedCall = "avcodec_receive_packet( mContext, mPacket )";
            return lResult;
        }
        const int64_t lPacketTime = mPacket->pts;
        const auto lDuration = mDurations.find(mPacket->pts);
        if (lDuration != mDurations.end())
        {
            mPacket->duration = lDuration->second;
            mDurations.erase(lDuration);
        }
        av_packet_rescale_ts(mPacket, mEncoder.GetContext()->time_base, mStream->time_base);
        mPacket->stream_index = mStream->index;
        if (mHasHeld)
        {
            // The frames are shown in the order they are coded, so the held
            // frame lasts until this one starts.
            mHeld->duration = mPacket->dts - mHeld->dts;
            if ((lResult = WriteHeld(aFailedCall)) < 0)
            {
                av_packet_unref(mPacket);
                return lResult;
            }
        }
        av_packet_move_ref(mHeld, mPacket);
        mHeldTime = lPacketTime;
        mHasHeld = true;
    }
}

int Mp4Recorder::FlushOutput(const char** aFailedCall)
{
    avio_flush(mFormat->pb);
    if (mFileError < 0 || mFormat->pb->error < 0)
    {
        const int lError = mFileError < 0 ? mFileError : mFormat->pb->error;
        mFileError = lError;
        *aFailedCall = kFileWriteCall;
        return lError;
    }
    const int64_t lSize = avio_tell(mFormat->pb);
    if (mFragmented && lSize > mDurableSize)
    {
        if (SyncFile(mFile) != 0)
        {
            mFileError = AVERROR(errno);
            *aFailedCall = "fdatasync( file )";
            return mFileError;
        }
        mDurableSize = lSize;
    }
    return 0;
}

int Mp4Recorder::Finish(const char** aFailedCall)
{
    if (!mHeaderWritten)
    {
        *aFailedCall = "Mp4Recorder::Finish on a recorder that was not opened";
        CloseFile();
        return AVERROR(EINVAL);
    }
    mHeaderWritten = false;
    // Every queued frame is encoded first; from here on this thread alone
    // uses the encoder and the file.
    StopEncodingThread();
    const char* lQueueFailedCall = nullptr;
    const int lQueueFailure = TakeQueueFailure(&lQueueFailedCall);
    int lResult = mFileError;
    if (lResult < 0)
    {
        // The file failed earlier; what it holds stays as it is.
        *aFailedCall = kFileWriteCall;
        CloseFile();
        return lResult;
    }
    lResult = mEncoder.SendEnd(aFailedCall);
    if (lResult >= 0)
    {
        lResult = WritePackets(aFailedCall);
    }
    if (lResult >= 0 && mHasHeld)
    {
        // The last frame keeps the duration it was given.
        lResult = WriteHeld(aFailedCall);
    }
    if (lResult >= 0)
    {
        lResult = av_write_trailer(mFormat);
        if (lResult < 0)
        {
            *aFailedCall = FileCallOr("av_write_trailer( mFormat )");
        }
    }
    if (lResult >= 0)
    {
        lResult = FlushOutput(aFailedCall);
    }
    CloseFile();
    if (lResult >= 0 && lQueueFailure < 0)
    {
        // A queued frame failed and nobody was told yet.
        *aFailedCall = lQueueFailedCall;
        return lQueueFailure;
    }
    return lResult;
}

} // namespace LxMediaFFmpeg
