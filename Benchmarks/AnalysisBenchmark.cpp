// The range filter and the mono analysis on full camera frames, beside OpenCV
// doing the same work on the same image, and their per-pixel loops beside a
// memcpy of the same bytes.

#include <LxAppUtils/LxImageAnalysisMono.h>
#include <LxAppUtils/LxRangeFilter.h>
#include <LxSdk/LxBuffer.h>
#include <LxSdk/LxImage.h>

// The kernels are internal to the library: the program links its object code
// to measure them alone.
#include "Analysis/AnalysisKernels.h"
#include "Frame/RowBands.h"

#include <benchmark/benchmark.h>

#if defined(LX_BENCH_HAVE_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace
{

constexpr uint32_t kWidth = 2448;
constexpr uint32_t kHeight = 2048;

// A frame that looks like a camera's: a smooth gradient with noise, so that
// the histogram is spread and neighbouring pixels are close but not equal.
std::unique_ptr<LxBuffer> MakeFrame(LxPixelType aPixelType)
{
    auto lBuffer = std::make_unique<LxBuffer>(LxPayloadTypeImage);
    // The benchmark measures the work; the tests check its results.
    (void)lBuffer->GetImage()->Alloc(kWidth, kHeight, aPixelType, 0, 0, 0);
    LxImage* lImage = lBuffer->GetImage();
    const uint32_t lComponents = LxImage::IsPixelColor(aPixelType) ? 3 : 1;
    const uint32_t lBits = LxImage::GetBitsPerComponent(aPixelType);
    const uint32_t lMaximum = (1u << lBits) - 1;
    std::mt19937 lRandom(42);
    std::uniform_int_distribution<int> lNoise(-int(lMaximum / 64), int(lMaximum / 64));
    for (uint32_t y = 0; y < kHeight; ++y)
    {
        uint8_t* lLine = lImage->GetDataPointer() + size_t{y} * lImage->GetLinePitch();
        for (uint32_t x = 0; x < kWidth * lComponents; ++x)
        {
            const int lBase = int((uint64_t{x / lComponents} + y) * lMaximum / (kWidth + kHeight));
            const uint32_t lValue = uint32_t(std::clamp(lBase + lNoise(lRandom), 0, int(lMaximum)));
            if (lBits == 8)
            {
                lLine[x] = uint8_t(lValue);
            }
            else
            {
                const uint16_t lWord = uint16_t(lValue);
                std::memcpy(lLine + 2 * x, &lWord, 2);
            }
        }
    }
    return lBuffer;
}

void SetBytes(benchmark::State& aState, size_t aBytesPerFrame)
{
    aState.SetBytesProcessed(int64_t(aState.iterations()) * int64_t(aBytesPerFrame));
}

// Range filter: conversion into the output buffer, histogram and stretch.
void BM_RangeFilterProcessRGB8(benchmark::State& aState)
{
    auto lInput = MakeFrame(LxPixelRGB8);
    LxRangeFilter lFilter;
    lFilter.SetEnabled(true);
    lFilter.SetLight(230);
    lFilter.SetDark(20);
    for (auto _ : aState)
    {
        benchmark::DoNotOptimize(lFilter.Process(lInput.get()));
    }
    SetBytes(aState, size_t{kWidth} * kHeight * 3);
}
BENCHMARK(BM_RangeFilterProcessRGB8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MonoAnalysisProcess(benchmark::State& aState, LxPixelType aPixelType)
{
    auto lInput = MakeFrame(aPixelType);
    LxImageAnalysisMono lAnalysis;
    for (auto _ : aState)
    {
        benchmark::DoNotOptimize(lAnalysis.Process(lInput.get()));
    }
    SetBytes(aState, lInput->GetImage()->GetImageSize());
}
BENCHMARK_CAPTURE(BM_MonoAnalysisProcess, Mono16, LxPixelMono16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_MonoAnalysisProcess, Mono8, LxPixelMono8)->Unit(benchmark::kMillisecond)->UseRealTime();

#if defined(LX_BENCH_HAVE_OPENCV)

// The same work in OpenCV: the intensity image (the mean of the three
// components), its 256-bin histogram, and the lookup into a new image.
void BM_OpenCVRangeFilterRGB8(benchmark::State& aState)
{
    cv::setNumThreads(int(aState.range(0)));
    auto lInput = MakeFrame(LxPixelRGB8);
    const cv::Mat lImage(int(kHeight), int(kWidth), CV_8UC3, lInput->GetImage()->GetDataPointer());
    cv::Mat lTable(1, 256, CV_8U);
    LxAppUtilsLib::BuildStretchTable8(20, 230, lTable.ptr<uint8_t>());
    const cv::Matx13f lMean(1.0f / 3, 1.0f / 3, 1.0f / 3);
    cv::Mat lIntensity;
    cv::Mat lHistogram;
    cv::Mat lOutput;
    const int lChannels[] = {0};
    const int lBins[] = {256};
    const float lRange[] = {0, 256};
    const float* lRanges[] = {lRange};
    for (auto _ : aState)
    {
        cv::transform(lImage, lIntensity, lMean);
        cv::calcHist(&lIntensity, 1, lChannels, cv::Mat(), lHistogram, 1, lBins, lRanges);
        cv::LUT(lImage, lTable, lOutput);
        benchmark::DoNotOptimize(lOutput.data);
    }
    SetBytes(aState, size_t{kWidth} * kHeight * 3);
    cv::setNumThreads(-1);
}
BENCHMARK(BM_OpenCVRangeFilterRGB8)->ArgName("threads")->Arg(1)->Arg(-1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCVMonoAnalysis(benchmark::State& aState, LxPixelType aPixelType)
{
    cv::setNumThreads(int(aState.range(0)));
    auto lInput = MakeFrame(aPixelType);
    const bool lSixteen = (aPixelType == LxPixelMono16);
    const cv::Mat lImage(int(kHeight), int(kWidth), lSixteen ? CV_16U : CV_8U, lInput->GetImage()->GetDataPointer());
    cv::Mat lHistogram;
    const int lChannels[] = {0};
    const int lBins[] = {lSixteen ? 65536 : 256};
    const float lRange[] = {0, lSixteen ? 65536.0f : 256.0f};
    const float* lRanges[] = {lRange};
    cv::Scalar lMean;
    cv::Scalar lStdDev;
    for (auto _ : aState)
    {
        cv::calcHist(&lImage, 1, lChannels, cv::Mat(), lHistogram, 1, lBins, lRanges);
        cv::meanStdDev(lImage, lMean, lStdDev);
        benchmark::DoNotOptimize(lHistogram.data);
        benchmark::DoNotOptimize(lStdDev[0]);
    }
    SetBytes(aState, lInput->GetImage()->GetImageSize());
    cv::setNumThreads(-1);
}
BENCHMARK_CAPTURE(BM_OpenCVMonoAnalysis, Mono16, LxPixelMono16)
    ->ArgName("threads")->Arg(1)->Arg(-1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_OpenCVMonoAnalysis, Mono8, LxPixelMono8)
    ->ArgName("threads")->Arg(1)->Arg(-1)->Unit(benchmark::kMillisecond)->UseRealTime();

#endif

// The per-pixel loops alone, in place on a frame that stays in memory, beside
// a copy of the same number of bytes: on the calling thread only (range 0 =
// 1 band), and split into bands over threads as the library runs them.
void BM_StretchRGB8Kernel(benchmark::State& aState)
{
    auto lFrame = MakeFrame(LxPixelRGB8);
    LxImage* lImage = lFrame->GetImage();
    std::vector<uint8_t> lTable(256);
    // The identity keeps the frame's values from one run to the next.
    LxAppUtilsLib::BuildStretchTable8(0, 255, lTable.data());
    LxAppUtilsLib::RowBands lBands;
    const uint32_t lBandCount = aState.range(0) == 1 ? 1 : lBands.BandsFor(kWidth, kHeight);
    std::vector<uint32_t> lHistograms(size_t{lBandCount} * 256);
    const size_t lStride = lImage->GetLinePitch();
    uint8_t* lData = lImage->GetDataPointer();
    for (auto _ : aState)
    {
        lBands.Run(kHeight, lBandCount, [&](uint32_t aFirstRow, uint32_t aRowCount, uint32_t aBand) {
            const LxAppUtilsLib::PixelRows lRows{lData + aFirstRow * lStride, kWidth, aRowCount, lStride};
            const LxAppUtilsLib::TargetRows lTarget{lData + aFirstRow * lStride, lStride};
            LxAppUtilsLib::StretchRGB8(lRows, lTarget, lTable.data(), lHistograms.data() + size_t{aBand} * 256);
        });
        benchmark::ClobberMemory();
    }
    aState.counters["bands"] = lBandCount;
    SetBytes(aState, lImage->GetImageSize());
}
BENCHMARK(BM_StretchRGB8Kernel)->ArgName("bands")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The analysis counts Mono8 and Mono16 frames where they are.
void BM_MonoKernel(benchmark::State& aState, LxPixelType aPixelType)
{
    auto lFrame = MakeFrame(aPixelType);
    LxImage* lImage = lFrame->GetImage();
    const bool lBytes = (aPixelType == LxPixelMono8);
    const size_t lBins = lBytes ? 256 : 65536;
    LxAppUtilsLib::RowBands lBands;
    const uint32_t lBandCount = aState.range(0) == 1 ? 1 : lBands.BandsFor(kWidth, kHeight);
    std::vector<uint32_t> lHistograms(lBandCount * lBins);
    const size_t lStride = lImage->GetLinePitch();
    const uint8_t* lData = lImage->GetDataPointer();
    for (auto _ : aState)
    {
        std::fill(lHistograms.begin(), lHistograms.end(), 0u);
        lBands.Run(kHeight, lBandCount, [&](uint32_t aFirstRow, uint32_t aRowCount, uint32_t aBand) {
            const LxAppUtilsLib::PixelRows lRows{lData + aFirstRow * lStride, kWidth, aRowCount, lStride};
            uint32_t* lCounts = lHistograms.data() + aBand * lBins;
            if (lBytes)
            {
                LxAppUtilsLib::CountMono8(lRows, lCounts);
            }
            else
            {
                LxAppUtilsLib::CountMono16(lRows, 0, lCounts);
            }
        });
        for (uint32_t lBand = 1; lBand < lBandCount; ++lBand)
        {
            for (size_t i = 0; i < lBins; ++i)
            {
                lHistograms[i] += lHistograms[lBand * lBins + i];
            }
        }
        benchmark::DoNotOptimize(LxAppUtilsLib::ComputeMonoStatistics(lHistograms.data(), uint32_t(lBins)));
    }
    aState.counters["bands"] = lBandCount;
    SetBytes(aState, lImage->GetImageSize());
}
BENCHMARK_CAPTURE(BM_MonoKernel, Mono16, LxPixelMono16)
    ->ArgName("bands")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_MonoKernel, Mono8, LxPixelMono8)
    ->ArgName("bands")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Memcpy(benchmark::State& aState)
{
    const size_t lBytes = size_t(aState.range(0));
    std::vector<uint8_t> lSource(lBytes, 1);
    std::vector<uint8_t> lTarget(lBytes, 2);
    for (auto _ : aState)
    {
        std::memcpy(lTarget.data(), lSource.data(), lBytes);
        benchmark::ClobberMemory();
    }
    SetBytes(aState, lBytes);
}
// The bytes of an RGB8, a Mono16 and a Mono8 frame.
BENCHMARK(BM_Memcpy)->ArgName("bytes")->Arg(kWidth * kHeight * 3)->Arg(kWidth * kHeight * 2)->Arg(kWidth * kHeight)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
