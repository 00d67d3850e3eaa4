#include <LxSdk/LxBufferConverter.h>

#include "Buffers/BufferOps.h"
#include "Pixels/ConverterKernels.h"
#include "Pixels/WorkerPool.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

using namespace LxSdkLib;

namespace
{

// More workers than this add little: the kernels are bound by memory
// bandwidth well before.
constexpr uint32_t kMaxDefaultWorkers = 8;
// Images below this many pixels are converted on the caller's thread alone:
// waking the workers would cost more than it saves.
constexpr uint64_t kMinPixelsForBands = 64 * 1024;
// One band per thread measured fastest (smaller bands cost more hand-overs
// than they gain in balance); a band has at least kMinBandLines lines.
constexpr uint32_t kMinBandLines = 8;

uint32_t ResolveWorkerCount(int32_t aRequested)
{
    if (aRequested > 0)
    {
        return std::min<uint32_t>(uint32_t(aRequested), 64);
    }
    const uint32_t lCores = std::thread::hardware_concurrency();
    return std::clamp<uint32_t>(lCores, 1, kMaxDefaultWorkers);
}

} // namespace

struct LxBufferConverter::Impl
{
    explicit Impl(uint32_t aWorkers) : mPool(aWorkers) {}

    // How many bands an image of this size is converted in, with a scratch
    // area of at least aScratchBytes for each thread that may take one.
    uint32_t PrepareBands(uint32_t aWidth, uint32_t aHeight, size_t aScratchBytes)
    {
        const uint32_t lThreads = mPool.GetConcurrency();
        uint32_t lBands = 1;
        if (lThreads > 1 && uint64_t(aWidth) * aHeight >= kMinPixelsForBands)
        {
            lBands = std::clamp<uint32_t>(aHeight / kMinBandLines, 1, lThreads);
        }
        const uint32_t lSlots = lBands > 1 ? lThreads : 1;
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
        return lBands;
    }

    WorkerPool mPool;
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
    const uint32_t lBands = mImpl->PrepareBands(lWidth, lHeight, lScratchBytes);
    uint8_t* const lOut = lDestination.GetDataPointer();
    const uint32_t lOutPitch = lDestination.GetLinePitch();
    const bool lPackInPlace = lPlan.mCopy && lWidth % 2 == 0;
    const WorkerPool::Task lTask = [&](uint32_t aBand, uint32_t aSlot) {
        const uint32_t lFirst = uint32_t(uint64_t(lHeight) * aBand / lBands);
        const uint32_t lEnd = uint32_t(uint64_t(lHeight) * (aBand + 1) / lBands);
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
    mImpl->mPool.Run(lBands, lTask);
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
        const size_t lCanonicalBytes = size_t(lPlan.mCanonicalBytesPerPixel) * lWidth;
        const size_t lScratchBytes = lCanonicalBytes + size_t(lPlan.mScratchBytesPerPixel) * lWidth;
        const uint32_t lBands = mImpl->PrepareBands(lWidth, lHeight, lScratchBytes);
        // Unpadded lines of a one-pass conversion whose kernel needs no other
        // lines form one long line: one kernel call per band instead of one
        // per line.
        const uint32_t lInBits = LxImage::GetPixelSize(lSourceType) * lWidth;
        const uint32_t lOutBits = LxImage::GetPixelSize(lDestinationType) * lWidth;
        const bool lJoinLines = (lPlan.mDecode == nullptr || lPlan.mEncode == nullptr) &&
                                !lPlan.mReadsNeighbourLines && (!lPlan.mPairsPixels || lWidth % 2 == 0) &&
                                lInBits % 8 == 0 && lOutBits % 8 == 0 && lIn.mPitch == lInBits / 8 &&
                                lOutPitch == lOutBits / 8;
        const WorkerPool::Task lTask = [&](uint32_t aBand, uint32_t aSlot) {
            const uint32_t lFirst = uint32_t(uint64_t(lHeight) * aBand / lBands);
            const uint32_t lEnd = uint32_t(uint64_t(lHeight) * (aBand + 1) / lBands);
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
