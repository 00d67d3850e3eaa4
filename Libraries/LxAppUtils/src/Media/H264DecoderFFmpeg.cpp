#include "Media/H264DecoderFFmpeg.h"

#include "Frame/LibraryFrame.h"
#include "Media/MediaFoundation.h"

namespace LxAppUtilsLib
{

namespace
{

constexpr const char* kSourceFile = "Libraries/LxAppUtils/H264DecoderFFmpeg";
constexpr const char* kNotSupported = "H.264 decoding not supported on this platform";

} // namespace

H264DecoderFFmpeg::H264DecoderFFmpeg()
{
    mLogger = CreateLogger();
}

H264DecoderFFmpeg::~H264DecoderFFmpeg()
{
    Release();
    FreeLogger(mLogger);
}

QxUtilsLib::Result H264DecoderFFmpeg::Fail(uint32_t aCode, int aLine, const char* aFunction, const char* aMessage)
{
    return LogFailure(mLogger, aCode, kSourceFile, aLine, aFunction, aMessage);
}

void H264DecoderFFmpeg::Release()
{
    if (mDecoder != nullptr)
    {
        GetMediaBackend()->DecoderDestroy(mDecoder);
        mDecoder = nullptr;
    }
}

bool H264DecoderFFmpeg::IsAvailable()
{
    return IsMediaFoundationAvailable();
}

void H264DecoderFFmpeg::GetLastError(LxString& aLastError)
{
    QxUtilsLib::LockScope lLock(mMutex);
    aLastError = LxString(mLastError);
}

void H264DecoderFFmpeg::ResetLastError()
{
    QxUtilsLib::LockScope lLock(mMutex);
    mLastError.clear();
}

void H264DecoderFFmpeg::SetLowLatencyEnabled(bool aEnabled)
{
    mLowLatency = aEnabled;
}

bool H264DecoderFFmpeg::GetLowLatencyEnabled()
{
    return mLowLatency.load();
}

QxUtilsLib::Result H264DecoderFFmpeg::CreateIfNeeded(const ILxH264AccessUnit* aAccessUnit)
{
    if (aAccessUnit->HasGeometry())
    {
        const uint32_t lWidth = aAccessUnit->GetWidth();
        const uint32_t lHeight = aAccessUnit->GetHeight();
        const uint32_t lTop = aAccessUnit->GetCropTop();
        const uint32_t lLeft = aAccessUnit->GetCropLeft();
        const uint32_t lBottom = aAccessUnit->GetCropBottom();
        const uint32_t lRight = aAccessUnit->GetCropRight();
        if (lWidth != mWidth || lHeight != mHeight || lTop != mCropTop || lLeft != mCropLeft ||
            lBottom != mCropBottom || lRight != mCropRight)
        {
            Release();
            mWidth = lWidth;
            mHeight = lHeight;
            mCropTop = lTop;
            mCropLeft = lLeft;
            mCropBottom = lBottom;
            mCropRight = lRight;
        }
    }
    if (mDecoder != nullptr)
    {
        return QxUtilsLib::Result();
    }
    if (mWidth != 0 && mHeight != 0)
    {
        return Create();
    }
    return Fail(LxResult::NOT_INITIALIZED, __LINE__, "LxAppUtilsLib::H264DecoderFFmpeg::CreateIfNeeded",
                "No H.264 decoder transform, not enough information to create it yet.");
}

QxUtilsLib::Result H264DecoderFFmpeg::Create()
{
    Release();
    if (mLogger != nullptr && mLogger->IsPriorityEnabled(QxUtilsLib::PriorityProgress))
    {
        mLogger->Log(QxUtilsLib::PriorityProgress, kSourceFile, __LINE__, "LxAppUtilsLib::H264DecoderFFmpeg::Create",
                     "Creating H.264 decoder for %u x %u", GetWidth(), GetHeight());
    }
    const char* lFailedCall = nullptr;
    const int32_t lResult = GetMediaBackend()->DecoderCreate(GetWidth(), GetHeight(), mLowLatency.load() ? 1 : 0,
                                                             &mDecoder, &lFailedCall);
    if (lResult < 0)
    {
        mDecoder = nullptr;
        LogMediaError(mLogger, kSourceFile, __LINE__, "LxAppUtilsLib::H264DecoderFFmpeg::Create", lFailedCall,
                      lResult);
        return QxUtilsLib::Result(LxResult::MEDIA_FRAMEWORK_ERROR);
    }
    Reset();
    return QxUtilsLib::Result();
}

QxUtilsLib::Result H264DecoderFFmpeg::Process(const ILxH264AccessUnit* aAccessUnit)
{
    constexpr const char* kFunction = "LxAppUtilsLib::H264DecoderFFmpeg::Process";
    if (aAccessUnit == nullptr)
    {
        return Fail(LxResult::INVALID_PARAMETER, __LINE__, kFunction, "No access unit provided.");
    }
    if (!IsAvailable())
    {
        return Fail(LxResult::NOT_SUPPORTED, __LINE__, kFunction, kNotSupported);
    }
    const QxUtilsLib::Result lCreated = CreateIfNeeded(aAccessUnit);
    if (!lCreated.IsOK())
    {
        return lCreated;
    }
    // The decoder copies the access unit, whatever its size, before the call
    // returns. An access unit without data ends the stream.
    const int32_t lResult = GetMediaBackend()->DecoderSend(mDecoder, aAccessUnit->GetNALData(),
                                                           aAccessUnit->GetNALDataSize(), 0, 0);
    if (lResult < 0)
    {
        LogMediaError(mLogger, kSourceFile, __LINE__, kFunction,
                      "mDecoder->Send( aAccessUnit->GetNALData(), aAccessUnit->GetNALDataSize(), 0, 0 )", lResult);
        return QxUtilsLib::Result(LxResult::MEDIA_FRAMEWORK_ERROR);
    }
    return QxUtilsLib::Result();
}

QxUtilsLib::Result H264DecoderFFmpeg::Reset()
{
    if (!IsAvailable())
    {
        return Fail(LxResult::NOT_SUPPORTED, __LINE__, "LxAppUtilsLib::H264DecoderFFmpeg::Reset", kNotSupported);
    }
    if (mDecoder == nullptr)
    {
        return QxUtilsLib::Result();
    }
    const int32_t lResult = GetMediaBackend()->DecoderFlush(mDecoder);
    if (lResult < 0)
    {
        LogMediaError(mLogger, kSourceFile, __LINE__, "LxAppUtilsLib::H264DecoderFFmpeg::Reset", "mDecoder->Flush()",
                      lResult);
        return QxUtilsLib::Result(LxResult::GENERIC_ERROR);
    }
    return QxUtilsLib::Result();
}

QxUtilsLib::Result H264DecoderFFmpeg::Retrieve(LxImage* aImage)
{
    constexpr const char* kFunction = "LxAppUtilsLib::H264DecoderFFmpeg::Retrieve";
    if (aImage == nullptr)
    {
        return Fail(LxResult::INVALID_PARAMETER, __LINE__, kFunction, "No image provided.");
    }
    if (!IsAvailable())
    {
        return Fail(LxResult::NOT_SUPPORTED, __LINE__, kFunction, kNotSupported);
    }
    if (mDecoder == nullptr)
    {
        return Fail(LxResult::NOT_INITIALIZED, __LINE__, kFunction, "H.264 decoder not yet initialized.");
    }
    LxMediaPictureInfo lInfo = {};
    if (GetMediaBackend()->DecoderReceive(mDecoder, &lInfo) < 0)
    {
        // No picture yet: the decoder needs more input, or the stream ended.
        return QxUtilsLib::Result(LxResult::MEDIA_FRAMEWORK_ERROR);
    }
    QxUtilsLib::Result lResult = AllocImage(aImage);
    if (!lResult.IsOK())
    {
        return lResult;
    }
    if (LxBuffer* lBuffer = aImage->GetBuffer(); lBuffer != nullptr)
    {
        lBuffer->SetTimestamp(static_cast<uint64_t>(lInfo.mTime));
        lBuffer->SetDuration(static_cast<uint64_t>(lInfo.mDuration));
    }
    lResult = CopySampleToImage(aImage);
    if (!lResult.IsOK())
    {
        return lResult;
    }
    // The picture has been delivered; the caller learns that another one
    // is ready behind it.
    return lInfo.mMoreWaiting != 0 ? QxUtilsLib::Result(LxResult::OUTPUT_INCOMPLETE) : QxUtilsLib::Result();
}

QxUtilsLib::Result H264DecoderFFmpeg::AllocImage(LxImage* aImage)
{
    // An image of the displayed size in the decoder's own format, or in the
    // format it allocates, is used as it is (attached or not).
    if (aImage->GetWidth() == mWidth && aImage->GetHeight() == mHeight &&
        (aImage->GetPixelType() == LxPixelYCbCr422_8 || aImage->GetPixelType() == LxPixelBGRa8))
    {
        return QxUtilsLib::Result();
    }
    if (aImage->IsAttached())
    {
        return Fail(LxResult::INVALID_IMAGE_SIZE, __LINE__, "LxAppUtilsLib::H264DecoderFFmpeg::AllocImage",
                    "Invalid image size, attached buffer: cannot re-alloc.");
    }
    const LxResult lAlloc = aImage->Alloc(mWidth, mHeight, LxPixelBGRa8, 0, 0, 0);
    if (!lAlloc.IsOK())
    {
        if (lAlloc.HasDescription())
        {
            return QxUtilsLib::Result(lAlloc.GetCode(), lAlloc.GetOSCode(), lAlloc.GetDescription().GetAscii());
        }
        return QxUtilsLib::Result(lAlloc.GetCode(), lAlloc.GetOSCode());
    }
    return QxUtilsLib::Result();
}

QxUtilsLib::Result H264DecoderFFmpeg::CopySampleToImage(LxImage* aImage)
{
    constexpr const char* kFunction = "LxAppUtilsLib::H264DecoderFFmpeg::CopySampleToImage";
    // The displayed picture starts at the left and top crops of the coded
    // one; the backend hands out exactly that rectangle.
    LxMediaPicture lPicture = {};
    const int32_t lMapped =
        GetMediaBackend()->DecoderMapPicture(mDecoder, mCropLeft, mCropTop, mWidth, mHeight, &lPicture);
    if (lMapped < 0)
    {
        LogMediaError(mLogger, kSourceFile, __LINE__, kFunction,
                      "mDecoder->MapPicture( mCropLeft, mCropTop, mWidth, mHeight, &lPicture )", lMapped);
        return QxUtilsLib::Result(LxResult::GENERIC_ERROR);
    }
    const uint32_t lLineBytes = (lPicture.mWidth * 16 + 7) / 8;
    mPictureView.ResetPayload();
    const LxResult lAttached = mPictureView.GetImage()->Attach(
        const_cast<uint8_t*>(lPicture.mData), lPicture.mWidth, lPicture.mHeight, LxPixelYCbCr422_8,
        static_cast<uint16_t>(lPicture.mStride - lLineBytes), 0, 0);
    if (!lAttached.IsOK())
    {
        return Fail(lAttached.GetCode(), __LINE__, kFunction, lAttached.GetDescription().GetAscii());
    }

    LxBuffer* lDestination = aImage->GetBuffer();
    if (lDestination == nullptr)
    {
        AttachImageView(mImageView, *aImage);
        lDestination = &mImageView;
    }
    const LxResult lConverted = mConverter.Convert(&mPictureView, lDestination, true, false);
    mPictureView.GetImage()->Detach();
    if (lDestination == &mImageView)
    {
        mImageView.GetImage()->Detach();
    }
    if (!lConverted.IsOK())
    {
        return FromLxResult(lConverted);
    }
    return QxUtilsLib::Result();
}

} // namespace LxAppUtilsLib
