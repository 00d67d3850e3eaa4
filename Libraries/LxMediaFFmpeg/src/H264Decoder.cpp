/*
 * Decodes H.264 access units through libavcodec and hands out one picture at a time. Send feeds
 * the codec and, when it is full, moves finished pictures through PullPicture into a bounded
 * queue. Receive makes the oldest of them the current picture, which MapPicture converts to YUYV
 * and GetPlanes exposes as it is. Open has to succeed before Send, Receive or Flush, since those
 * use the codec context unchecked. The memory behind mapped pictures and planes stays owned by the
 * decoder.
 */
#include "H264Decoder.h"

#include <cerrno>

namespace LxMediaFFmpeg
{

namespace
{

// The member that is read depends on the libavutil the backend is built against: duration from
// 58.2.100 on, pkt_duration before that.
int64_t FrameDuration(const AVFrame* aFrame)
{
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(58, 2, 100)
    return aFrame->duration;
#else
    return aFrame->pkt_duration;
#endif
}

} // namespace

// The free functions accept null, so a decoder whose Open stopped halfway is torn down the same
// way as a complete one.
H264Decoder::~H264Decoder()
{
    av_freep(&mPicture);
    sws_freeContext(mScaler);
    for (AVFrame*& lFrame : mWaiting)
    {
        av_frame_free(&lFrame);
    }
    av_frame_free(&mCurrent);
    av_packet_free(&mPacket);
    avcodec_free_context(&mContext);
}

// Returns 0 or a negative FFmpeg code with the failing call named in aFailedCall. After a failure,
// what was allocated so far stays in the members until the destructor frees it.
int H264Decoder::Open(uint32_t aCodedWidth, uint32_t aCodedHeight, bool aLowLatency, const char** aFailedCall)
{
    const AVCodec* lCodec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (lCodec == nullptr)
    {
        *aFailedCall = "avcodec_find_decoder( AV_CODEC_ID_H264 )";
        return AVERROR_DECODER_NOT_FOUND;
    }
    mContext = avcodec_alloc_context3(lCodec);
    if (mContext == nullptr)
    {
        *aFailedCall = "avcodec_alloc_context3( lCodec )";
        return AVERROR(ENOMEM);
    }
    mContext->coded_width = static_cast<int>(aCodedWidth);
    mContext->coded_height = static_cast<int>(aCodedHeight);
    // Packet times and durations reach the codec in 100 ns units.
    mContext->pkt_timebase = kTimeBase;
    // Pictures keep their coded size; the caller selects the displayed part.
    mContext->apply_cropping = 0;
    // Frame threads hold pictures back by one access unit per thread; slice
    // threads do not, so a low-latency decoder uses those alone.
    mContext->thread_count = 0;
    mContext->thread_type = aLowLatency ? FF_THREAD_SLICE : FF_THREAD_FRAME | FF_THREAD_SLICE;
    int lResult = avcodec_open2(mContext, lCodec, nullptr);
    if (lResult < 0)
    {
        *aFailedCall = "avcodec_open2( mContext, lCodec, nullptr )";
        return lResult;
    }
    mPacket = av_packet_alloc();
    mCurrent = av_frame_alloc();
    if (mPacket == nullptr || mCurrent == nullptr)
    {
        *aFailedCall = "av_frame_alloc()";
        return AVERROR(ENOMEM);
    }
    return 0;
}

int H264Decoder::Send(const uint8_t* aData, uint32_t aSize, int64_t aTime, int64_t aDuration)
{
    // An empty access unit marks the end of the stream: the null packet makes the codec give out
    // the pictures it still holds. Asking again yields AVERROR_EOF, which counts as success. New
    // data is accepted only after Flush.
    if (aSize == 0)
    {
        const int lResult = avcodec_send_packet(mContext, nullptr);
        return lResult == AVERROR_EOF ? 0 : lResult;
    }
    // A packet that is not reference counted is copied by the decoder, with
    // the zeroed padding that its bit reader needs after the data.
    av_packet_unref(mPacket);
    mPacket->data = const_cast<uint8_t*>(aData);
    mPacket->size = static_cast<int>(aSize);
    // The codec carries this time through to the picture, where Receive reads it back. The
    // decoding time is not known here and is marked so.
    mPacket->pts = aTime;
    mPacket->dts = AV_NOPTS_VALUE;
    mPacket->duration = aDuration;
    int lResult = avcodec_send_packet(mContext, mPacket);
    // The decoder takes no input while a decoded picture waits in it: the
    // picture moves to the queue and the access unit goes in after all.
    while (lResult == AVERROR(EAGAIN) && PullPicture())
    {
        // If PullPicture gets nothing, the loop ends and AVERROR(EAGAIN) goes back to the caller.
        lResult = avcodec_send_packet(mContext, mPacket);
    }
    // The packet only borrowed the caller's memory, so it must not keep the pointer after the
    // call.
    mPacket->data = nullptr;
    mPacket->size = 0;
    return lResult;
}

// False also covers a failed allocation and a decoding error, whose code is not kept.
bool H264Decoder::PullPicture()
{
    AVFrame* lFrame = av_frame_alloc();
    if (lFrame == nullptr)
    {
        return false;
    }
    if (avcodec_receive_frame(mContext, lFrame) < 0)
    {
        av_frame_free(&lFrame);
        return false;
    }
    // Making room before the push keeps the limit: with 16 pictures waiting, the oldest is freed
    // and the new one becomes the sixteenth.
    if (mWaiting.size() >= kMaxWaiting)
    {
        av_frame_free(&mWaiting.front());
        mWaiting.pop_front();
    }
    mWaiting.push_back(lFrame);
    return true;
}

// The previous picture is released first, even if no new one follows, so plane pointers from
// GetPlanes end here.
int H264Decoder::Receive(LxMediaPictureInfo* aInfo)
{
    *aInfo = LxMediaPictureInfo{};
    av_frame_unref(mCurrent);
    mHasCurrent = false;
    if (mWaiting.empty())
    {
        // With nothing queued, the picture goes straight into mCurrent. AVERROR(EAGAIN) or
        // AVERROR_EOF is passed on, and there is then no current picture.
        const int lResult = avcodec_receive_frame(mContext, mCurrent);
        if (lResult < 0)
        {
            return lResult;
        }
    }
    else
    {
        // Moving the reference copies no pixels; the emptied frame is then freed.
        av_frame_move_ref(mCurrent, mWaiting.front());
        av_frame_free(&mWaiting.front());
        mWaiting.pop_front();
    }
    mHasCurrent = true;
    // With an empty queue, the only way to know is to pull one more picture. It is not lost: it
    // waits at the front for the next Receive.
    const bool lMoreWaiting = !mWaiting.empty() || PullPicture();

    aInfo->mCodedWidth = static_cast<uint32_t>(mCurrent->width);
    aInfo->mCodedHeight = static_cast<uint32_t>(mCurrent->height);
    aInfo->mTime = mCurrent->pts != AV_NOPTS_VALUE ? mCurrent->pts : 0;
    aInfo->mDuration = FrameDuration(mCurrent);
    aInfo->mMoreWaiting = lMoreWaiting ? 1 : 0;
    return 0;
}

// Converts the given rectangle of the current picture into mPicture. The result lasts until the
// next MapPicture, which reuses or replaces that buffer; the decoded frame itself is unchanged, so
// it can be mapped again.
int H264Decoder::MapPicture(uint32_t aLeft, uint32_t aTop, uint32_t aWidth, uint32_t aHeight, LxMediaPicture* aPicture)
{
    *aPicture = LxMediaPicture{};
    if (!mHasCurrent)
    {
        return AVERROR(EINVAL);
    }
    const uint64_t lFrameWidth = static_cast<uint64_t>(mCurrent->width);
    const uint64_t lFrameHeight = static_cast<uint64_t>(mCurrent->height);
    // The sums are made in 64 bits because they could wrap in 32: aLeft 4294967295 plus aWidth 2
    // would become 1 and pass the check.
    if (aWidth == 0 || aHeight == 0 || uint64_t{aLeft} + aWidth > lFrameWidth ||
        uint64_t{aTop} + aHeight > lFrameHeight)
    {
        return AVERROR(ERANGE);
    }
    const AVPixelFormat lFormat = static_cast<AVPixelFormat>(mCurrent->format);
    const AVPixFmtDescriptor* lDescriptor = av_pix_fmt_desc_get(lFormat);
    // Hardware frames hold no planes in memory that the scaler could read.
    if (lDescriptor == nullptr || (lDescriptor->flags & AV_PIX_FMT_FLAG_HWACCEL) != 0)
    {
        return AVERROR(ENOSYS);
    }
    // Lines keep a 64-byte alignment for the scaler's vector code.
    const uint32_t lStride = ((aWidth + 1) / 2 * 4 + 63) & ~63u;
    // YUYV stores two pixels in four bytes. A width of 1366 gives 683 * 4 = 2732 bytes, rounded up
    // to a stride of 2752. The buffer is kept when it is large enough.
    av_fast_malloc(&mPicture, &mPictureSize, static_cast<size_t>(lStride) * aHeight);
    if (mPicture == nullptr)
    {
        return AVERROR(ENOMEM);
    }
    aPicture->mData = mPicture;
    aPicture->mStride = lStride;
    aPicture->mWidth = aWidth;
    aPicture->mHeight = aHeight;

    // The context is rebuilt only when the size or format changes. Source and destination sizes
    // are equal, so only the pixel format is converted.
    mScaler = sws_getCachedContext(mScaler, static_cast<int>(aWidth), static_cast<int>(aHeight), lFormat,
                                   static_cast<int>(aWidth), static_cast<int>(aHeight), AV_PIX_FMT_YUYV422,
                                   SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (mScaler == nullptr)
    {
        *aPicture = LxMediaPicture{};
        return AVERROR(EINVAL);
    }

    // The displayed part starts at the crop offsets, in every plane at that
    // plane's own subsampling.
    const uint8_t* lSource[4] = {};
    int lSourceStride[4] = {};
    for (int lPlane = 0; lPlane < 4 && mCurrent->data[lPlane] != nullptr; ++lPlane)
    {
        // The distance in bytes between neighbouring samples of this plane: 1 for planar 4:2:0, 2
        // where U and V are interleaved.
        int lStep = 1;
        for (int lComponent = 0; lComponent < lDescriptor->nb_components; ++lComponent)
        {
            if (lDescriptor->comp[lComponent].plane == lPlane)
            {
                lStep = lDescriptor->comp[lComponent].step;
                break;
            }
        }
        // For 4:2:0 with aLeft 8 and aTop 4, luma starts at column 8, row 4, and chroma at column
        // 4, row 2. Odd offsets round down in the chroma planes.
        const bool lChroma = (lPlane == 1 || lPlane == 2) && (lDescriptor->flags & AV_PIX_FMT_FLAG_PLANAR) != 0;
        const uint32_t lX = lChroma ? aLeft >> lDescriptor->log2_chroma_w : aLeft;
        const uint32_t lY = lChroma ? aTop >> lDescriptor->log2_chroma_h : aTop;
        lSource[lPlane] = mCurrent->data[lPlane] + static_cast<ptrdiff_t>(lY) * mCurrent->linesize[lPlane] +
                          static_cast<ptrdiff_t>(lX) * lStep;
        lSourceStride[lPlane] = mCurrent->linesize[lPlane];
    }

    uint8_t* lDestination[4] = {mPicture, nullptr, nullptr, nullptr};
    int lDestinationStride[4] = {static_cast<int>(lStride), 0, 0, 0};
    const int lLines = sws_scale(mScaler, lSource, lSourceStride, 0, static_cast<int>(aHeight), lDestination,
                                 lDestinationStride);
    if (lLines < 0)
    {
        *aPicture = LxMediaPicture{};
        return lLines;
    }
    return 0;
}

// Copies nothing: the pointers lead into the current frame and hold until the next Receive or
// Flush. The size is the uncropped one, and formats other than YUV420P are refused.
int H264Decoder::GetPlanes(LxMediaPlanes* aPlanes)
{
    *aPlanes = LxMediaPlanes{};
    if (!mHasCurrent)
    {
        return AVERROR(EINVAL);
    }
    if (mCurrent->format != AV_PIX_FMT_YUV420P)
    {
        return AVERROR(ENOSYS);
    }
    for (int lPlane = 0; lPlane < 3; ++lPlane)
    {
        aPlanes->mData[lPlane] = mCurrent->data[lPlane];
        aPlanes->mStride[lPlane] = static_cast<uint32_t>(mCurrent->linesize[lPlane]);
    }
    aPlanes->mWidth = static_cast<uint32_t>(mCurrent->width);
    aPlanes->mHeight = static_cast<uint32_t>(mCurrent->height);
    return 0;
}

// Drops the current picture and the queued ones, then resets the codec, which also lets Send take
// data again after an end of stream.
int H264Decoder::Flush()
{
    av_frame_unref(mCurrent);
    mHasCurrent = false;
    for (AVFrame*& lFrame : mWaiting)
    {
        av_frame_free(&lFrame);
    }
    mWaiting.clear();
    avcodec_flush_buffers(mContext);
    return 0;
}

} // namespace LxMediaFFmpeg
