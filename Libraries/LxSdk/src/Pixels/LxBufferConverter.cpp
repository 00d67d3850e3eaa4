#include <LxSdk/LxBufferConverter.h>

#include "Buffers/BufferOps.h"
#include "Pixels/CacheGeometry.h"
#include "Pixels/ConverterKernels.h"
#include "Pixels/VectorStore.h"

#include <QxUtils/QxSplitTuner.h>
#include <QxUtils/QxWorkerPool.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace LxSdkLib;

namespace
{

// A count the caller asks for is taken up to this many threads; the default
// is one per core of the machine. How many of them a conversion uses follows
// from the bytes it moves (WorkerPool::SplitFor).
constexpr uint32_t kMaxWorkers = 64;

uint32_t ResolveWorkerCount(int32_t aRequested)
{
    return aRequested > 0 ? std::min<uint32_t>(uint32_t(aRequested), kMaxWorkers) : 0;
}

// Checks the buffers and finds the conversion. False with the result the
// conversion ends with (a failure, or OK when there is nothing to do).
bool Validate(const LxBuffer* aSource, const LxBuffer* aDestination, ConversionPlan& aPlan, LxResult& aResult)
{
    if (aSource == nullptr || aDestination == nullptr)
    {
        aResult = LxResult(LxResult::INVALID_PARAMETER, LxString("LxBufferConverter::Convert: null buffer"));
        return false;
    }
    const LxImage& lSource = *aSource->GetImage();
    const LxImage& lDestination = *aDestination->GetImage();
    if (!HasPixels(lSource))
    {
        aResult = LxResult(LxResult::INVALID_PARAMETER, LxString("LxBufferConverter::Convert: the source has no image"));
        return false;
    }
    const LxPixelType lSourceType = lSource.GetPixelType();
    const LxPixelType lDestinationType = lDestination.GetPixelType();
    if (!FindConversion(lSourceType, lDestinationType, aPlan))
    {
        aResult = LxResult(LxResult::NOT_SUPPORTED,
                           LxString(std::string("LxBufferConverter::Convert: no conversion from ") +
                                    LxImage::PixelTypeToString(lSourceType).GetAscii() + " to " +
                                    LxImage::PixelTypeToString(lDestinationType).GetAscii()));
        return false;
    }
    if (LxImage::IsPixelBayer(lSourceType) && !aPlan.mCopy && (lSource.GetWidth() < 2 || lSource.GetHeight() < 2))
    {
        aResult = LxResult(LxResult::INVALID_IMAGE_SIZE,
                           LxString("LxBufferConverter::Convert: demosaicing needs at least two lines and two columns"));
        return false;
    }
    if (aSource == aDestination)
    {
        // Only the identity can run in place, and it has nothing to do.
        aResult = aPlan.mCopy ? LxResult(LxResult::OK)
                              : LxResult(LxResult::INVALID_PARAMETER,
                                         LxString("LxBufferConverter::Convert: source and destination are the same buffer"));
        return false;
    }
    return true;
}

// Gives the destination the source's size when it has another one and
// aReallocate allows, and makes sure it does not describe the source's
// memory. False with the result the conversion ends with.
bool FitDestination(const LxImage& aSource, LxImage& aDestination, const ConversionPlan& aPlan, bool aReallocate,
                    LxResult& aResult)
{
    const uint32_t lWidth = aSource.GetWidth();
    const uint32_t lHeight = aSource.GetHeight();
    if (aDestination.GetWidth() != lWidth || aDestination.GetHeight() != lHeight ||
        aDestination.GetDataPointer() == nullptr)
    {
        if (!aReallocate)
        {
            aResult = LxResult(LxResult::INVALID_IMAGE_SIZE,
                               LxString("LxBufferConverter::Convert: the destination image has another size"));
            return false;
        }
        aResult = FitImage(aDestination, lWidth, lHeight, aDestination.GetPixelType(), "LxBufferConverter::Convert");
        if (aResult.IsFailure())
        {
            return false;
        }
    }

    // A destination that describes the source's own memory would be read
    // while it is written; only the identity on the very same memory is
    // harmless (there is nothing to do).
    if (Overlaps(aSource, aDestination))
    {
        if (aPlan.mCopy && aSource.GetDataPointer() == aDestination.GetDataPointer() &&
            aSource.GetLinePitch() == aDestination.GetLinePitch())
        {
            aResult = LxResult(LxResult::OK);
            return false;
        }
        aResult = LxResult(LxResult::INVALID_PARAMETER,
                           LxString("LxBufferConverter::Convert: the destination overlaps the source's memory"));
        return false;
    }
    return true;
}

// How a conversion is cut into bands of lines, one per task of the pool.
struct BandPlan
{
    const ConversionPlan* mPlan = nullptr;
    SourceImage mIn;
    uint8_t* mOut = nullptr;
    uint32_t mOutPitch = 0;
    QxUtilsLib::WorkerPool::Split mSplit;
    // The conversion's kind for the split tuner, and the bytes it moves.
    uint64_t mKind = 0;
    uint64_t mBytes = 0;
    // The bytes of one line in the canonical form, at the start of a
    // thread's scratch area; the decoder's own scratch follows them.
    size_t mCanonicalBytes = 0;
    // Unpadded lines of a one-pass conversion whose kernel needs no other
    // lines form one long line: one kernel call per band instead of one
    // per line.
    bool mJoinLines = false;
    // The frames are too large for the caches, so the destination bypasses
    // them.
    bool mStream = false;
};

} // namespace

