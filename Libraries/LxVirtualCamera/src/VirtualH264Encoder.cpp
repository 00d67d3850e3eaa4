#include "VirtualH264Encoder.h"

#include <LxMediaFFmpeg/LxMediaBackendLoader.h>
#include <LxSdk/LxBuffer.h>
#include <LxSdk/LxBufferConverter.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace LxVirtualCameraLib
{

namespace
{

// The media backend beside this library, loaded once per process; null when
// it is missing or lacks the H.264 encoder.
const LxMediaBackendApi* Backend()
{
    static const LxMediaBackendApi* const sBackend = [] {
        std::string lIgnored;
        return LxMediaBackend::Load(reinterpret_cast<const void*>(&CreateVirtualH264Encoder), lIgnored);
    }();
    return sBackend;
}

std::string ErrorText(const LxMediaBackendApi* aBackend, int32_t aCode)
{
    char lText[256] = {};
    aBackend->GetErrorText(aCode, lText, sizeof(lText));
    return lText;
}

// libx264 through the media backend: the fastest preset, tuned for zero
// latency (one access unit out for every frame in, no B-frames, parameter
// sets in front of every key frame), one key frame a second.
class VirtualH264EncoderFFmpeg : public IVirtualH264Encoder
{
public:
    VirtualH264EncoderFFmpeg(const LxMediaBackendApi* aBackend, LxMediaEncoder* aEncoder, uint32_t aWidth,
                             uint32_t aHeight)
        : mBackend(aBackend), mEncoder(aEncoder), mWidth(aWidth), mHeight(aHeight), mConverter(1)
    {
        // A failed allocation leaves the image empty, which the next step that uses it reports.
        (void)mStaging.GetImage()->Alloc(aWidth, aHeight, LxPixelBGRa8);
    }

    ~VirtualH264EncoderFFmpeg() override
    {
        mBackend->EncoderDestroy(mEncoder);
        mBackend->Shutdown();
    }

    VirtualH264EncoderFFmpeg(const VirtualH264EncoderFFmpeg&) = delete;
    VirtualH264EncoderFFmpeg& operator=(const VirtualH264EncoderFFmpeg&) = delete;

    LxResult Encode(const LxImage& aFrame, std::vector<uint8_t>& aAccessUnit) override
    {
        aAccessUnit.clear();
        if (aFrame.GetWidth() != mWidth || aFrame.GetHeight() != mHeight)
        {
            return LxResult(LxResult::INVALID_PARAMETER, LxString("Frame size differs from the encoder's"));
        }
        const uint8_t* lBgra = aFrame.GetDataPointer();
        uint32_t lStride = aFrame.GetLinePitch();
        if (aFrame.GetPixelType() != LxPixelBGRa8)
        {
            if (!LxBufferConverter::IsConversionSupported(aFrame.GetPixelType(), LxPixelBGRa8))
            {
                return LxResult(LxResult::INVALID_PARAMETER, LxString("Pixel type cannot be encoded"));
            }
            // The converter reads buffers: a frame that belongs to none is
            // described by a view of its memory, which is only read.
            const LxBuffer* lSource = aFrame.GetBuffer();
            if (lSource == nullptr)
            {
                // A view that cannot be attached leaves the image empty, which the next step reports.
                (void)mSourceView.GetImage()->Attach(const_cast<uint8_t*>(aFrame.GetDataPointer()), mWidth,
                                                     mHeight, aFrame.GetPixelType(), aFrame.GetPaddingX(),
                                                     aFrame.GetPaddingY());
                lSource = &mSourceView;
            }
            const LxResult lConverted = mConverter.Convert(lSource, &mStaging, false, false);
            if (lSource == &mSourceView)
            {
                mSourceView.GetImage()->Detach();
            }
            if (!lConverted.IsOK())
            {
                return lConverted;
            }
            lBgra = mStaging.GetImage()->GetDataPointer();
            lStride = mStaging.GetImage()->GetLinePitch();
        }

        LxMediaPacket lPacket = {};
        const char* lFailedCall = nullptr;
        const int32_t lResult = mBackend->EncoderEncode(mEncoder, lBgra, lStride, &lPacket, &lFailedCall);
        if (lResult < 0)
        {
            return LxResult(LxResult::GENERIC_ERROR,
                            LxString(std::string("H.264 encoding failed on ") +
                                     (lFailedCall != nullptr ? lFailedCall : "the encoder") + ": " +
                                     ErrorText(mBackend, lResult)));
        }
        if (lPacket.mSize == 0)
        {
            return LxResult(LxResult::GENERIC_ERROR, LxString("H.264 encoder held a frame back"));
        }
        aAccessUnit.assign(lPacket.mData, lPacket.mData + lPacket.mSize);
        return LxResult(LxResult::OK);
    }

private:
    const LxMediaBackendApi* mBackend;
    LxMediaEncoder* mEncoder;
    uint32_t mWidth;
    uint32_t mHeight;
    // The stream's thread converts; the converter needs no threads of its own.
    LxBufferConverter mConverter;
    LxBuffer mStaging;
    LxBuffer mSourceView;
};

} // namespace

std::unique_ptr<IVirtualH264Encoder> CreateVirtualH264Encoder(uint32_t aWidth, uint32_t aHeight, double aFrameRate)
{
    const LxMediaBackendApi* lBackend = Backend();
    if (lBackend == nullptr || lBackend->Startup() < 0)
    {
        return nullptr;
    }
    const double lRate = std::isfinite(aFrameRate) && aFrameRate > 0.01 && aFrameRate <= 10000 ? aFrameRate : 30.0;
    // About 0.1 bit per pixel: a clean picture of the camera's test patterns.
    const double lBitrate = std::clamp(0.1 * aWidth * aHeight * lRate, 200000.0, 50000000.0);
    LxMediaEncoderSettings lSettings = {};
    lSettings.mWidth = aWidth;
    lSettings.mHeight = aHeight;
    lSettings.mRateNumerator = static_cast<uint32_t>(std::lround(lRate * 1000));
    lSettings.mRateDenominator = 1000;
    lSettings.mAvgBitrate = static_cast<uint32_t>(lBitrate);
    lSettings.mPreset = "ultrafast";
    lSettings.mTune = "zerolatency";
    lSettings.mKeyFrameInterval = static_cast<int32_t>(std::max(1L, std::lround(lRate)));
    lSettings.mMaxBFrames = 0;
    LxMediaEncoder* lEncoder = nullptr;
    if (lBackend->EncoderCreate(&lSettings, &lEncoder, nullptr) < 0)
    {
        lBackend->Shutdown();
        return nullptr;
    }
    return std::make_unique<VirtualH264EncoderFFmpeg>(lBackend, lEncoder, aWidth, aHeight);
}

} // namespace LxVirtualCameraLib
