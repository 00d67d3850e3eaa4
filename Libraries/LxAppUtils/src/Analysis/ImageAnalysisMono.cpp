/*
 * Measures the grey levels of one image at a time: a histogram with one bin per level, and the
 * mean and sample standard deviation derived from it. Process converts the input to 16-bit mono
 * where needed, picks the region, counts its rows in bands and then computes the statistics from
 * the counts. The mutex covers the histogram and the region, while the two results are atomics
 * that can be read without waiting for a count. Load and Save carry only the region, not the
 * measurements.
 */
#include "Analysis/ImageAnalysisMono.h"

#include "Analysis/AnalysisKernels.h"
#include "Frame/ConfigurationNumber.h"
#include "Frame/LibraryFrame.h"

#include <LxSdk/LxBuffer.h>
#include <LxSdk/LxBufferConverter.h>
#include <LxSdk/LxConfiguration.h>
#include <LxSdk/LxImage.h>

#include <algorithm>
#include <string>

namespace LxAppUtilsLib
{

namespace
{

// Save writes under these keys and Load looks up the four region keys. Renaming one makes Load
// miss the stored value and leave that field at 0; for width or height that selects the whole
// image.
constexpr const char* kKeyVersion = "imageanalysismonoversion";
constexpr const char* kKeyX = "imageanalysismonoroix";
constexpr const char* kKeyY = "imageanalysismonoroiy";
constexpr const char* kKeyWidth = "imageanalysismonowidth";
constexpr const char* kKeyHeight = "imageanalysismonoheight";
constexpr const char* kVersion = "1.0.0.0";

constexpr uint32_t kWorkBits = 16;

} // namespace

// Process reads two bytes per pixel from the work image, so its type must stay Mono16.
ImageAnalysisMono::ImageAnalysisMono()
    : mLogger(CreateLogger()), mWork(new LxBuffer(LxPayloadTypeImage)), mConverter(new LxBufferConverter(-1)),
      mMutex(nullptr, nullptr), mAverage(0.0), mStdDev(0.0)
{
    // A failed allocation leaves the image empty, which the next step that uses it reports.
    (void)mWork->GetImage()->Alloc(64, 64, LxPixelMono16, 0, 0, 0);
}

ImageAnalysisMono::~ImageAnalysisMono()
{
    FreeLogger(mLogger);
}

LxResult ImageAnalysisMono::Process(LxBuffer* aBuffer)
{
    const LxImage* lImage = aBuffer->GetImage();
    const LxPixelType lPixelType = lImage->GetPixelType();
    // Mono8 and Mono16 are read where they are: their conversion would only
    // copy them (Mono16) or move each value into the high byte, which the
    // shift below takes out again (Mono8).
    const bool lInPlace = (lPixelType == LxPixelMono8 || lPixelType == LxPixelMono16);
    if (!lInPlace)
    {
        if (!mConverter->Convert(aBuffer, mWork.get(), true, false).IsOK())
        {
            return LxResult(LxResult::NOT_SUPPORTED);
        }
        lImage = mWork->GetImage();
    }
    // The depth comes from the input's type, not the work image's, so a 10-bit input gets 1024
    // bins rather than 65536.
    uint32_t lBits = LxImage::GetBitsPerComponent(lPixelType);
    if (lBits == 0)
    {
        return LxResult(LxResult::NOT_SUPPORTED);
    }
    // The work image holds 16 bits: deeper inputs are measured at 16 bits.
    lBits = std::min(lBits, kWorkBits);

    const int64_t lImageWidth = lImage->GetWidth();
    const int64_t lImageHeight = lImage->GetHeight();
    // Work on a copy: a SetROI call during the count takes effect with the next image.
    Region lRegion;
    {
        QxUtilsLib::LockScope lLock(mMutex);
        lRegion = mRegion;
    }
    int64_t lX = 0;
    int64_t lY = 0;
    int64_t lWidth = lImageWidth;
    int64_t lHeight = lImageHeight;
    if (lRegion.mWidth > 0 && lRegion.mHeight > 0)
    {
        lX = lRegion.mX;
        lY = lRegion.mY;
        lWidth = lRegion.mWidth;
        lHeight = lRegion.mHeight;
        // The 64-bit sums cannot overflow for 32-bit fields. A region that does not fit is
        // refused, not clipped, and the previous histogram and results stay.
        if (lX < 0 || lY < 0 || lX + lWidth > lImageWidth || lY + lHeight > lImageHeight)
        {
            return LxResult(LxResult::INVALID_PARAMETER);
        }
    }

    const bool lBytes = (lPixelType == LxPixelMono8);
    const size_t lBytesPerPixel = lBytes ? 1 : 2;
    // Padding is in bytes. A Mono16 image 100 wide with 4 bytes of padding has a stride of 204, so
    // a region at x 10, y 2 starts at byte 2 * 204 + 2 * 10 = 428.
    const size_t lStride = size_t{lImage->GetPaddingX()} + lBytesPerPixel * size_t(lImageWidth);
    const PixelRows lRows{lImage->GetDataPointer() + size_t(lY) * lStride + lBytesPerPixel * size_t(lX),
                          uint32_t(lWidth), uint32_t(lHeight), lStride};
    // Converted values sit in the high bits: 10-bit data is shifted by 16 - 10 = 6, which brings
    // 65535 down to 1023, the last bin.
    const unsigned int lShift = lInPlace ? 0 : kWorkBits - lBits;

    mAverage.store(0.0);
    mStdDev.store(0.0);
    MonoStatistics lStatistics;
    {
        // Held for the whole count, so GetHistogram, SetROI and Clear wait until the histogram is
        // complete.
        QxUtilsLib::LockScope lLock(mMutex);
        const size_t lBins = size_t{1} << lBits;
        if (mHistogram.size() != lBins)
        {
            // Release the old counters before taking the new ones.
            std::vector<uint32_t>().swap(mHistogram);
            mHistogram.resize(lBins);
        }
        else
        {
            // The kernels add to the counters, so the previous image's counts must go first; the
            // resize above zeroes new ones itself.
            std::fill(mHistogram.begin(), mHistogram.end(), 0u);
        }
        mCounter.Count(uint64_t{lRows.mWidth} * lRows.mHeight * lBytesPerPixel, lRows.mHeight, lBins,
                       mHistogram.data(),
                       [&](uint32_t aFirstRow, uint32_t aRowCount, uint32_t* aCounts) {
                           // aFirstRow is relative to the region, not to the image.
                           const PixelRows lBand{lRows.mData + aFirstRow * lRows.mStride, lRows.mWidth, aRowCount,
                                                 lRows.mStride};
                           if (lBytes)
                           {
                               CountMono8(lBand, aCounts);
                           }
                           else
                           {
                               CountMono16(lBand, lShift, aCounts);
                           }
                       });
        // The sums follow exactly from the counts: one pass over the bins
        // instead of two more additions per pixel.
        lStatistics = ComputeMonoStatistics(mHistogram.data(), uint32_t(lBins));
    }
    mAverage.store(lStatistics.mAverage);
    mStdDev.store(lStatistics.mStdDev);
    return LxResult(LxResult::OK);
}

LxResult ImageAnalysisMono::GetHistogram(unsigned int* aHistogram, int aSize, int& aBinCount, unsigned int& aMax)
{
    QxUtilsLib::LockScope lLock(mMutex);
    if (mHistogram.empty())
    {
        return LxResult(LxResult::NO_DATA);
    }
    const int lBins = static_cast<int>(mHistogram.size());
    // Nothing is written to the outputs in this case, not even the needed size.
    if (aSize < lBins)
    {
        return LxResult(LxResult::BUFFER_TOO_SMALL);
    }
    std::copy(mHistogram.begin(), mHistogram.end(), aHistogram);
    aBinCount = lBins;
    // At least 1, so a caller can scale by it without dividing by zero.
    aMax = std::max(1u, *std::max_element(mHistogram.begin(), mHistogram.end()));
    return LxResult(LxResult::OK);
}

// Any values are accepted here, since only Process knows the image size to check them against.
void ImageAnalysisMono::SetROI(int aX, int aY, int aWidth, int aHeight)
{
    QxUtilsLib::LockScope lLock(mMutex);
    mRegion = Region{aX, aY, aWidth, aHeight};
}

void ImageAnalysisMono::GetROI(int& aX, int& aY, int& aWidth, int& aHeight)
{
    QxUtilsLib::LockScope lLock(mMutex);
    aX = mRegion.mX;
    aY = mRegion.mY;
    aWidth = mRegion.mWidth;
    aHeight = mRegion.mHeight;
}

void ImageAnalysisMono::Clear()
{
    QxUtilsLib::LockScope lLock(mMutex);
    // Swapping with an empty vector releases the memory, which clear() would not; GetHistogram
    // then returns NO_DATA until the next successful Process.
    std::vector<uint32_t>().swap(mHistogram);
    mAverage.store(0.0);
    mStdDev.store(0.0);
    mRegion = Region{};
}

void ImageAnalysisMono::Reset()
{
    Clear();
}

LxResult ImageAnalysisMono::Load(LxConfigurationReader& aReader)
{
    // Also drops the old region and measurements, so a missing key yields 0 and not the earlier
    // setting.
    Clear();
    Region lRegion;
    int32_t* const lFields[] = {&lRegion.mX, &lRegion.mY, &lRegion.mWidth, &lRegion.mHeight};
    const char* const lKeys[] = {kKeyX, kKeyY, kKeyWidth, kKeyHeight};
    for (size_t i = 0; i < std::size(lKeys); ++i)
    {
        LxString lValue;
        if (aReader.Restore(lKeys[i], lValue).IsOK())
        {
            *lFields[i] = ReadConfigurationNumber(lValue.GetAscii());
        }
    }
    SetROI(lRegion.mX, lRegion.mY, lRegion.mWidth, lRegion.mHeight);
    return LxResult(LxResult::OK);
}

LxResult ImageAnalysisMono::Save(LxConfigurationWriter& aWriter)
{
    int lX = 0;
    int lY = 0;
    int lWidth = 0;
    int lHeight = 0;
    // Copies all four fields under one lock, so the stored region is never a mix of two SetROI
    // calls.
    GetROI(lX, lY, lWidth, lHeight);
    // The names are constants that Store accepts; Save reports success as it always did.
    (void)aWriter.Store(kVersion, kKeyVersion);
    (void)aWriter.Store(std::to_string(lX), kKeyX);
    (void)aWriter.Store(std::to_string(lY), kKeyY);
    (void)aWriter.Store(std::to_string(lWidth), kKeyWidth);
    (void)aWriter.Store(std::to_string(lHeight), kKeyHeight);
    return LxResult(LxResult::OK);
}

} // namespace LxAppUtilsLib
