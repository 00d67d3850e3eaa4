/*
 * Decodes an H.264 stream through the media backend, one access unit in and one picture out at a
 * time. Process checks the geometry of the access unit, creates or replaces the decoder when
 * needed and sends the bytes; Retrieve receives a picture, readies the caller's image and converts
 * the picture into it. The stored size and crops link the two sides: they size the decoder and
 * select the displayed rectangle of the coded picture. Process has to succeed before Retrieve can
 * deliver anything, since it is what brings the decoder into being.
 */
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

// Leaves the stored geometry alone, so a decoder of the same size can be created again later. The
// backend is asked for just when there is a decoder to destroy.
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
    // Create reads this flag when it builds a decoder. One that already exists keeps the mode it
    // was created with until the geometry changes.
    mLowLatency = aEnabled;
}

bool H264DecoderFFmpeg::GetLowLatencyEnabled()
{
    return mLowLatency.load();
}

// Lets the SDK parse the bytes through mSpsView and compares size and all four crops with what the
// access unit claims. Empty data, or bytes that yield no geometry, count as disagreement.
bool H264DecoderFFmpeg::AgreesWithItsSps(const ILxH264AccessUnit* aAccessUnit)
{
    // The SDK reads the sequence parameter set of the access unit's own
    // bytes; a view of them, no copy.
    if (aAccessUnit->GetNALData() == nullptr || aAccessUnit->GetNALDataSize() == 0 ||
        !mSpsView.Attach(const_cast<uint8_t*>(aAccessUnit->GetNALData()), aAccessUnit->GetNALDataSize()).IsOK())
    {
        return false;
    }
    mSpsView.SetPayloadSize(aAccessUnit->GetNALDataSize());
    const ILxH264AccessUnit* lOwn = mSpsView.GetH264AccessUnit();
    const bool lAgrees = lOwn != nullptr && lOwn->HasGeometry() && lOwn->GetWidth() == aAccessUnit->GetWidth() &&
                         lOwn->GetHeight() == aAccessUnit->GetHeight() &&
                         lOwn->GetCropTop() == aAccessUnit->GetCropTop() &&
                         lOwn->GetCropLeft() == aAccessUnit->GetCropLeft() &&
                         lOwn->GetCropBottom() == aAccessUnit->GetCropBottom() &&
                         lOwn->GetCropRight() == aAccessUnit->GetCropRight();
    // The bytes belong to the caller, so the view lets go of them before returning. The comparison
    // is finished by then, as lOwn comes from the view and is not used after this.
    mSpsView.Detach();
    return lAgrees;
}

