#pragma once

#include "Media/IH264Decoder.h"

#include <LxMediaFFmpeg/LxMediaBackendAbi.h>
#include <LxSdk/LxBuffer.h>
#include <LxSdk/LxBufferConverter.h>
#include <QxUtils/QxLogger.h>
#include <QxUtils/QxMutex.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace LxAppUtilsLib
{

// The H.264 decoder on the FFmpeg media backend (libavcodec's decoder).
//
// The decoder is created once the stream's geometry is known (from an access
// unit that carries a sequence parameter set) and created again whenever the
// geometry changes. Decoded pictures are handed to the SDK's converter as
// YCbCr422_8 (bytes Y0 U Y1 V) of the displayed size, taken from the coded
// picture at the left and top crops.
//
// Process, Retrieve and Reset must be serialised by the caller. GetLastError
// and ResetLastError may be called from any thread.
class H264DecoderFFmpeg : public IH264Decoder
{
public:
    H264DecoderFFmpeg();
    ~H264DecoderFFmpeg() override;
    H264DecoderFFmpeg(const H264DecoderFFmpeg&) = delete;
    H264DecoderFFmpeg& operator=(const H264DecoderFFmpeg&) = delete;

    bool IsAvailable() override;
    QxUtilsLib::Result Reset() override;
    QxUtilsLib::Result Process(const ILxH264AccessUnit* aAccessUnit) override;
    QxUtilsLib::Result Retrieve(LxImage* aImage) override;
    void GetLastError(LxString& aLastError) override;
    void ResetLastError() override;
    void SetLowLatencyEnabled(bool aEnabled) override;
    bool GetLowLatencyEnabled() override;

    // The coded size: the displayed size plus the crops.
    uint32_t GetWidth() const { return mWidth + mCropLeft + mCropRight; }
    uint32_t GetHeight() const { return mHeight + mCropTop + mCropBottom; }

private:
    QxUtilsLib::Result Fail(uint32_t aCode, int aLine, const char* aFunction, const char* aMessage);
    QxUtilsLib::Result CreateIfNeeded(const ILxH264AccessUnit* aAccessUnit);
    // Whether the access unit's geometry is the one its own SPS declares.
    bool AgreesWithItsSps(const ILxH264AccessUnit* aAccessUnit);
    QxUtilsLib::Result Create();
    void Release();
    QxUtilsLib::Result AllocImage(LxImage* aImage);
    QxUtilsLib::Result CopySampleToImage(LxImage* aImage);
    // Detaches the view of a caller's image that belongs to no buffer.
    void ReleaseImageView(LxBuffer* aDestination);

    QxUtilsLib::Logger* mLogger = nullptr;
    std::string mLastError LX_GUARDED_BY(mMutex);
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    uint32_t mCropTop = 0;
    uint32_t mCropLeft = 0;
    uint32_t mCropBottom = 0;
    uint32_t mCropRight = 0;
    // Guards mLastError only.
    mutable QxUtilsLib::Mutex mMutex{nullptr, nullptr};
    LxBufferConverter mConverter{-1};
    // Describes the decoded picture to the converter.
    LxBuffer mPictureView{LxPayloadTypeImage};
    // Describes a caller's image that belongs to no buffer.
    LxBuffer mImageView{LxPayloadTypeImage};
    // Describes an access unit's bytes to the SDK's SPS reader.
    LxBuffer mSpsView{LxPayloadTypeH264};
    LxMediaDecoder* mDecoder = nullptr;
    std::atomic<bool> mLowLatency{true};
};

} // namespace LxAppUtilsLib
