#include <LxSdk/LxBufferConverter.h>

#include "Buffers/BufferOps.h"
#include "Pixels/ConverterKernels.h"
#include "Pixels/VectorStore.h"
#include <QxUtils/QxWorkerPool.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace LxSdkLib;

namespace
{

// A count the caller asks for is taken up to this many threads; the default
// is one per core of the machine. How many of them a conversion uses follows
// from the bytes it moves (WorkerPool::BandsFor).
constexpr uint32_t kMaxWorkers = 64;
// Destinations from this size on are written with stores that bypass the
// caches (VectorStore.h): a frame this large would only push everything
// else out of them on its way to memory.
constexpr uint64_t kMinStreamedBytes = 16 * 1024 * 1024;

uint32_t ResolveWorkerCount(int32_t aRequested)
{
    return aRequested > 0 ? std::min<uint32_t>(uint32_t(aRequested), kMaxWorkers) : 0;
}

} // namespace

struct LxBufferConverter::Impl
{
    explicit Impl(uint32_t aWorkers) : mPool(aWorkers) {}

    QxUtilsLib::WorkerPool mPool;
    // One scratch area per thread of the pool, kept between conversions.
    std::vector<std::vector<uint8_t>> mScratch;
};

LxBufferConverter::LxBufferConverter(int32_t aWorkerThreadCount)
    : mImpl(std::make_unique<Impl>(ResolveWorkerCount(aWorkerThreadCount)))
{
}

LxBufferConverter::~LxBufferConverter() = default;

int32_t LxBufferConverter::GetWorkerThreadCount() const
{
    return int32_t(mImpl->mPool.GetConcurrency());
}

bool LxBufferConverter::IsConversionSupported(LxPixelType aSource, LxPixelType aDestination)
{
    ConversionPlan lPlan;
    return FindConversion(aSource, aDestination, lPlan);
}

