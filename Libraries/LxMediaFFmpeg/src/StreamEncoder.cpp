/*
 * Turns BGRA frames into H.264 packets one call at a time: Open must succeed first, then each
 * Encode sends one frame and collects at most one packet.
 */
#include "StreamEncoder.h"

#include <cerrno>

namespace LxMediaFFmpeg
{

StreamEncoder::~StreamEncoder()
{
    av_packet_free(&mPacket);
}

int StreamEncoder::Open(const LxMediaEncoderSettings& aSettings, const char** aFailedCall)
{
    const int lResult = mEncoder.Open(aSettings, false, false, 0, aFailedCall);
    if (lResult < 0)
    {
        return lResult;
    }
    mPacket = av_packet_alloc();
    if (mPacket == nullptr)
    {
        *aFailedCall = "av_packet_alloc()";
        return AVERROR(ENOMEM);
    }
    return 0;
}

int StreamEncoder::Encode(const uint8_t* aBgra, uint32_t aStride, LxMediaPacket* aPacket, const char** aFailedCall)
{
    *aPacket = LxMediaPacket{nullptr, 0, 0};
    // Frees the previous packet's bytes, so the data pointer given to the caller holds only until
    // the next Encode.
    av_packet_unref(mPacket);
    // The stream has no time of its own: frames are numbered in the declared
    // rate's ticks, which is what the encoder's rate control needs.
    const AVRational lRate = mEncoder.GetContext()->framerate;
    // At 25 frames per second, frame 3 gets 3 * 1/25 = 0.12 s; a frame whose Send fails still uses
    // up its number.
    const int64_t lTime = av_rescale_q(mFrameCount++, AVRational{lRate.den, lRate.num}, kTimeBase);
    int lResult = mEncoder.Send(aBgra, aStride, lTime, aFailedCall);
    if (lResult < 0)
    {
        return lResult;
    }
    lResult = mEncoder.Receive(mPacket);
    // The encoder wants more input first: this is success, with aPacket left null and empty.
    if (lResult == AVERROR(EAGAIN))
    {
        return 0;
    }
    if (lResult < 0)
    {
        *aFailedCall = "avcodec_receive_packet( mContext, mPacket )";
        return lResult;
    }
    aPacket->mData = mPacket->data;
    aPacket->mSize = static_cast<uint32_t>(mPacket->size);
    aPacket->mKeyFrame = (mPacket->flags & AV_PKT_FLAG_KEY) != 0 ? 1 : 0;
    return 0;
}

} // namespace LxMediaFFmpeg
