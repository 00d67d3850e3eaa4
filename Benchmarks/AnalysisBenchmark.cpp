// The range filter's stretch and the mono analysis's counting beside OpenCV
// doing the same work on the same image, thread count for thread count, and
// beside memcpy of the same bytes on as many threads. The single-thread runs
// also show the plain scalar loop that the kernels must not fall behind, and
// the table shows each kernel's speed-up over its own single-thread run.

#include <LxAppUtils/LxImageAnalysisMono.h>
#include <LxAppUtils/LxRangeFilter.h>
#include <LxSdk/LxBuffer.h>
#include <LxSdk/LxImage.h>

// The kernels are internal to the library: the program links its object code
// to measure them alone.
#include "Analysis/AnalysisKernels.h"
#include "Frame/BandedHistogram.h"

#include "MatchedReport.h"

#include <benchmark/benchmark.h>

#if defined(LX_BENCH_HAVE_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{

// A frame that looks like a camera's: a smooth gradient with noise, so that
// the histogram is spread and neighbouring pixels are close but not equal.
// One per pixel type and size, made once.
LxBuffer& Frame(LxPixelType aPixelType, uint32_t aWidth, uint32_t aHeight)
{
    // Type and size together are the key of an entry. The buffer is held by pointer, so a
    // reference handed out earlier stays valid when the vector grows and moves its entries.
    struct Entry
    {
        LxPixelType mType;
        uint32_t mWidth;
        uint32_t mHeight;
        std::unique_ptr<LxBuffer> mBuffer;
    };
    static std::vector<Entry> sFrames;
    // Callers fetch their frame before their timed loop, so neither this search nor the first
    // filling of a frame is measured.
    for (Entry& lEntry : sFrames)
    {
        if (lEntry.mType == aPixelType && lEntry.mWidth == aWidth && lEntry.mHeight == aHeight)
        {
            return *lEntry.mBuffer;
        }
    }
    auto lBuffer = std::make_unique<LxBuffer>(LxPayloadTypeImage);
    // The benchmark measures the work; the tests check its results.
    (void)lBuffer->GetImage()->Alloc(aWidth, aHeight, aPixelType, 0, 0, 0);
    LxImage* lImage = lBuffer->GetImage();
    // The fill loop writes components, not pixels: three for a colour type, one otherwise.
    const uint32_t lComponents = LxImage::IsPixelColor(aPixelType) ? 3 : 1;
    const uint32_t lBits = LxImage::GetBitsPerComponent(aPixelType);
    // The largest component value: 8 bits give 255, 16 bits give 65535.
    const uint32_t lMaximum = (1u << lBits) - 1;
    // The fixed seed repeats the same noise in each run of the same build, so timings of separate
    // runs come from the same pixels.
    std::mt19937 lRandom(42);
    // The noise reaches 1/64 of the range to either side: -3 to 3 for 8 bits, -1023 to 1023 for 16
    // bits. The cast to int comes before the minus sign, because negating the unsigned value would
    // wrap.
    std::uniform_int_distribution<int> lNoise(-int(lMaximum / 64), int(lMaximum / 64));
    for (uint32_t y = 0; y < aHeight; ++y)
    {
        // Rows are stepped by the line pitch, and the row number is widened first so that the
        // product is not cut to 32 bits.
        uint8_t* lLine = lImage->GetDataPointer() + size_t{y} * lImage->GetLinePitch();
        for (uint32_t x = 0; x < aWidth * lComponents; ++x)
        {
            // The ramp runs along the diagonal, and x / lComponents gives all components of a
            // pixel the same base. On a 2448 x 2048 RGB8 frame the first pixel has base 0 and the
            // last (2447 + 2047) * 255 / 4496 = 254.
            const int lBase = int((uint64_t{x / lComponents} + y) * lMaximum / (aWidth + aHeight));
            // Noise can leave the range at both ends of the ramp: 0 - 3 becomes 0 and 254 + 3
            // becomes 255. Without the clamp the narrowing below would wrap such values to the
            // opposite end.
            const uint32_t lValue = uint32_t(std::clamp(lBase + lNoise(lRandom), 0, int(lMaximum)));
            if (lBits == 8)
            {
                lLine[x] = uint8_t(lValue);
            }
            else
            {
                // Components that are not 8 bits wide take two bytes each, in the machine's byte
                // order. Copying the bytes avoids writing through a cast pointer.
                const uint16_t lWord = uint16_t(lValue);
                std::memcpy(lLine + 2 * x, &lWord, 2);
            }
        }
    }
    sFrames.push_back({aPixelType, aWidth, aHeight, std::move(lBuffer)});
    return *sFrames.back().mBuffer;
}