struct LxBufferConverter::Impl
{
    explicit Impl(uint32_t aWorkers) : mPool(aWorkers) {}

    // Cuts the conversion of aSource into aDestination into bands and gives
    // every thread that runs one a scratch area large enough.
    BandPlan PlanBands(const ConversionPlan& aPlan, const LxImage& aSource, LxImage& aDestination);
    // How many bands a conversion that reads and writes aBytes over aHeight
    // lines runs in, with a scratch area of at least aScratchBytes for each
    // thread that may take one.
    QxUtilsLib::WorkerPool::Split PrepareBands(uint64_t aKind, uint64_t aBytes, uint32_t aHeight,
                                               size_t aScratchBytes);
    // Converts the lines of band aBand with the scratch area of slot aSlot.
    void RunBand(const BandPlan& aBands, uint32_t aBand, uint32_t aSlot);

    QxUtilsLib::WorkerPool mPool;
    // One scratch area per thread of the pool, kept between conversions.
    std::vector<std::vector<uint8_t>> mScratch;
    QxUtilsLib::SplitTuner mTuner;
};

namespace
{

// The kind of a conversion, for the tuner: its source and destination types.
uint64_t ConversionKind(LxPixelType aSource, LxPixelType aDestination)
{
    return uint64_t{aSource} << 32 | aDestination;
}

// The source type that stands for three YCbCr 4:2:0 planes.
constexpr LxPixelType kPlanesKind = 0xffffffffu;

} // namespace

