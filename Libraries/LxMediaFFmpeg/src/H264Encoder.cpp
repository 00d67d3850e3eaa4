/*
 * Turns BGRA pictures into H.264 packets in two steps: a swscale conversion to 4:2:0, then libx264
 * through libavcodec. Open builds both and has to succeed before the other calls, which use the
 * codec context and the scaler without checking them. Pictures go in through Send, or through
 * Convert and SendPicture, and packets are fetched separately with Receive. SendEnd starts the
 * drain, after which Receive gives out what is left.
 */
#include "H264Encoder.h"

#include <cerrno>

namespace LxMediaFFmpeg
{

H264Encoder::~H264Encoder()
{
    // These calls accept null, so the destructor also cleans up after an Open that returned half
    // way.
    av_frame_free(&mFrame);
    av_frame_free(&mSource);
    sws_freeContext(mScaler);
    avcodec_free_context(&mContext);
}

int H264Encoder::Open(const LxMediaEncoderSettings& aSettings, bool aGlobalHeader, bool aNoDelay,
                      int aConversionThreads, const char** aFailedCall)
{
    // 4:2:0 pictures have even sides. Checked here because libx264 leaks
    // memory when it refuses a size itself.
    if (aSettings.mWidth == 0 || aSettings.mHeight == 0 || aSettings.mWidth % 2 != 0 || aSettings.mHeight % 2 != 0 ||
        aSettings.mWidth > 16384 || aSettings.mHeight > 16384)
    {
        *aFailedCall = "H264Encoder::Open( frame size: even width and height up to 16384 )";
        return AVERROR(EINVAL);
    }
    // AVRational holds two ints, so a part above INT32_MAX would not survive the casts below. A
    // rate of 30000/1001 passes.
    if (aSettings.mRateNumerator == 0 || aSettings.mRateDenominator == 0 || aSettings.mRateNumerator > INT32_MAX ||
        aSettings.mRateDenominator > INT32_MAX)
    {
        *aFailedCall = "H264Encoder::Open( frame rate: positive numerator and denominator )";
        return AVERROR(EINVAL);
    }
    const AVCodec* lCodec = avcodec_find_encoder_by_name(kEncoderName);
    if (lCodec == nullptr)
    {
        *aFailedCall = "avcodec_find_encoder_by_name( \"libx264\" )";
        return AVERROR_ENCODER_NOT_FOUND;
    }
    mContext = avcodec_alloc_context3(lCodec);
    if (mContext == nullptr)
    {
        *aFailedCall = "avcodec_alloc_context3( lCodec )";
        return AVERROR(ENOMEM);
    }
    mContext->width = static_cast<int>(aSettings.mWidth);
    mContext->height = static_cast<int>(aSettings.mHeight);
    mContext->pix_fmt = AV_PIX_FMT_YUV420P;
    // The unit of the time stamps given to SendPicture. The frame rate set next does not change
    // it, so frames may come at uneven times.
    mContext->time_base = kTimeBase;
    mContext->framerate = AVRational{static_cast<int>(aSettings.mRateNumerator),
                                     static_cast<int>(aSettings.mRateDenominator)};
    mContext->sample_aspect_ratio = AVRational{1, 1};
    mContext->field_order = AV_FIELD_PROGRESSIVE;
    mContext->bit_rate = aSettings.mAvgBitrate;
    mContext->max_b_frames = static_cast<int>(aSettings.mMaxBFrames);
    // A negative interval leaves the codec's default distance between key frames in place, while 0
    // is passed on as given.
    if (aSettings.mKeyFrameInterval >= 0)
    {
        mContext->gop_size = aSettings.mKeyFrameInterval;
    }
    // With this flag the parameter sets land in the context's extradata, from where
    // Mp4Recorder::Open copies them into its stream. It has to be set before avcodec_open2.
    if (aGlobalHeader)
    {
        mContext->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    int lResult = 0;
    // Null keeps the encoder's default. The name is only stored here; libx264 looks it up in
    // avcodec_open2, so an unknown preset fails there and not in this call.
    if (aSettings.mPreset != nullptr &&
        (lResult = av_opt_set(mContext->priv_data, "preset", aSettings.mPreset, 0)) < 0)
    {
        *aFailedCall = "av_opt_set( mContext->priv_data, \"preset\", aSettings->mPreset, 0 )";
        return lResult;
    }
    if (aSettings.mTune != nullptr && (lResult = av_opt_set(mContext->priv_data, "tune", aSettings.mTune, 0)) < 0)
    {
        *aFailedCall = "av_opt_set( mContext->priv_data, \"tune\", aSettings->mTune, 0 )";
        return lResult;
    }
    // After the preset and the tune, so that these win: the look-ahead, the
    // B-frames and frame threads each hold frames back. (Not the tune
    // zerolatency, which would also fix the stream's frame rate in its
    // parameter sets, where the frames keep their own times.)
    if (aNoDelay)
    {
        // Replaces the value copied from the settings above: with mMaxBFrames at 3 the codec is
        // still opened with 0.
        mContext->max_b_frames = 0;
        if ((lResult = av_opt_set(mContext->priv_data, "x264-params",
                                  "rc-lookahead=0:sync-lookahead=0:sliced-threads=1", 0)) < 0)
        {
            *aFailedCall = "av_opt_set( mContext->priv_data, \"x264-params\", no delay, 0 )";
            return lResult;
        }
    }
    if ((lResult = avcodec_open2(mContext, lCodec, nullptr)) < 0)
    {
        *aFailedCall = "avcodec_open2( mContext, lCodec, nullptr )";
        return lResult;
    }

    // The conversion runs on the scaler's own threads.
    mScaler = sws_alloc_context();
    if (mScaler == nullptr)
    {
        *aFailedCall = "sws_alloc_context()";
        return AVERROR(ENOMEM);
    }
    // Source and destination have the same size, so only the pixel format changes. The scaling
    // filter matters for the colour planes, which are halved both ways: 1920x1080 gives chroma
    // planes of 960x540. The options count only if set before sws_init_context.
    av_opt_set_int(mScaler, "srcw", mContext->width, 0);
    av_opt_set_int(mScaler, "srch", mContext->height, 0);
    av_opt_set_int(mScaler, "src_format", AV_PIX_FMT_BGRA, 0);
    av_opt_set_int(mScaler, "dstw", mContext->width, 0);
    av_opt_set_int(mScaler, "dsth", mContext->height, 0);
    av_opt_set_int(mScaler, "dst_format", AV_PIX_FMT_YUV420P, 0);
    av_opt_set_int(mScaler, "sws_flags", SWS_BICUBIC, 0);
    av_opt_set_int(mScaler, "threads", aConversionThreads, 0);
    if ((lResult = sws_init_context(mScaler, nullptr, nullptr)) < 0)
    {
        *aFailedCall = "sws_init_context( mScaler, nullptr, nullptr )";
        return lResult;
    }

    // mSource stays an empty shell that Convert points at the caller's pixels, while mFrame owns
    // the picture that Send converts into. If one allocation fails, the destructor frees the
    // other.
    mSource = av_frame_alloc();
    mFrame = NewPicture();
    if (mSource == nullptr || mFrame == nullptr)
    {
        *aFailedCall = "av_frame_alloc()";
        return AVERROR(ENOMEM);
    }
    return 0;
}

// Size and format come from the codec context, so this needs a successful Open, and every picture
// fits both the scaler's output and the codec's input.
AVFrame* H264Encoder::NewPicture() const
{
    AVFrame* lPicture = av_frame_alloc();
    if (lPicture == nullptr)
    {
        return nullptr;
    }
    lPicture->format = mContext->pix_fmt;
    lPicture->width = mContext->width;
    lPicture->height = mContext->height;
    if (av_frame_get_buffer(lPicture, 0) < 0)
    {
        // av_frame_free also sets lPicture to null, so the return below reports the failure.
        av_frame_free(&lPicture);
    }
    return lPicture;
}

int H264Encoder::Send(const uint8_t* aBgra, uint32_t aStride, int64_t aTime, const char** aFailedCall)
{
    // A picture whose conversion failed is not sent, so the codec sees no stale or half-written
    // content.
    const int lResult = Convert(aBgra, aStride, mFrame, aFailedCall);
    return lResult < 0 ? lResult : SendPicture(mFrame, aTime, aFailedCall);
}

int H264Encoder::Convert(const uint8_t* aBgra, uint32_t aStride, AVFrame* aPicture, const char** aFailedCall)
{
    // The codec may still hold a reference to the picture it was given last.
    int lResult = av_frame_make_writable(aPicture);
    if (lResult < 0)
    {
        *aFailedCall = "av_frame_make_writable( aPicture )";
        return lResult;
    }
    // The caller's frame is described, not copied: a reference-counted
    // buffer that frees nothing, because the scaler copies frames that are
    // not reference counted.
    mSource->format = AV_PIX_FMT_BGRA;
    mSource->width = mContext->width;
    mSource->height = mContext->height;
    mSource->buf[0] = av_buffer_create(const_cast<uint8_t*>(aBgra), aStride * static_cast<uint32_t>(mContext->height),
                                       [](void*, uint8_t*) {}, nullptr, AV_BUFFER_FLAG_READONLY);
    if (mSource->buf[0] == nullptr)
    {
        *aFailedCall = "av_buffer_create( aBgra, lSize, nullptr, nullptr, AV_BUFFER_FLAG_READONLY )";
        return AVERROR(ENOMEM);
    }
    // AVFrame has no const pointers, hence the cast; the scaler only reads its source. The stride
    // is the distance between rows in bytes, and may exceed the four bytes a pixel needs.
    mSource->data[0] = const_cast<uint8_t*>(aBgra);
    mSource->linesize[0] = static_cast<int>(aStride);
    lResult = sws_scale_frame(mScaler, aPicture, mSource);
    // Runs on success and failure alike, so mSource keeps no pointer to the caller's pixels after
    // the return. It also resets format and size, which is why they are set on every call.
    av_frame_unref(mSource);
    if (lResult < 0)
    {
        *aFailedCall = "sws_scale_frame( mScaler, aPicture, mSource )";
        return lResult;
    }
    return 0;
}

int H264Encoder::SendPicture(AVFrame* aPicture, int64_t aTime, const char** aFailedCall)
{
    // The packet made from this picture carries the same pts, by which Mp4Recorder::WritePackets
    // finds the frame's duration again.
    aPicture->pts = aTime;
    // AVERROR(EAGAIN), meaning that packets must be fetched first, counts as a failure here.
    // Callers therefore empty the codec with Receive after each picture, as Mp4Recorder::Encode
    // does.
    const int lResult = avcodec_send_frame(mContext, aPicture);
    if (lResult < 0)
    {
        *aFailedCall = "avcodec_send_frame( mContext, aPicture )";
        return lResult;
    }
    return 0;
}

int H264Encoder::SendEnd(const char** aFailedCall)
{
    // A null frame starts the drain. The codec answers a repeated one with AVERROR_EOF, which is
    // accepted, so ending twice is no error.
    const int lResult = avcodec_send_frame(mContext, nullptr);
    if (lResult < 0 && lResult != AVERROR_EOF)
    {
        *aFailedCall = "avcodec_send_frame( mContext, nullptr )";
        return lResult;
    }
    return 0;
}

int H264Encoder::Receive(AVPacket* aPacket)
{
    // The code is passed on as it is and without a failed-call text, because AVERROR(EAGAIN) and
    // AVERROR_EOF are ordinary answers that the caller's loop has to tell from real failures.
    return avcodec_receive_packet(mContext, aPacket);
}

} // namespace LxMediaFFmpeg