// Sets the throughput from one frame per iteration, whatever the work reads and writes in total.
// It is called after the loop, when the iteration count is final.
void SetBytes(benchmark::State& aState, size_t aBytesPerFrame)
{
    aState.SetBytesProcessed(int64_t(aState.iterations()) * int64_t(aBytesPerFrame));
}

// Describes a band of rows without copying pixels: the address of its first row, the pixels per
// row, the row count and the bytes from one row to the next. The band points into the frame, which
// therefore has to outlive it. The caller keeps aFirstRow + aRowCount within the frame's height.
LxAppUtilsLib::PixelRows RowsOf(LxBuffer& aFrame, uint32_t aFirstRow, uint32_t aRowCount)
{
    LxImage* lImage = aFrame.GetImage();
    const size_t lStride = lImage->GetLinePitch();
    return {lImage->GetDataPointer() + aFirstRow * lStride, lImage->GetWidth(), aRowCount, lStride};
}

// The range filter's work on an RGB8 frame: the intensity histogram and the
// stretch through the table into an output frame, on aThreads threads; with
// aPlain the plain pixel-by-pixel loop of the same work on one thread.
void OursStretch(benchmark::State& aState, uint32_t aWidth, uint32_t aHeight, uint32_t aThreads, bool aPlain = false)
{
    LxBuffer& lFrame = Frame(LxPixelRGB8, aWidth, aHeight);
    // The output is packed, three bytes per pixel with no padding; the target rows in the loop
    // rely on this.
    std::vector<uint8_t> lOutput(size_t{aWidth} * aHeight * 3);
    std::vector<uint8_t> lTable(256);
    // The limits 20 and 230 are also the ones OpenCvStretch and RangeFilterProcess use. Change
    // them in all three places, or the runs no longer do the same stretch.
    LxAppUtilsLib::BuildStretchTable8(20, 230, lTable.data());
    // Made outside the loop, so its construction is not part of the timing.
    LxAppUtilsLib::BandedHistogram lCounter(aThreads);
    uint32_t lHistogram[256];
    // Input and output both have three bytes per pixel, so one pass touches twice the output's
    // size. This figure goes to Count, while the reported throughput counts the frame once.
    const uint64_t lBytes = 2 * lOutput.size();
    for (auto _ : aState)
    {
        // Clearing belongs to the timed work, since a new frame needs a fresh histogram.
        std::fill(std::begin(lHistogram), std::end(lHistogram), 0u);
        // The callback works on just the rows it is given and counts into the array it is given,
        // not into lHistogram directly, so it does not depend on how the frame is divided.
        lCounter.Count(lBytes, aHeight, 256, lHistogram, [&](uint32_t aFirstRow, uint32_t aRowCount, uint32_t* aCounts) {
            // The target starts at the same row as the source band, so bands with different rows
            // write to different parts of the output. At width 2448, row 1024 begins at byte 1024
            // * 7344 = 7,520,256.
            const LxAppUtilsLib::TargetRows lTarget{lOutput.data() + size_t{aFirstRow} * aWidth * 3, size_t{aWidth} * 3};
            if (aPlain)
            {
                LxAppUtilsLib::StretchRGB8Reference(RowsOf(lFrame, aFirstRow, aRowCount), lTarget, lTable.data(),
                                                    aCounts);
            }
            else
            {
                LxAppUtilsLib::StretchRGB8(RowsOf(lFrame, aFirstRow, aRowCount), lTarget, lTable.data(), aCounts);
            }
        });
        // These two calls make the histogram and the written output count as used, so the
        // optimiser cannot drop the work that produced them.
        benchmark::DoNotOptimize(lHistogram);
        benchmark::ClobberMemory();
    }
    SetBytes(aState, lOutput.size());
}