BandPlan LxBufferConverter::Impl::PlanBands(const ConversionPlan& aPlan, const LxImage& aSource,
                                            LxImage& aDestination)
{
    BandPlan lBands;
    lBands.mPlan = &aPlan;
    lBands.mIn.mData = aSource.GetDataPointer();
    lBands.mIn.mPitch = aSource.GetLinePitch();
    lBands.mIn.mWidth = aSource.GetWidth();
    lBands.mIn.mHeight = aSource.GetHeight();
    lBands.mIn.mPixelType = aSource.GetPixelType();
    lBands.mOut = aDestination.GetDataPointer();
    lBands.mOutPitch = aDestination.GetLinePitch();
    const uint32_t lWidth = lBands.mIn.mWidth;
    const uint32_t lHeight = lBands.mIn.mHeight;

    lBands.mCanonicalBytes = size_t(aPlan.mCanonicalBytesPerPixel) * lWidth;
    lBands.mKind = ConversionKind(lBands.mIn.mPixelType, aDestination.GetPixelType());
    lBands.mBytes = uint64_t(aSource.GetImageSize()) + aDestination.GetImageSize();
    lBands.mSplit = PrepareBands(lBands.mKind, lBands.mBytes, lHeight,
                                 lBands.mCanonicalBytes + size_t(aPlan.mScratchBytesPerPixel) * lWidth);
    lBands.mStream = WantsStreamingStores(lBands.mBytes, lBands.mSplit.mThreads, GetCacheGeometry());
    // In 64 bits: a line of half a gigabyte has more bits than 32 bits count.
    const uint64_t lInBits = uint64_t{LxImage::GetPixelSize(aSource.GetPixelType())} * lWidth;
    const uint64_t lOutBits = uint64_t{LxImage::GetPixelSize(aDestination.GetPixelType())} * lWidth;
    lBands.mJoinLines = (aPlan.mDecode == nullptr || aPlan.mEncode == nullptr) && !aPlan.mReadsNeighbourLines &&
                        (!aPlan.mPairsPixels || lWidth % 2 == 0) && lInBits % 8 == 0 && lOutBits % 8 == 0 &&
                        lBands.mIn.mPitch == lInBits / 8 && lBands.mOutPitch == lOutBits / 8;
    return lBands;
}

QxUtilsLib::WorkerPool::Split LxBufferConverter::Impl::PrepareBands(uint64_t aKind, uint64_t aBytes,
                                                                    uint32_t aHeight, size_t aScratchBytes)
{
    const QxUtilsLib::WorkerPool::Split lSplit = mTuner.Choose(mPool, aKind, aBytes, aHeight);
    const uint32_t lSlots = lSplit.mThreads > 1 ? mPool.GetConcurrency() : 1;
    if (mScratch.size() < lSlots)
    {
        mScratch.resize(lSlots);
    }
    for (uint32_t lSlot = 0; lSlot < lSlots; ++lSlot)
    {
        if (mScratch[lSlot].size() < aScratchBytes)
        {
            mScratch[lSlot].resize(aScratchBytes);
        }
    }
    return lSplit;
}

void LxBufferConverter::Impl::RunBand(const BandPlan& aBands, uint32_t aBand, uint32_t aSlot)
{
    const ConversionPlan& lPlan = *aBands.mPlan;
    const SourceImage& lIn = aBands.mIn;
    const uint32_t lWidth = lIn.mWidth;
    const uint32_t lHeight = lIn.mHeight;
    uint32_t lFirst = 0;
    uint32_t lEnd = 0;
    QxUtilsLib::WorkerPool::BandLines(lHeight, aBands.mSplit.mBands, aBand, lFirst, lEnd);
#if defined(__SSE2__)
    gStreamStores = aBands.mStream;
#endif
    if (aBands.mJoinLines)
    {
        const uint32_t lJoinedWidth = lWidth * (lEnd - lFirst);
        uint8_t* lOutLine = aBands.mOut + size_t(lFirst) * aBands.mOutPitch;
        if (lPlan.mDecode == nullptr)
        {
            lPlan.mEncode(lIn.Line(lFirst), lOutLine, lJoinedWidth);
        }
        else
        {
            SourceImage lJoined = lIn;
            lJoined.mData = lIn.Line(lFirst);
            lJoined.mWidth = lJoinedWidth;
            lJoined.mHeight = 1;
            lPlan.mDecode(lJoined, 0, lOutLine, nullptr);
        }
        return;
    }
    uint8_t* lCanonical = mScratch[aSlot].data();
    uint8_t* lDecoderScratch = lCanonical + aBands.mCanonicalBytes;
    for (uint32_t lLine = lFirst; lLine < lEnd; ++lLine)
    {
        uint8_t* lOutLine = aBands.mOut + size_t(lLine) * aBands.mOutPitch;
        if (lPlan.mDecode == nullptr)
        {
            lPlan.mEncode(lIn.Line(lLine), lOutLine, lWidth);
        }
        else if (lPlan.mEncode == nullptr)
        {
            lPlan.mDecode(lIn, lLine, lOutLine, lDecoderScratch);
        }
        else
        {
            lPlan.mDecode(lIn, lLine, lCanonical, lDecoderScratch);
            lPlan.mEncode(lCanonical, lOutLine, lWidth);
        }
    }
}

