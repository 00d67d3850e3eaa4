#include "Mp4Recorder.h"

#include <cerrno>
#include <string>

namespace LxMediaFFmpeg
{

Mp4Recorder::~Mp4Recorder()
{
    CloseFile();
    av_packet_free(&mPacket);
    avformat_free_context(mFormat);
}

void Mp4Recorder::CloseFile()
{
    if (mFormat != nullptr && mFormat->pb != nullptr)
    {
        avio_closep(&mFormat->pb);
    }
}

int Mp4Recorder::Open(const char* aFileName, const LxMediaEncoderSettings& aSettings, const char** aFailedCall)
{
    int lResult = avformat_alloc_output_context2(&mFormat, nullptr, "mp4", aFileName);
    if (lResult < 0 || mFormat == nullptr)
    {
        *aFailedCall = "avformat_alloc_output_context2( &mFormat, nullptr, \"mp4\", aFileName )";
        return lResult < 0 ? lResult : AVERROR_MUXER_NOT_FOUND;
    }
    if ((lResult = mEncoder.Open(aSettings, true, aFailedCall)) < 0)
    {
        return lResult;
    }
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
    if (mPacket == nullptr)
    {
        *aFailedCall = "av_packet_alloc()";
        return AVERROR(ENOMEM);
    }
    // The file is created last, once everything else is set up, so that a
    // set-up that fails leaves any file of that name untouched. Always a
    // local file: a name such as "tcp://..." or "pipe:1" must not
    // make FFmpeg open a connection or write to a descriptor instead.
    const std::string lUrl = std::string("file:") + aFileName;
    if ((lResult = avio_open(&mFormat->pb, lUrl.c_str(), AVIO_FLAG_WRITE)) < 0)
    {
        *aFailedCall = "avio_open( &mFormat->pb, lUrl, AVIO_FLAG_WRITE )";
        return lResult;
    }
    if ((lResult = avformat_write_header(mFormat, nullptr)) < 0)
    {
        *aFailedCall = "avformat_write_header( mFormat, nullptr )";
        return lResult;
    }
    mHeaderWritten = true;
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
    const int lResult = mEncoder.Send(aBgra, aStride, lTime, aFailedCall);
    if (lResult < 0)
    {
        return lResult;
    }
    mHasFrame = true;
    mLastTime = lTime;
    mDurations[lTime] = aDuration < 0 ? 0 : aDuration;
    return WritePackets(aFailedCall);
}

int Mp4Recorder::WritePackets(const char** aFailedCall)
{
    for (bool lWritten = false;; lWritten = true)
    {
        int lResult = mEncoder.Receive(mPacket);
        if (lResult == AVERROR(EAGAIN) || lResult == AVERROR_EOF)
        {
            // Hand what was written to the file at once, so that its size on
            // disk (what the writer reports as the file's growth) follows the
            // recording instead of the I/O buffer.
            if (lWritten)
            {
                avio_flush(mFormat->pb);
            }
            return 0;
        }
        if (lResult < 0)
        {
            *aFailedCall = "avcodec_receive_packet( mContext, mPacket )";
            return lResult;
        }
        const auto lDuration = mDurations.find(mPacket->pts);
        if (lDuration != mDurations.end())
        {
            mPacket->duration = lDuration->second;
            mDurations.erase(lDuration);
        }
        av_packet_rescale_ts(mPacket, mEncoder.GetContext()->time_base, mStream->time_base);
        mPacket->stream_index = mStream->index;
        lResult = av_write_frame(mFormat, mPacket);
        av_packet_unref(mPacket);
        if (lResult < 0)
        {
            *aFailedCall = "av_write_frame( mFormat, mPacket )";
            return lResult;
        }
    }
}

int Mp4Recorder::Finish(const char** aFailedCall)
{
    if (!mHeaderWritten)
    {
        *aFailedCall = "Mp4Recorder::Finish on a recorder that was not opened";
        CloseFile();
        return AVERROR(EINVAL);
    }
    int lResult = mEncoder.SendEnd(aFailedCall);
    if (lResult >= 0)
    {
        lResult = WritePackets(aFailedCall);
    }
    const int lTrailer = av_write_trailer(mFormat);
    if (lTrailer < 0 && lResult >= 0)
    {
        *aFailedCall = "av_write_trailer( mFormat )";
        lResult = lTrailer;
    }
    mHeaderWritten = false;
    const int lClose = mFormat != nullptr && mFormat->pb != nullptr ? avio_closep(&mFormat->pb) : 0;
    if (lClose < 0 && lResult >= 0)
    {
        *aFailedCall = "avio_closep( &mFormat->pb )";
        lResult = lClose;
    }
    return lResult;
}

} // namespace LxMediaFFmpeg