// The analysis's work on a Mono16 or Mono8 frame: the histogram of the whole
// frame and the mean and deviation from it, on aThreads threads.
void OursMono(benchmark::State& aState, LxPixelType aPixelType, uint32_t aWidth, uint32_t aHeight, uint32_t aThreads)
{
    LxBuffer& lFrame = Frame(aPixelType, aWidth, aHeight);
    // Whatever is not Mono8 takes the 16-bit path, so the function is meant for Mono8 and Mono16
    // alone.
    const bool lBytes = (aPixelType == LxPixelMono8);
    // One bin for each value a pixel can hold: 256 for a byte, 65536 for a 16-bit word.
    const size_t lBins = lBytes ? 256 : 65536;
    LxAppUtilsLib::BandedHistogram lCounter(aThreads);
    std::vector<uint32_t> lHistogram(lBins);
    const uint64_t lFrameBytes = lFrame.GetImage()->GetImageSize();
    for (auto _ : aState)
    {
        std::fill(lHistogram.begin(), lHistogram.end(), 0u);
        lCounter.Count(lFrameBytes, aHeight, lBins, lHistogram.data(),
                       [&](uint32_t aFirstRow, uint32_t aRowCount, uint32_t* aCounts) {
                           if (lBytes)
                           {
                               LxAppUtilsLib::CountMono8(RowsOf(lFrame, aFirstRow, aRowCount), aCounts);
                           }
                           else
                           {
                               LxAppUtilsLib::CountMono16(RowsOf(lFrame, aFirstRow, aRowCount), 0, aCounts);
                           }
                       });
        // The statistics are computed from the bins without another pass over the pixels, so their
        // input grows with the bin count and not with the frame. They are timed together with the
        // counting.
        benchmark::DoNotOptimize(LxAppUtilsLib::ComputeMonoStatistics(lHistogram.data(), uint32_t(lBins)));
    }
    SetBytes(aState, lFrameBytes);
}

// The plain loop of the same work: one increment per pixel.
void PlainMono(benchmark::State& aState, LxPixelType aPixelType, uint32_t aWidth, uint32_t aHeight)
{
    LxBuffer& lFrame = Frame(aPixelType, aWidth, aHeight);
    const bool lBytes = (aPixelType == LxPixelMono8);
    const size_t lBins = lBytes ? 256 : 65536;
    std::vector<uint32_t> lHistogram(lBins);
    // The loop below walks the pixels as one run and ignores the line pitch, so it needs a frame
    // whose lines follow each other without padding. RowsOf, used for the kernels, does carry the
    // pitch.
    const uint8_t* lData = lFrame.GetImage()->GetDataPointer();
    const size_t lPixels = size_t{aWidth} * aHeight;
    for (auto _ : aState)
    {
        std::fill(lHistogram.begin(), lHistogram.end(), 0u);
        if (lBytes)
        {
            for (size_t i = 0; i < lPixels; ++i)
            {
                // No range check is needed: a byte cannot exceed 255, and a word in the other
                // branch cannot exceed 65535, the last bin in each case.
                ++lHistogram[lData[i]];
            }
        }
        else
        {
            // Reads the words in the machine's byte order, as Frame stored them.
            const uint16_t* lWords = reinterpret_cast<const uint16_t*>(lData);
            for (size_t i = 0; i < lPixels; ++i)
            {
                ++lHistogram[lWords[i]];
            }
        }
        benchmark::DoNotOptimize(LxAppUtilsLib::ComputeMonoStatistics(lHistogram.data(), uint32_t(lBins)));
    }
    SetBytes(aState, lFrame.GetImage()->GetImageSize());
}

// Gives the time of merely moving aBytes on aThreads threads, as a yardstick for the kernels.
void Memcpy(benchmark::State& aState, size_t aBytes, uint32_t aThreads)
{
    // Filling both vectors writes to their memory before the timing, so the first access to fresh
    // pages does not land in the loop.
    std::vector<uint8_t> lSource(aBytes, 1);
    std::vector<uint8_t> lTarget(aBytes, 2);
    QxUtilsLib::WorkerPool lPool(aThreads);
    // One copy outside the loop, so the pool's first use is not timed.
    LxBench::BandedCopy(lPool, aThreads, lTarget.data(), lSource.data(), aBytes);
    for (auto _ : aState)
    {
        LxBench::BandedCopy(lPool, aThreads, lTarget.data(), lSource.data(), aBytes);
        benchmark::ClobberMemory();
    }
    SetBytes(aState, aBytes);
}

#if defined(LX_BENCH_HAVE_OPENCV)