LxBufferConverter::LxBufferConverter(int32_t aWorkerThreadCount)
    : mImpl(std::make_unique<Impl>(ResolveWorkerCount(aWorkerThreadCount)))
{
}

LxBufferConverter::~LxBufferConverter() = default;

int32_t LxBufferConverter::GetWorkerThreadCount() const
{
    return int32_t(mImpl->mPool.GetConcurrency());
}

LxResult LxBufferConverter::ConvertPlanes(const LxYCbCr420Planes& aSource, LxBuffer* aDestination,
                                          bool aReallocateDestination)
{
    constexpr const char* kOperation = "LxBufferConverter::ConvertPlanes";
    if (aDestination == nullptr || aSource.mY == nullptr || aSource.mCb == nullptr || aSource.mCr == nullptr ||
        aSource.mWidth == 0 || aSource.mHeight == 0)
    {
        return LxResult(LxResult::INVALID_PARAMETER,
                        LxString("LxBufferConverter::ConvertPlanes: null buffer or empty picture"));
    }
    LxImage& lDestination = *aDestination->GetImage();
    const LxPixelType lDestinationType = lDestination.GetPixelType();
    ConversionPlan lPlan;
    if (!FindConversion(LxPixelYCbCr422_8, lDestinationType, lPlan))
    {
        return LxResult(LxResult::NOT_SUPPORTED,
                        LxString(std::string("LxBufferConverter::ConvertPlanes: no conversion to ") +
                                 LxImage::PixelTypeToString(lDestinationType).GetAscii()));
    }
    const uint32_t lWidth = aSource.mWidth;
    const uint32_t lHeight = aSource.mHeight;
    if (lDestination.GetWidth() != lWidth || lDestination.GetHeight() != lHeight ||
        lDestination.GetDataPointer() == nullptr)
    {
        if (!aReallocateDestination)
        {
            return LxResult(LxResult::INVALID_IMAGE_SIZE,
                            LxString("LxBufferConverter::ConvertPlanes: the destination image has another size"));
        }
        LxResult lResult = FitImage(lDestination, lWidth, lHeight, lDestinationType, kOperation);
        if (lResult.IsFailure())
        {
            return lResult;
        }
    }

    // Each line is packed into the thread's scratch (where it stays in the
    // cache) and converted from there, as a YCbCr422_8 line would be; a
    // YCbCr422_8 destination of even width takes the packed line directly.
    const size_t lPackedBytes = size_t(lWidth + 1) / 2 * 4;
    const size_t lCanonicalBytes = size_t(lPlan.mCanonicalBytesPerPixel) * lWidth;
    const size_t lScratchBytes = lPackedBytes + lCanonicalBytes + size_t(lPlan.mScratchBytesPerPixel) * lWidth;
    // The luma plane, two chroma planes of a quarter of its size each, and
    // the destination.
    const uint64_t lPlaneBytes = uint64_t(lWidth) * lHeight * 3 / 2;
    const uint64_t lBytes = lPlaneBytes + lDestination.GetImageSize();
    const uint64_t lKind = ConversionKind(kPlanesKind, lDestinationType);
    const QxUtilsLib::WorkerPool::Split lSplit = mImpl->PrepareBands(lKind, lBytes, lHeight, lScratchBytes);
    [[maybe_unused]] const bool lStream = WantsStreamingStores(lBytes, lSplit.mThreads, GetCacheGeometry());
    uint8_t* const lOut = lDestination.GetDataPointer();
    const uint32_t lOutPitch = lDestination.GetLinePitch();
    const bool lPackInPlace = lPlan.mCopy && lWidth % 2 == 0;
    const QxUtilsLib::WorkerPool::Task lTask = [&](uint32_t aBand, uint32_t aSlot) {
        uint32_t lFirst = 0;
        uint32_t lEnd = 0;
        QxUtilsLib::WorkerPool::BandLines(lHeight, lSplit.mBands, aBand, lFirst, lEnd);
#if defined(__SSE2__)
        gStreamStores = lStream;
#endif
        uint8_t* lPacked = mImpl->mScratch[aSlot].data();
        uint8_t* lCanonical = lPacked + lPackedBytes;
        uint8_t* lDecoderScratch = lCanonical + lCanonicalBytes;
        SourceImage lLine;
        lLine.mData = lPacked;
        lLine.mPitch = uint32_t(lPackedBytes);
        lLine.mWidth = lWidth;
        lLine.mHeight = 1;
        lLine.mPixelType = LxPixelYCbCr422_8;
        for (uint32_t lY = lFirst; lY < lEnd; ++lY)
        {
            uint8_t* lOutLine = lOut + size_t(lY) * lOutPitch;
            PackYCbCr420Line(aSource.mY + size_t(lY) * aSource.mYPitch, aSource.mCb + size_t(lY / 2) * aSource.mCbPitch,
                             aSource.mCr + size_t(lY / 2) * aSource.mCrPitch, lPackInPlace ? lOutLine : lPacked,
                             lWidth);
            if (lPackInPlace)
            {
                continue;
            }
            if (lPlan.mCopy)
            {
                std::memcpy(lOutLine, lPacked, size_t(lWidth) * 2);
            }
            else if (lPlan.mEncode == nullptr)
            {
                lPlan.mDecode(lLine, 0, lOutLine, lDecoderScratch);
            }
            else
            {
                lPlan.mDecode(lLine, 0, lCanonical, lDecoderScratch);
                lPlan.mEncode(lCanonical, lOutLine, lWidth);
            }
        }
    };
    mImpl->mTuner.Run(mImpl->mPool, lKind, lBytes, lSplit, lTask);
    return LxResult(LxResult::OK);
}

