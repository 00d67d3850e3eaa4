// The buffer converter's hot conversions on a 2448 x 2048 frame, beside
// the libraries an application would otherwise call for the same work
// (libswscale, OpenCV's cvtColor) and beside memcpy of the destination's
// size, the physical limit. Bytes per second are destination bytes. The
// tap filter and the deinterlacer, which only move pixels, are measured
// against memcpy of the same frame.

#include <LxSdk/LxBuffer.h>
#include <LxSdk/LxBufferConverter.h>
#include <LxSdk/LxDeInterlacer.h>
#include <LxSdk/LxImage.h>
#include <LxSdk/LxTapFilter.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#if LX_BENCH_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#if LX_BENCH_HAVE_FFMPEG
extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}
#endif

namespace
{

constexpr uint32_t kWidth = 2448;
constexpr uint32_t kHeight = 2048;

// One source frame per pixel type, filled with noise once.
LxBuffer& Source(LxPixelType aType)
{
    static std::vector<std::pair<LxPixelType, std::unique_ptr<LxBuffer>>> sSources;
    for (auto& lEntry : sSources)
    {
        if (lEntry.first == aType)
        {
            return *lEntry.second;
        }
    }
    auto lBuffer = std::make_unique<LxBuffer>();
    if (lBuffer->GetImage()->Alloc(kWidth, kHeight, aType).IsFailure())
    {
        std::abort();
    }
    std::mt19937 lRandom(aType);
    uint8_t* lData = lBuffer->GetImage()->GetDataPointer();
    for (uint32_t lI = 0; lI < lBuffer->GetImage()->GetImageSize(); ++lI)
    {
        lData[lI] = uint8_t(lRandom());
    }
    sSources.emplace_back(aType, std::move(lBuffer));
    return *sSources.back().second;
}

void SetDestinationBytes(benchmark::State& aState, uint64_t aBytesPerPixel)
{
    aState.SetBytesProcessed(int64_t(aState.iterations() * kWidth * kHeight * aBytesPerPixel));
}

void Ours(benchmark::State& aState, LxPixelType aSource, LxPixelType aDestination, int32_t aWorkers)
{
    LxBuffer& lSource = Source(aSource);
    LxBuffer lDestination;
    if (lDestination.GetImage()->Alloc(kWidth, kHeight, aDestination).IsFailure())
    {
        aState.SkipWithError("allocation failed");
        return;
    }
    LxBufferConverter lConverter(aWorkers);
    // The first conversion starts the workers and touches the destination.
    if (lConverter.Convert(&lSource, &lDestination, false, false).IsFailure())
    {
        aState.SkipWithError("conversion failed");
        return;
    }
    for (auto _ : aState)
    {
        LxResult lResult = lConverter.Convert(&lSource, &lDestination, false, false);
        benchmark::DoNotOptimize(lResult);
        benchmark::ClobberMemory();
    }
    aState.counters["workers"] = lConverter.GetWorkerThreadCount();
    SetDestinationBytes(aState, LxImage::GetPixelSize(aDestination) / 8);
}

void Memcpy(benchmark::State& aState, uint64_t aBytesPerPixel)
{
    std::vector<uint8_t> lFrom(kWidth * kHeight * aBytesPerPixel, 1);
    std::vector<uint8_t> lTo(lFrom.size(), 2);
    for (auto _ : aState)
    {
        std::memcpy(lTo.data(), lFrom.data(), lFrom.size());
        benchmark::ClobberMemory();
    }
    SetDestinationBytes(aState, aBytesPerPixel);
}

// Mono12p into Mono16 the plain way: two pixels from every three bytes.
void PlainUnpackMono12p(benchmark::State& aState)
{
    LxBuffer& lSource = Source(LxPixelMono12p);
    const uint8_t* lIn = lSource.GetImage()->GetDataPointer();
    const uint32_t lPitch = lSource.GetImage()->GetLinePitch();
    std::vector<uint16_t> lOut(size_t(kWidth) * kHeight);
    for (auto _ : aState)
    {
        for (uint32_t lY = 0; lY < kHeight; ++lY)
        {
            const uint8_t* lLine = lIn + size_t(lY) * lPitch;
            uint16_t* lOutLine = lOut.data() + size_t(lY) * kWidth;
            for (uint32_t lX = 0; lX < kWidth; lX += 2)
            {
                const uint8_t* lP = lLine + 3 * (lX / 2);
                lOutLine[lX] = uint16_t((lP[0] | (lP[1] & 0x0F) << 8) << 4);
                lOutLine[lX + 1] = uint16_t(((lP[1] >> 4) | lP[2] << 4) << 4);
            }
        }
        benchmark::ClobberMemory();
    }
    SetDestinationBytes(aState, 2);
}

// Reconstructs a Mono8 frame delivered in aGeometry's tap order.
void TapFilter(benchmark::State& aState, LxTapGeometryEnum aGeometry)
{
    LxBuffer lDelivered;
    LxBuffer lOutput;
    LxTapFilter lFilter;
    if (LxTapFilter::Scramble(&Source(LxPixelMono8), &lDelivered, aGeometry).IsFailure() ||
        lFilter.SetGeometry(aGeometry).IsFailure() || lFilter.Execute(&lDelivered, &lOutput).IsFailure())
    {
        aState.SkipWithError("tap reconstruction failed");
        return;
    }
    for (auto _ : aState)
    {
        LxResult lResult = lFilter.Execute(&lDelivered, &lOutput);
        benchmark::DoNotOptimize(lResult);
        benchmark::ClobberMemory();
    }
    SetDestinationBytes(aState, 1);
}

// Weaves two Mono8 fields of half the frame's height into the frame.
void Weave(benchmark::State& aState)
{
    LxBuffer lOdd;
    LxBuffer lEven;
    LxBuffer lFrame;
    LxDeInterlacer lDeInterlacer;
    if (lOdd.GetImage()->Alloc(kWidth, kHeight / 2, LxPixelMono8).IsFailure() ||
        lEven.GetImage()->Alloc(kWidth, kHeight / 2, LxPixelMono8).IsFailure() ||
        lDeInterlacer.Apply(&lEven, &lOdd, &lFrame).IsFailure())
    {
        aState.SkipWithError("weaving failed");
        return;
    }
    for (auto _ : aState)
    {
        LxResult lResult = lDeInterlacer.Apply(&lEven, &lOdd, &lFrame);
        benchmark::DoNotOptimize(lResult);
        benchmark::ClobberMemory();
    }
    SetDestinationBytes(aState, 1);
}

#if LX_BENCH_HAVE_OPENCV
void OpenCv(benchmark::State& aState, LxPixelType aSource, int aCvType, int aCode, int aThreads)
{
    LxBuffer& lSource = Source(aSource);
    const cv::Mat lIn(int(kHeight), int(kWidth), aCvType, lSource.GetImage()->GetDataPointer());
    cv::Mat lOut(int(kHeight), int(kWidth), CV_8UC4);
    const int lPreviousThreads = cv::getNumThreads();
    cv::setNumThreads(aThreads);
    cv::cvtColor(lIn, lOut, aCode);
    for (auto _ : aState)
    {
        cv::cvtColor(lIn, lOut, aCode);
        benchmark::ClobberMemory();
    }
    aState.counters["workers"] = cv::getNumThreads();
    cv::setNumThreads(lPreviousThreads);
    SetDestinationBytes(aState, 4);
}
#endif

#if LX_BENCH_HAVE_FFMPEG
void Swscale(benchmark::State& aState, LxPixelType aSource, AVPixelFormat aFormat)
{
    LxBuffer& lSource = Source(aSource);
    SwsContext* lContext = sws_getContext(int(kWidth), int(kHeight), aFormat, int(kWidth), int(kHeight),
                                          AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
    if (lContext == nullptr)
    {
        aState.SkipWithError("libswscale has no such conversion");
        return;
    }
    std::vector<uint8_t> lOut(size_t(kWidth) * kHeight * 4);
    const uint8_t* lInPlanes[4] = {lSource.GetImage()->GetDataPointer(), nullptr, nullptr, nullptr};
    const int lInStrides[4] = {int(lSource.GetImage()->GetLinePitch()), 0, 0, 0};
    uint8_t* lOutPlanes[4] = {lOut.data(), nullptr, nullptr, nullptr};
    const int lOutStrides[4] = {int(kWidth * 4), 0, 0, 0};
    for (auto _ : aState)
    {
        sws_scale(lContext, lInPlanes, lInStrides, 0, int(kHeight), lOutPlanes, lOutStrides);
        benchmark::ClobberMemory();
    }
    sws_freeContext(lContext);
    SetDestinationBytes(aState, 4);
}
#endif

void Register()
{
    struct Conversion
    {
        const char* mName;
        LxPixelType mSource;
#if LX_BENCH_HAVE_OPENCV
        int mCvType;
        int mCvCode;
#endif
#if LX_BENCH_HAVE_FFMPEG
        AVPixelFormat mSwsFormat;
#endif
    };
    const Conversion lConversions[] = {
        {"Mono8ToBGRa8", LxPixelMono8,
#if LX_BENCH_HAVE_OPENCV
         CV_8UC1, cv::COLOR_GRAY2BGRA,
#endif
#if LX_BENCH_HAVE_FFMPEG
         AV_PIX_FMT_GRAY8
#endif
        },
        // OpenCV names Bayer orders by the second line's colours: its BG is our RG.
        {"BayerRG8ToBGRa8", LxPixelBayerRG8,
#if LX_BENCH_HAVE_OPENCV
         CV_8UC1, cv::COLOR_BayerBG2BGRA,
#endif
#if LX_BENCH_HAVE_FFMPEG
         AV_PIX_FMT_BAYER_RGGB8
#endif
        },
        {"YCbCr422_8ToBGRa8", LxPixelYCbCr422_8,
#if LX_BENCH_HAVE_OPENCV
         CV_8UC2, cv::COLOR_YUV2BGRA_YUY2,
#endif
#if LX_BENCH_HAVE_FFMPEG
         AV_PIX_FMT_YUYV422
#endif
        },
        {"RGB8ToBGRa8", LxPixelRGB8,
#if LX_BENCH_HAVE_OPENCV
         CV_8UC3, cv::COLOR_RGB2BGRA,
#endif
#if LX_BENCH_HAVE_FFMPEG
         AV_PIX_FMT_RGB24
#endif
        },
    };
    for (const Conversion& lConversion : lConversions)
    {
        const std::string lName = lConversion.mName;
        const LxPixelType lSource = lConversion.mSource;
        benchmark::RegisterBenchmark((lName + "/Ours/1worker").c_str(), [lSource](benchmark::State& aState) {
            Ours(aState, lSource, LxPixelBGRa8, 1);
        })->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark((lName + "/Ours/default").c_str(), [lSource](benchmark::State& aState) {
            Ours(aState, lSource, LxPixelBGRa8, -1);
        })->Unit(benchmark::kMillisecond)->UseRealTime();
#if LX_BENCH_HAVE_FFMPEG
        const AVPixelFormat lFormat = lConversion.mSwsFormat;
        benchmark::RegisterBenchmark((lName + "/libswscale").c_str(), [lSource, lFormat](benchmark::State& aState) {
            Swscale(aState, lSource, lFormat);
        })->Unit(benchmark::kMillisecond)->UseRealTime();
#endif
#if LX_BENCH_HAVE_OPENCV
        const int lCvType = lConversion.mCvType;
        const int lCode = lConversion.mCvCode;
        for (int lThreads : {1, -1})
        {
            benchmark::RegisterBenchmark((lName + (lThreads == 1 ? "/OpenCV/1thread" : "/OpenCV/default")).c_str(),
                                         [lSource, lCvType, lCode, lThreads](benchmark::State& aState) {
                                             OpenCv(aState, lSource, lCvType, lCode, lThreads);
                                         })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
#endif
    }
    benchmark::RegisterBenchmark("MemcpyBGRa8Frame", [](benchmark::State& aState) { Memcpy(aState, 4); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();

    for (LxPixelType lSource : {LxPixelMono12p, LxPixelMono12Packed})
    {
        const std::string lName = std::string(LxImage::PixelTypeToString(lSource).GetAscii()) + "ToMono16";
        benchmark::RegisterBenchmark((lName + "/Ours/1worker").c_str(), [lSource](benchmark::State& aState) {
            Ours(aState, lSource, LxPixelMono16, 1);
        })->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark((lName + "/Ours/default").c_str(), [lSource](benchmark::State& aState) {
            Ours(aState, lSource, LxPixelMono16, -1);
        })->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    benchmark::RegisterBenchmark("Mono12pToMono16/PlainUnpack", PlainUnpackMono12p)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("MemcpyMono16Frame", [](benchmark::State& aState) { Memcpy(aState, 2); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();

    for (LxTapGeometryEnum lGeometry : {LxTapGeometry_2XE_1Y, LxTapGeometry_4X2E_1Y, LxTapGeometry_2X_1Y2})
    {
        const std::string lName = std::string("TapFilter/") + LxTapFilter::GetGeometryName(lGeometry).GetAscii();
        benchmark::RegisterBenchmark(lName.c_str(), [lGeometry](benchmark::State& aState) {
            TapFilter(aState, lGeometry);
        })->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    benchmark::RegisterBenchmark("DeInterlacer/Weave", Weave)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("MemcpyMono8Frame", [](benchmark::State& aState) { Memcpy(aState, 1); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();

    // The range filter's targets: into RGB8 and RGB16, the copy included.
    const std::pair<LxPixelType, LxPixelType> lRangeFilterInputs[] = {
        {LxPixelRGB8, LxPixelRGB8}, {LxPixelMono8, LxPixelRGB8}, {LxPixelBayerRG8, LxPixelRGB8},
        {LxPixelRGB16, LxPixelRGB16}, {LxPixelMono12, LxPixelRGB16}};
    for (const auto& [lSource, lDestination] : lRangeFilterInputs)
    {
        const std::string lName = std::string(LxImage::PixelTypeToString(lSource).GetAscii()) + "To" +
                                  LxImage::PixelTypeToString(lDestination).GetAscii();
        const LxPixelType lTo = lDestination;
        const LxPixelType lFrom = lSource;
        benchmark::RegisterBenchmark((lName + "/Ours/1worker").c_str(), [lFrom, lTo](benchmark::State& aState) {
            Ours(aState, lFrom, lTo, 1);
        })->Unit(benchmark::kMillisecond)->UseRealTime();
    }
}

} // namespace

int main(int aArgc, char** aArgv)
{
    Register();
    benchmark::Initialize(&aArgc, aArgv);
    if (benchmark::ReportUnrecognizedArguments(aArgc, aArgv))
    {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
