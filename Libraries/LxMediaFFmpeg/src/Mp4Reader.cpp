/*
 * Reads the H.264 video of a media file and hands it out as Annex B access units. Open finds the
 * stream and sets up the bitstream filter; Read then moves packets from the demultiplexer through
 * the filter until one comes out. mInput carries packets into the filter, and mOutput holds the
 * unit last given to the caller. Open has to succeed before Read.
 */
#include "Mp4Reader.h"

namespace LxMediaFFmpeg
{

// Open and Read return FFmpeg's codes untranslated, so the interface's own constants must have the
// same values. A mismatch stops the build.
static_assert(LX_MEDIA_ERROR_EOF == AVERROR_EOF);
static_assert(LX_MEDIA_ERROR_DECODER_NOT_FOUND == AVERROR_DECODER_NOT_FOUND);
static_assert(LX_MEDIA_ERROR_NO_MEMORY == AVERROR(ENOMEM));

Mp4Reader::~Mp4Reader()
{
    // Members that a failed Open never reached are still null, which these calls accept.
    av_packet_free(&mOutput);
    av_packet_free(&mInput);
    av_bsf_free(&mFilter);
    avformat_close_input(&mFormat);
}

int Mp4Reader::Open(const char* aFileName, const char** aFailedCall)
{
    int lResult = avformat_open_input(&mFormat, aFileName, nullptr, nullptr);
    if (lResult < 0)
    {
        *aFailedCall = "avformat_open_input";
        return lResult;
    }
    lResult = avformat_find_stream_info(mFormat, nullptr);
    if (lResult < 0)
    {
        *aFailedCall = "avformat_find_stream_info";
        return lResult;
    }
    mStream = av_find_best_stream(mFormat, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    // The sign is tested first because mStream is used as an index right after it.
    if (mStream < 0 || mFormat->streams[mStream]->codecpar->codec_id != AV_CODEC_ID_H264)
    {
        *aFailedCall = "av_find_best_stream( AVMEDIA_TYPE_VIDEO ) for H.264";
        return mStream < 0 ? mStream : AVERROR_DECODER_NOT_FOUND;
    }
    const AVStream* lStream = mFormat->streams[mStream];
    mTimeBase = lStream->time_base;
    const AVBitStreamFilter* lAnnexB = av_bsf_get_by_name("h264_mp4toannexb");
    if (lAnnexB == nullptr)
    {
        *aFailedCall = "av_bsf_get_by_name( h264_mp4toannexb )";
        return AVERROR_BSF_NOT_FOUND;
    }
    // The filter takes the parameter sets from the stream's codec parameters, so they must be
    // copied in before av_bsf_init.
    if ((lResult = av_bsf_alloc(lAnnexB, &mFilter)) < 0 ||
        (lResult = avcodec_parameters_copy(mFilter->par_in, lStream->codecpar)) < 0)
    {
        *aFailedCall = "av_bsf_alloc";
        return lResult;
    }
    mFilter->time_base_in = mTimeBase;
    if ((lResult = av_bsf_init(mFilter)) < 0)
    {
        *aFailedCall = "av_bsf_init";
        return lResult;
    }
    mInput = av_packet_alloc();
    mOutput = av_packet_alloc();
    if (mInput == nullptr || mOutput == nullptr)
    {
        *aFailedCall = "av_packet_alloc";
        return AVERROR(ENOMEM);
    }
    return 0;
}

int Mp4Reader::Read(LxMediaPacket* aPacket, int64_t* aTime, int64_t* aDuration, const char** aFailedCall)
{
    // Releases the unit handed out last time, which is why its data is valid only until this call.
    av_packet_unref(mOutput);
    for (;;)
    {
        // The filter is asked before the file is read: it takes no new input while it still holds
        // some.
        int lResult = av_bsf_receive_packet(mFilter, mOutput);
        if (lResult >= 0)
        {
            aPacket->mData = mOutput->data;
            aPacket->mSize = static_cast<uint32_t>(mOutput->size);
            aPacket->mKeyFrame = (mOutput->flags & AV_PKT_FLAG_KEY) != 0 ? 1 : 0;
            // The decoding time stands in for a missing presentation time, and 0 for both missing.
            // In a time base of 1/90000, a time of 3000 becomes 333333 units of 100 ns.
            const int64_t lTime = mOutput->pts != AV_NOPTS_VALUE ? mOutput->pts : mOutput->dts;
            *aTime = lTime != AV_NOPTS_VALUE ? av_rescale_q(lTime, mTimeBase, kTimeBase) : 0;
            *aDuration = av_rescale_q(mOutput->duration, mTimeBase, kTimeBase);
            return 0;
        }
        // Once the end has been signalled, a filter asking for more input also means the end,
        // since there is nothing left to read.
        if (lResult == AVERROR_EOF || (lResult == AVERROR(EAGAIN) && mEnded))
        {
            return AVERROR_EOF;
        }
        if (lResult != AVERROR(EAGAIN))
        {
            *aFailedCall = "av_bsf_receive_packet";
            return lResult;
        }
        lResult = av_read_frame(mFormat, mInput);
        if (lResult == AVERROR_EOF)
        {
            // Drains what the filter holds.
            mEnded = true;
            lResult = av_bsf_send_packet(mFilter, nullptr);
        }
        else if (lResult < 0)
        {
            *aFailedCall = "av_read_frame";
            return lResult;
        }
        else if (mInput->stream_index != mStream)
        {
            // Packets of other streams, such as sound, are dropped before they reach the filter.
            av_packet_unref(mInput);
            continue;
        }
        else
        {
            // Takes the packet's data on success.
            lResult = av_bsf_send_packet(mFilter, mInput);
            // After a successful send mInput is already blank; this matters when the send failed
            // and the packet still holds its data.
            av_packet_unref(mInput);
        }
        // Covers both the sent packet and the end signal. On success the loop returns to the
        // filter for its output.
        if (lResult < 0)
        {
            *aFailedCall = "av_bsf_send_packet";
            return lResult;
        }
    }
}

} // namespace LxMediaFFmpeg