LxResult LxBufferConverter::Convert(const LxBuffer* aSource, LxBuffer* aDestination, bool aReallocateDestination,
                                    bool aCopyBufferAttributes)
{
    if (aSource == nullptr || aDestination == nullptr)
    {
        return LxResult(LxResult::INVALID_PARAMETER, LxString("LxBufferConverter::Convert: null buffer"));
    }
    const LxImage& lSource = *aSource->GetImage();
    LxImage& lDestination = *aDestination->GetImage();
    if (!HasPixels(lSource))
    {
        return LxResult(LxResult::INVALID_PARAMETER, LxString("LxBufferConverter::Convert: the source has no image"));
    }
    const LxPixelType lSourceType = lSource.GetPixelType();
    const LxPixelType lDestinationType = lDestination.GetPixelType();
    ConversionPlan lPlan;
    if (!FindConversion(lSourceType, lDestinationType, lPlan))
    {
        return LxResult(LxResult::NOT_SUPPORTED,
                        LxString(std::string("LxBufferConverter::Convert: no conversion from ") +
                                 LxImage::PixelTypeToString(lSourceType).GetAscii() + " to " +
                                 LxImage::PixelTypeToString(lDestinationType).GetAscii()));
    }
    const uint32_t lWidth = lSource.GetWidth();
    const uint32_t lHeight = lSource.GetHeight();
    if (LxImage::IsPixelBayer(lSourceType) && !lPlan.mCopy && (lWidth < 2 || lHeight < 2))
    {
        return LxResult(LxResult::INVALID_IMAGE_SIZE,
                        LxString("LxBufferConverter::Convert: demosaicing needs at least two lines and two columns"));
    }
    if (aSource == aDestination)
    {
        // Only the identity can run in place, and it has nothing to do.
        return lPlan.mCopy ? LxResult(LxResult::OK)
                           : LxResult(LxResult::INVALID_PARAMETER,
                                      LxString("LxBufferConverter::Convert: source and destination are the same buffer"));
    }
    if (lDestination.GetWidth() != lWidth || lDestination.GetHeight() != lHeight ||
        lDestination.GetDataPointer() == nullptr)
    {
        if (!aReallocateDestination)
        {
            return LxResult(LxResult::INVALID_IMAGE_SIZE,
                            LxString("LxBufferConverter::Convert: the destination image has another size"));
        }
        LxResult lResult = FitImage(lDestination, lWidth, lHeight, lDestinationType, "LxBufferConverter::Convert");
        if (lResult.IsFailure())
        {
            return lResult;
        }
    }

    // A destination that describes the source's own memory would be read
    // while it is written; only the identity on the very same memory is
    // harmless (there is nothing to do).
    if (Overlaps(lSource, lDestination))
    {
        if (lPlan.mCopy && lSource.GetDataPointer() == lDestination.GetDataPointer() &&
            lSource.GetLinePitch() == lDestination.GetLinePitch())
        {
            return LxResult(LxResult::OK);
        }
        return LxResult(LxResult::INVALID_PARAMETER,
                        LxString("LxBufferConverter::Convert: the destination overlaps the source's memory"));
    }

    SourceImage lIn;
    lIn.mData = lSource.GetDataPointer();
    lIn.mPitch = lSource.GetLinePitch();
    lIn.mWidth = lWidth;
    lIn.mHeight = lHeight;
    lIn.mPixelType = lSourceType;
    uint8_t* const lOut = lDestination.GetDataPointer();
    const uint32_t lOutPitch = lDestination.GetLinePitch();

    if (lPlan.mCopy)
    {
        CopyLines(lIn.mData, lIn.mPitch, lOut, lOutPitch, LineBytes(lSource), lHeight);
    }
    else
    {
        const uint32_t lThreads = mImpl->mPool.GetConcurrency();
        const uint32_t lBands =
            mImpl->mPool.BandsFor(uint64_t(lSource.GetImageSize()) + lDestination.GetImageSize(), lHeight);
        const size_t lCanonicalBytes = size_t(lPlan.mCanonicalBytesPerPixel) * lWidth;
        const size_t lScratchBytes = lCanonicalBytes + size_t(lPlan.mScratchBytesPerPixel) * lWidth;
        const uint32_t lSlots = lBands > 1 ? lThreads : 1;
        if (mImpl->mScratch.size() < lSlots)
        {
            mImpl->mScratch.resize(lSlots);
        }
        for (uint32_t lSlot = 0; lSlot < lSlots; ++lSlot)
        {
            if (mImpl->mScratch[lSlot].size() < lScratchBytes)
            {
                mImpl->mScratch[lSlot].resize(lScratchBytes);
            }
        }
        // Unpadded lines of a one-pass conversion whose kernel needs no other
        // lines form one long line: one kernel call per band instead of one
        // per line.
        const uint32_t lInBits = LxImage::GetPixelSize(lSourceType) * lWidth;
        const uint32_t lOutBits = LxImage::GetPixelSize(lDestinationType) * lWidth;
        const bool lJoinLines = (lPlan.mDecode == nullptr || lPlan.mEncode == nullptr) &&
                                !lPlan.mReadsNeighbourLines && (!lPlan.mPairsPixels || lWidth % 2 == 0) &&
                                lInBits % 8 == 0 && lOutBits % 8 == 0 && lIn.mPitch == lInBits / 8 &&
                                lOutPitch == lOutBits / 8;
        [[maybe_unused]] const bool lStream = lDestination.GetImageSize() >= kMinStreamedBytes;
        const QxUtilsLib::WorkerPool::Task lTask = [&](uint32_t aBand, uint32_t aSlot) {
#if defined(__SSE2__)
            gStreamStores = lStream;
#endif
            uint32_t lFirst = 0;
            uint32_t lEnd = 0;
            QxUtilsLib::WorkerPool::BandLines(lHeight, lBands, aBand, lFirst, lEnd);
            if (lJoinLines)
            {
                const uint32_t lJoinedWidth = lWidth * (lEnd - lFirst);
                uint8_t* lOutLine = lOut + size_t(lFirst) * lOutPitch;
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
            uint8_t* lCanonical = mImpl->mScratch[aSlot].data();
            uint8_t* lDecoderScratch = lCanonical + lCanonicalBytes;
            for (uint32_t lLine = lFirst; lLine < lEnd; ++lLine)
            {
                uint8_t* lOutLine = lOut + size_t(lLine) * lOutPitch;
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
        };
        mImpl->mPool.Run(lBands, lTask);
    }

    if (aCopyBufferAttributes)
    {
        CopyBufferAttributes(*aSource, *aDestination);
    }
    return LxResult(LxResult::OK);
}