// The same work in OpenCV: the intensity image (the mean of the three
// components), its 256-bin histogram, and the lookup into a new image.
void OpenCvStretch(benchmark::State& aState, uint32_t aWidth, uint32_t aHeight, int aThreads)
{
    // The setting holds for the whole process, not just for this run, which is why it is put back
    // at the end.
    cv::setNumThreads(aThreads);
    LxBuffer& lFrame = Frame(LxPixelRGB8, aWidth, aHeight);
    // The Mat wraps the frame's memory without copying or owning it. No row step is given, so
    // OpenCV takes the rows as packed.
    const cv::Mat lImage(int(aHeight), int(aWidth), CV_8UC3, lFrame.GetImage()->GetDataPointer());
    cv::Mat lTable(1, 256, CV_8U);
    LxAppUtilsLib::BuildStretchTable8(20, 230, lTable.ptr<uint8_t>());
    // A matrix of one row and three columns turns three channels into one: the pixel (30, 60, 90)
    // becomes 60.
    const cv::Matx13f lMean(1.0f / 3, 1.0f / 3, 1.0f / 3);
    // The three result images live outside the loop. OpenCV reuses their memory while size and
    // type stay the same, so allocation falls on the first iteration.
    cv::Mat lIntensity;
    cv::Mat lHistogram;
    cv::Mat lOutput;
    const int lChannels[] = {0};
    const int lBins[] = {256};
    // The upper bound is exclusive, so 256 bins over 0 to 256 are one value wide each.
    const float lRange[] = {0, 256};
    const float* lRanges[] = {lRange};
    for (auto _ : aState)
    {
        cv::transform(lImage, lIntensity, lMean);
        cv::calcHist(&lIntensity, 1, lChannels, cv::Mat(), lHistogram, 1, lBins, lRanges);
        // A table with one channel is applied to all three channels of the image.
        cv::LUT(lImage, lTable, lOutput);
        benchmark::DoNotOptimize(lOutput.data);
    }
    SetBytes(aState, size_t{aWidth} * aHeight * 3);
    // A negative number returns OpenCV to its default thread count, so that this setting does not
    // leak into later runs.
    cv::setNumThreads(-1);
}

// The histogram in OpenCV, and the mean and deviation from it as ours takes them.
void OpenCvMono(benchmark::State& aState, LxPixelType aPixelType, uint32_t aWidth, uint32_t aHeight, int aThreads)
{
    cv::setNumThreads(aThreads);
    LxBuffer& lFrame = Frame(aPixelType, aWidth, aHeight);
    const bool lSixteen = (aPixelType == LxPixelMono16);
    const cv::Mat lImage(int(aHeight), int(aWidth), lSixteen ? CV_16U : CV_8U, lFrame.GetImage()->GetDataPointer());
    cv::Mat lHistogram;
    const int lChannels[] = {0};
    // Bins and range change together, so that a bin covers one pixel value for both types.
    const int lBins[] = {lSixteen ? 65536 : 256};
    const float lRange[] = {0, lSixteen ? 65536.0f : 256.0f};
    const float* lRanges[] = {lRange};
    std::vector<uint32_t> lCounts(static_cast<size_t>(lBins[0]));
    for (auto _ : aState)
    {
        cv::calcHist(&lImage, 1, lChannels, cv::Mat(), lHistogram, 1, lBins, lRanges);
        // OpenCV delivers the counts as floats, which hold whole numbers exactly up to 16,777,216.
        // A 2448 x 2048 frame has 5,013,504 pixels, so no bin of it can pass that limit.
        const float* lBinsOut = lHistogram.ptr<float>();
        for (size_t i = 0; i < lCounts.size(); ++i)
        {
            // The conversion is timed as well, because the shared statistics function takes
            // integer counts.
            lCounts[i] = uint32_t(lBinsOut[i]);
        }
        benchmark::DoNotOptimize(LxAppUtilsLib::ComputeMonoStatistics(lCounts.data(), uint32_t(lCounts.size())));
    }
    SetBytes(aState, lFrame.GetImage()->GetImageSize());
    cv::setNumThreads(-1);
}

#endif

// The public objects as an application calls them, on the machine's cores.
void RangeFilterProcess(benchmark::State& aState)
{
    LxBuffer& lInput = Frame(LxPixelRGB8, 2448, 2048);
    LxRangeFilter lFilter;
    // Enabled with the limits of the kernel runs, so that the object's time can be set beside
    // theirs.
    lFilter.SetEnabled(true);
    lFilter.SetLight(230);
    lFilter.SetDark(20);
    for (auto _ : aState)
    {
        benchmark::DoNotOptimize(lFilter.Process(&lInput));
    }
    SetBytes(aState, lInput.GetImage()->GetImageSize());
}

// The object counterpart of OursMono: it takes the whole buffer and is given no thread count.
void MonoAnalysisProcess(benchmark::State& aState, LxPixelType aPixelType)
{
    LxBuffer& lInput = Frame(aPixelType, 2448, 2048);
    LxImageAnalysisMono lAnalysis;
    for (auto _ : aState)
    {
        benchmark::DoNotOptimize(lAnalysis.Process(&lInput));
    }
    SetBytes(aState, lInput.GetImage()->GetImageSize());
}