// Takes over new geometry, then makes sure that a decoder exists for it. An access unit without
// geometry goes to the present decoder, or to a new one built from the stored geometry if there is
// none.
QxUtilsLib::Result H264DecoderFFmpeg::CreateIfNeeded(const ILxH264AccessUnit* aAccessUnit)
{
    // Geometry with a zero side is no geometry. Any other must be the one
    // that the access unit's own sequence parameter set declares: a decoder
    // and the caller's images are sized from it.
    if (aAccessUnit->HasGeometry() && aAccessUnit->GetWidth() != 0 && aAccessUnit->GetHeight() != 0 &&
        !AgreesWithItsSps(aAccessUnit))
    {
        return Fail(LxResult::INVALID_PARAMETER, __LINE__, "LxAppUtilsLib::H264DecoderFFmpeg::CreateIfNeeded",
                    FormatText("The access unit's geometry (%u x %u, crops %u, %u, %u, %u) is not that of its "
                               "sequence parameter set.",
                               aAccessUnit->GetWidth(), aAccessUnit->GetHeight(), aAccessUnit->GetCropTop(),
                               aAccessUnit->GetCropLeft(), aAccessUnit->GetCropBottom(), aAccessUnit->GetCropRight())
                        .c_str());
    }
    // Geometry with a zero side skipped the check above but is still stored here. It releases a
    // decoder of another size, and the call then ends in NOT_INITIALIZED.
    if (aAccessUnit->HasGeometry())
    {
        const uint32_t lWidth = aAccessUnit->GetWidth();
        const uint32_t lHeight = aAccessUnit->GetHeight();
        const uint32_t lTop = aAccessUnit->GetCropTop();
        const uint32_t lLeft = aAccessUnit->GetCropLeft();
        const uint32_t lBottom = aAccessUnit->GetCropBottom();
        const uint32_t lRight = aAccessUnit->GetCropRight();
        // The crops count as well as the size: they are part of the coded size the decoder is
        // created with, and CopySampleToImage takes its offsets from them.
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
    // Reached without a decoder, either because the geometry has just changed or because an
    // earlier Create failed. In the second case the stored geometry allows another attempt with
    // each following access unit.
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
    // The coded size is passed, not the displayed one: 1920 x 1080 with a bottom crop of 8 creates
    // a decoder for 1920 x 1088.
    const int32_t lResult = GetMediaBackend()->DecoderCreate(GetWidth(), GetHeight(), mLowLatency.load() ? 1 : 0,
                                                             &mDecoder, &lFailedCall);
    if (lResult < 0)
    {
        // Process, Reset and Retrieve take a non-null mDecoder for a usable one, so nothing the
        // failed call may have stored there is kept.
        mDecoder = nullptr;
        LogMediaError(mLogger, kSourceFile, __LINE__, "LxAppUtilsLib::H264DecoderFFmpeg::Create", lFailedCall,
                      lResult);
        return QxUtilsLib::Result(LxResult::MEDIA_FRAMEWORK_ERROR);
    }
    // Resetting a decoder that was just created cannot fail.
    (void)Reset();
    return QxUtilsLib::Result();
}

QxUtilsLib::Result H264DecoderFFmpeg::Process(const ILxH264AccessUnit* aAccessUnit)
{
    constexpr const char* kFunction = "LxAppUtilsLib::H264DecoderFFmpeg::Process";
    if (aAccessUnit == nullptr)
    {
        return Fail(LxResult::INVALID_PARAMETER, __LINE__, kFunction, "No access unit provided.");
    }
    // Tested before the backend is first used. The null check comes earlier still, so a missing
    // access unit is reported as such on every platform.
    if (!IsAvailable())
    {
        return Fail(LxResult::NOT_SUPPORTED, __LINE__, kFunction, kNotSupported);
    }
    // An access unit meant to end the stream must carry no geometry: with a non-zero size and no
    // data it would fail the comparison with its parameter set and never reach the decoder.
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
    // Without a decoder there is nothing to flush, which counts as success. Otherwise the decoder
    // and its geometry stay, so decoding can go on without a new sequence parameter set having to
    // create it.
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

// Receives one picture and writes it into aImage. Checks and allocation come before the pixels, so
// a failure up to there leaves no partly converted picture behind.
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
    // Every negative answer is treated as "no picture" and is not logged, because it is the
    // ordinary outcome of asking before enough input has been sent.
    if (GetMediaBackend()->DecoderReceive(mDecoder, &lInfo) < 0)
    {
        // No picture yet: the decoder needs more input, or the stream ended.
        return QxUtilsLib::Result(LxResult::MEDIA_FRAMEWORK_ERROR);
    }
    // A picture that does not hold the displayed rectangle is refused
    // before the caller's image is touched.
    if (uint64_t{mCropLeft} + mWidth > lInfo.mCodedWidth || uint64_t{mCropTop} + mHeight > lInfo.mCodedHeight)
    {
        return Fail(LxResult::GENERIC_ERROR, __LINE__, kFunction,
                    FormatText("The decoded picture (%u x %u) does not hold the stream's displayed picture "
                               "(%u x %u at %u, %u).",
                               lInfo.mCodedWidth, lInfo.mCodedHeight, mWidth, mHeight, mCropLeft, mCropTop)
                        .c_str());
    }
    // Comes before the timestamps and the copy, since both work on the image as it stands after a
    // possible reallocation.
    QxUtilsLib::Result lResult = AllocImage(aImage);
    if (!lResult.IsOK())
    {
        return lResult;
    }
    // An image that belongs to no buffer has nowhere to keep the times; they are dropped and the
    // picture is still delivered.
    if (LxBuffer* lBuffer = aImage->GetBuffer(); lBuffer != nullptr)
    {
        // Setting a buffer attribute cannot fail for a buffer that exists.
        (void)lBuffer->SetTimestamp(static_cast<uint64_t>(lInfo.mTime));
        (void)lBuffer->SetDuration(static_cast<uint64_t>(lInfo.mDuration));
    }
    // A failed copy is returned ahead of the hint about further pictures. OUTPUT_INCOMPLETE below
    // therefore means that aImage is filled, and a caller must not take it for a lost picture.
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
    // An image of the displayed size in any pixel type that the picture
    // converts into is used as it is (attached or not).
    if (aImage->GetWidth() == mWidth && aImage->GetHeight() == mHeight &&
        LxBufferConverter::IsConversionSupported(LxPixelYCbCr422_8, aImage->GetPixelType()))
    {
        return QxUtilsLib::Result();
    }
    // Attached memory was supplied from outside and has a fixed size, so a picture that does not
    // fit it is refused instead of being given new memory.
    if (aImage->IsAttached())
    {
        return Fail(LxResult::INVALID_IMAGE_SIZE, __LINE__, "LxAppUtilsLib::H264DecoderFFmpeg::AllocImage",
                    "Invalid image size, attached buffer: cannot re-alloc.");
    }
    // The image becomes BGRa8 whatever it was before: a Mono8 image of the wrong size does not
    // keep its pixel type. A caller who wants another type passes an image that already has the
    // displayed size.
    const LxResult lAlloc = aImage->Alloc(mWidth, mHeight, LxPixelBGRa8, 0, 0, 0);
    if (!lAlloc.IsOK())
    {
        // Built by hand because FromLxResult would drop the operating-system code.
        if (lAlloc.HasDescription())
        {
            return QxUtilsLib::Result(lAlloc.GetCode(), lAlloc.GetOSCode(), lAlloc.GetDescription().GetAscii());
        }
        return QxUtilsLib::Result(lAlloc.GetCode(), lAlloc.GetOSCode());
    }
    return QxUtilsLib::Result();
}

// Converts the picture last received into aImage, which AllocImage has already made fit. From the
// point where mImageView may be attached, each way out passes through ReleaseImageView.
QxUtilsLib::Result H264DecoderFFmpeg::CopySampleToImage(LxImage* aImage)
{
    constexpr const char* kFunction = "LxAppUtilsLib::H264DecoderFFmpeg::CopySampleToImage";
    LxBuffer* lDestination = aImage->GetBuffer();
    if (lDestination == nullptr)
    {
        // The converter writes to a buffer, so an image without one is wrapped in mImageView. The
        // view describes the caller's memory and the pixels land there directly.
        AttachImageView(mImageView, *aImage);
        lDestination = &mImageView;
    }
    LxResult lConverted;
    // The displayed picture starts at the left and top crops of the coded
    // one. A 4:2:0 picture (the usual one, whose crops are even) is converted
    // from the decoder's own planes into the caller's image in one pass;
    // any other form is first converted to YCbCr422_8 by the backend.
    LxMediaPlanes lPlanes = {};
    // One chroma sample of a 4:2:0 picture covers 2 x 2 luma samples, so an odd crop would begin
    // in the middle of one. Such crops take the other branch without asking for planes. A negative
    // answer from DecoderGetPlanes is no failure here, it just selects that branch too.
    if (mCropLeft % 2 == 0 && mCropTop % 2 == 0 && GetMediaBackend()->DecoderGetPlanes(mDecoder, &lPlanes) >= 0)
    {
        LxYCbCr420Planes lSource;
        // With a top crop of 8, a left crop of 4 and strides of 1952 and 976, luma starts at 8 *
        // 1952 + 4 = 15620 and each chroma plane at 4 * 976 + 2 = 3906. The size_t casts let the
        // products run in the width of a pointer offset.
        lSource.mY = lPlanes.mData[0] + size_t(mCropTop) * lPlanes.mStride[0] + mCropLeft;
        lSource.mCb = lPlanes.mData[1] + size_t(mCropTop / 2) * lPlanes.mStride[1] + mCropLeft / 2;
        lSource.mCr = lPlanes.mData[2] + size_t(mCropTop / 2) * lPlanes.mStride[2] + mCropLeft / 2;
        lSource.mYPitch = lPlanes.mStride[0];
        lSource.mCbPitch = lPlanes.mStride[1];
        lSource.mCrPitch = lPlanes.mStride[2];
        // The displayed size, because the plane pointers already stand at the crops; the strides
        // remain those of the whole coded rows.
        lSource.mWidth = mWidth;
        lSource.mHeight = mHeight;
        lConverted = mConverter.ConvertPlanes(lSource, lDestination, false);
    }
    else
    {
        LxMediaPicture lPicture = {};
        // The crops go to the backend in this branch, so lPicture already starts at the displayed
        // corner and no offset is added afterwards.
        const int32_t lMapped =
            GetMediaBackend()->DecoderMapPicture(mDecoder, mCropLeft, mCropTop, mWidth, mHeight, &lPicture);
        if (lMapped < 0)
        {
            LogMediaError(mLogger, kSourceFile, __LINE__, kFunction,
                          "mDecoder->MapPicture( mCropLeft, mCropTop, mWidth, mHeight, &lPicture )", lMapped);
            ReleaseImageView(lDestination);
            return QxUtilsLib::Result(LxResult::GENERIC_ERROR);
        }
        // YCbCr422_8 takes 16 bits per pixel, so 1920 pixels fill 3840 bytes. Attach is given the
        // padding behind each line and not the stride: a stride of 3904 leaves 64.
        const uint32_t lLineBytes = (lPicture.mWidth * 16 + 7) / 8;
        mPictureView.ResetPayload();
        // The cast is there because the attached memory is passed as writable; mPictureView serves
        // purely as the source of the conversion.
        const LxResult lAttached = mPictureView.GetImage()->Attach(
            const_cast<uint8_t*>(lPicture.mData), lPicture.mWidth, lPicture.mHeight, LxPixelYCbCr422_8,
            static_cast<uint16_t>(lPicture.mStride - lLineBytes), 0, 0);
        if (!lAttached.IsOK())
        {
            ReleaseImageView(lDestination);
            return Fail(lAttached.GetCode(), __LINE__, kFunction, lAttached.GetDescription().GetAscii());
        }
        lConverted = mConverter.Convert(&mPictureView, lDestination, true, false);
        // The pixels belong to the backend. The view is detached before lConverted is looked at,
        // so a failed conversion does not leave it pointing at them either.
        mPictureView.GetImage()->Detach();
    }
    // Done ahead of the check for the same reason: mImageView must not keep the caller's memory
    // past this call, whether the conversion worked or not.
    ReleaseImageView(lDestination);
    if (!lConverted.IsOK())
    {
        return FromLxResult(lConverted);
    }
    return QxUtilsLib::Result();
}

void H264DecoderFFmpeg::ReleaseImageView(LxBuffer* aDestination)
{
    // The address tells the two cases apart. A buffer of the caller's own is left attached as it
    // came; just the view set up in CopySampleToImage is undone.
    if (aDestination == &mImageView)
    {
        mImageView.GetImage()->Detach();
    }
}

} // namespace LxAppUtilsLib