bool LxBufferConverter::IsConversionSupported(LxPixelType aSource, LxPixelType aDestination)
{
    ConversionPlan lPlan;
    return FindConversion(aSource, aDestination, lPlan);
}

LxResult LxBufferConverter::Convert(const LxBuffer* aSource, LxBuffer* aDestination, bool aReallocateDestination,
                                    bool aCopyBufferAttributes)
{
    ConversionPlan lPlan;
    LxResult lResult;
    if (!Validate(aSource, aDestination, lPlan, lResult))
    {
        return lResult;
    }
    const LxImage& lSource = *aSource->GetImage();
    LxImage& lDestination = *aDestination->GetImage();
    if (!FitDestination(lSource, lDestination, lPlan, aReallocateDestination, lResult))
    {
        return lResult;
    }

    if (lPlan.mCopy)
    {
        CopyLines(lSource.GetDataPointer(), lSource.GetLinePitch(), lDestination.GetDataPointer(),
                  lDestination.GetLinePitch(), LineBytes(lSource), lSource.GetHeight());
    }
    else
    {
        const BandPlan lBands = mImpl->PlanBands(lPlan, lSource, lDestination);
        const QxUtilsLib::WorkerPool::Task lTask = [&](uint32_t aBand, uint32_t aSlot) {
            mImpl->RunBand(lBands, aBand, aSlot);
        };
        mImpl->mTuner.Run(mImpl->mPool, lBands.mKind, lBands.mBytes, lBands.mSplit, lTask);
    }

    if (aCopyBufferAttributes)
    {
        CopyBufferAttributes(*aSource, *aDestination);
    }
    return LxResult(LxResult::OK);
}