// Registers the runs under names that differ in their last part for the same work, size and thread
// count, such as "StretchRGB8/<size>/threads:1/Ours" and ".../Memcpy". Nothing is measured here;
// the lambdas run later.
void Register()
{
    for (const LxBench::FrameSize& lSize : LxBench::kMatchedSizes)
    {
        const uint32_t lWidth = lSize.mWidth;
        const uint32_t lHeight = lSize.mHeight;
        for (const int lThreads : LxBench::MatchedThreadCounts())
        {
            const uint32_t lCount = uint32_t(lThreads);
            const std::string lSuffix = std::string("/") + lSize.mName + "/threads:" + std::to_string(lThreads) + "/";
            const std::string lStretch = "StretchRGB8" + lSuffix;
            // The lambda captures by value because it runs after this function has returned and
            // the loop variables are gone. Real time is used because the processor time of the
            // main thread would leave out the work of other threads.
            benchmark::RegisterBenchmark((lStretch + "Ours").c_str(), [=](benchmark::State& aState) {
                OursStretch(aState, lWidth, lHeight, lCount);
            })->Unit(benchmark::kMillisecond)->UseRealTime();
            // The plain loop uses one thread, so it is registered for that count alone.
            if (lThreads == 1)
            {
                benchmark::RegisterBenchmark((lStretch + "PlainLoop").c_str(), [=](benchmark::State& aState) {
                    OursStretch(aState, lWidth, lHeight, 1, true);
                })->Unit(benchmark::kMillisecond)->UseRealTime();
            }
#if defined(LX_BENCH_HAVE_OPENCV)
            benchmark::RegisterBenchmark((lStretch + "OpenCV").c_str(), [=](benchmark::State& aState) {
                OpenCvStretch(aState, lWidth, lHeight, lThreads);
            })->Unit(benchmark::kMillisecond)->UseRealTime();
#endif
            benchmark::RegisterBenchmark((lStretch + "Memcpy").c_str(), [=](benchmark::State& aState) {
                Memcpy(aState, size_t{lWidth} * lHeight * 3, lCount);
            })->Unit(benchmark::kMillisecond)->UseRealTime();

            for (const LxPixelType lType : {LxPixelMono16, LxPixelMono8})
            {
                const std::string lMono = (lType == LxPixelMono16 ? "Mono16Analysis" : "Mono8Analysis") + lSuffix;
                benchmark::RegisterBenchmark((lMono + "Ours").c_str(), [=](benchmark::State& aState) {
                    OursMono(aState, lType, lWidth, lHeight, lCount);
                })->Unit(benchmark::kMillisecond)->UseRealTime();
                if (lThreads == 1)
                {
                    benchmark::RegisterBenchmark((lMono + "PlainLoop").c_str(), [=](benchmark::State& aState) {
                        PlainMono(aState, lType, lWidth, lHeight);
                    })->Unit(benchmark::kMillisecond)->UseRealTime();
                }
#if defined(LX_BENCH_HAVE_OPENCV)
                benchmark::RegisterBenchmark((lMono + "OpenCV").c_str(), [=](benchmark::State& aState) {
                    OpenCvMono(aState, lType, lWidth, lHeight, lThreads);
                })->Unit(benchmark::kMillisecond)->UseRealTime();
#endif
                // The frame's size without padding: at 2448 x 2048, 10,027,008 bytes for Mono16
                // and half of that for Mono8.
                const size_t lBytes = size_t{lWidth} * lHeight * (lType == LxPixelMono16 ? 2 : 1);
                benchmark::RegisterBenchmark((lMono + "Memcpy").c_str(), [=](benchmark::State& aState) {
                    Memcpy(aState, lBytes, lCount);
                })->Unit(benchmark::kMillisecond)->UseRealTime();
            }
        }
    }
    // The objects run at one fixed size, 2448 x 2048 or about 5 million pixels, and their names
    // carry no thread count because none is set.
    benchmark::RegisterBenchmark("Objects/LxRangeFilter/RGB8/5Mpx", RangeFilterProcess)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    for (const LxPixelType lType : {LxPixelMono16, LxPixelMono8})
    {
        benchmark::RegisterBenchmark(
            (std::string("Objects/LxImageAnalysisMono/") + (lType == LxPixelMono16 ? "Mono16" : "Mono8") + "/5Mpx")
                .c_str(),
            [=](benchmark::State& aState) { MonoAnalysisProcess(aState, lType); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
}

} // namespace

int main(int aArgc, char** aArgv)
{
    // Registration has to come first, since RunMatched can run only what is already registered.
    Register();
    return LxBench::RunMatched(aArgc, aArgv);
}
