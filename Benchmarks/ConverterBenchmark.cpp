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

#include "MatchedReport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}
#endif

namespace
{

// The default frame, 5,013,504 pixels. Both sides have to stay even: PlainUnpackMono12p writes
// pixels in pairs, and Weave builds the frame from two fields of half the height.
constexpr uint32_t kWidth = 2448;
constexpr uint32_t kHeight = 2048;

// One source frame per pixel type and size, filled with noise once.
LxBuffer& Source(LxPixelType aType, uint32_t aWidth = kWidth, uint32_t aHeight = kHeight)
{
    // A frame is found again by type, width and height. Since the entry holds a pointer, the
    // references returned below survive any growth of the vector.
    struct Entry
    {
        LxPixelType mType;
        uint32_t mWidth;
        uint32_t mHeight;
        std::unique_ptr<LxBuffer> mBuffer;
    };
    static std::vector<Entry> sSources;
    for (Entry& lEntry : sSources)
    {
        if (lEntry.mType == aType && lEntry.mWidth == aWidth && lEntry.mHeight == aHeight)
        {
            return *lEntry.mBuffer;
        }
    }
    auto lBuffer = std::make_unique<LxBuffer>();
    // The function returns a reference and has no way to report a failure, so the program ends
    // here.
    if (lBuffer->GetImage()->Alloc(aWidth, aHeight, aType).IsFailure())
    {
        std::abort();
    }
    // The seed is the pixel type, so a type gets the same noise in each run, and the generator's
    // sequence is fixed by the C++ standard.
    std::mt19937 lRandom(aType);
    uint8_t* lData = lBuffer->GetImage()->GetDataPointer();
    // The image is filled as plain bytes whatever its format, so packed types such as Mono12p need
    // no case of their own.
    for (uint32_t lI = 0; lI < lBuffer->GetImage()->GetImageSize(); ++lI)
    {
        lData[lI] = uint8_t(lRandom());
    }
    sSources.push_back({aType, aWidth, aHeight, std::move(lBuffer)});
    return *sSources.back().mBuffer;
}

// Turns the iterations into destination bytes: a 2448 x 2048 BGRa8 frame counts 20,054,016 bytes.
// The 64-bit iteration count stands first, so the whole product is computed in 64 bits.
void SetDestinationBytes(benchmark::State& aState, uint64_t aBytesPerPixel, uint32_t aWidth = kWidth,
                         uint32_t aHeight = kHeight)
{
    aState.SetBytesProcessed(int64_t(aState.iterations() * aWidth * aHeight * aBytesPerPixel));
}

// Times one conversion on a converter with aWorkers workers, where -1 asks for the default count.
// Source, destination and converter are made before the loop and reused, so an iteration is the
// conversion alone.
void Ours(benchmark::State& aState, LxPixelType aSource, LxPixelType aDestination, int32_t aWorkers,
          uint32_t aWidth = kWidth, uint32_t aHeight = kHeight)
{
    LxBuffer& lSource = Source(aSource, aWidth, aHeight);
    LxBuffer lDestination;
    if (lDestination.GetImage()->Alloc(aWidth, aHeight, aDestination).IsFailure())
    {
        // SkipWithError just marks the run as failed. The return is what keeps the code below from
        // working with an image that was not allocated.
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
        // The result is kept alive but not checked; the same call with the same buffers has
        // already succeeded above.
        benchmark::DoNotOptimize(lResult);
        benchmark::ClobberMemory();
    }
    // Asks the converter for its count instead of repeating aWorkers, which may be -1.
    aState.counters["workers"] = lConverter.GetWorkerThreadCount();
    // The pixel size is divided by 8 to get bytes, which fits destinations of whole bytes: 32 bits
    // for BGRa8 become 4, 16 bits for Mono16 become 2.
    SetDestinationBytes(aState, LxImage::GetPixelSize(aDestination) / 8, aWidth, aHeight);
}

// memcpy of the destination's bytes on aThreads threads, in as many bands.
void Memcpy(benchmark::State& aState, uint64_t aBytesPerPixel, uint32_t aThreads = 1, uint32_t aWidth = kWidth,
            uint32_t aHeight = kHeight)
{
    // The values given to both vectors write to all their memory, so fresh pages are not first
    // touched inside the loop.
    std::vector<uint8_t> lFrom(size_t(aWidth) * aHeight * aBytesPerPixel, 1);
    std::vector<uint8_t> lTo(lFrom.size(), 2);
    QxUtilsLib::WorkerPool lPool(aThreads);
    // An untimed copy first, as Ours does with its first conversion, so that the pool has been
    // used once before the timing starts.
    LxBench::BandedCopy(lPool, aThreads, lTo.data(), lFrom.data(), lFrom.size());
    for (auto _ : aState)
    {
        LxBench::BandedCopy(lPool, aThreads, lTo.data(), lFrom.data(), lFrom.size());
        benchmark::ClobberMemory();
    }
    SetDestinationBytes(aState, aBytesPerPixel, aWidth, aHeight);
}

// Mono12p into Mono16 the plain way: two pixels from every three bytes.
void PlainUnpackMono12p(benchmark::State& aState)
{
    LxBuffer& lSource = Source(LxPixelMono12p);
    const uint8_t* lIn = lSource.GetImage()->GetDataPointer();
    // 2448 pixels take 3672 bytes at three bytes per pair. The source lines are stepped by the
    // pitch, which also covers padding, while the output is packed.
    const uint32_t lPitch = lSource.GetImage()->GetLinePitch();
    std::vector<uint16_t> lOut(size_t(kWidth) * kHeight);
    for (auto _ : aState)
    {
        for (uint32_t lY = 0; lY < kHeight; ++lY)
        {
            const uint8_t* lLine = lIn + size_t(lY) * lPitch;
            uint16_t* lOutLine = lOut.data() + size_t(lY) * kWidth;
            // Two pixels are written per step, so an odd width would write one pixel past the end
            // of the line.
            for (uint32_t lX = 0; lX < kWidth; lX += 2)
            {
                // The pair's bytes start at three times the pair's number: pixel 10 belongs to
                // pair 5 and starts at byte 15.
                const uint8_t* lP = lLine + 3 * (lX / 2);
                // The first pixel takes the first byte as its low bits and the low half of the
                // second byte as its high bits. The bytes BC 3A 12 give 0xABC here, and the final
                // shift by 4 makes it 0xABC0, with the 12 bits at the top of the word.
                lOutLine[lX] = uint16_t((lP[0] | (lP[1] & 0x0F) << 8) << 4);
                // The second pixel takes the high half of the middle byte as its low bits and the
                // third byte above it: BC 3A 12 give 0x123, stored as 0x1230.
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
    // The order matters: Scramble produces the input, the geometry must be set before Execute, and
    // the first Execute prepares the output outside the timing. A failure stops the chain at once.
    // The geometry given to the filter is the one used for scrambling.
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
    // Each field has 1024 lines, so the two make up the 2048 lines that SetDestinationBytes
    // counts. Apply takes the even field first and the odd one second. The output is not allocated
    // here; it is left to this first, untimed call.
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
// Times cvtColor from the shared source frame into a four-channel image. aCvType describes the
// source's layout to OpenCV and has to fit aSource, and aCode has to produce four channels.
void OpenCv(benchmark::State& aState, LxPixelType aSource, int aCvType, int aCode, int aThreads, uint32_t aWidth,
            uint32_t aHeight)
{
    LxBuffer& lSource = Source(aSource, aWidth, aHeight);
    // A view of the source frame's memory without a copy; with no row step given, the rows are
    // taken as packed.
    const cv::Mat lIn(int(aHeight), int(aWidth), aCvType, lSource.GetImage()->GetDataPointer());
    // Allocated with the size and type the conversion produces, so cvtColor writes into this
    // memory instead of allocating anew.
    cv::Mat lOut(int(aHeight), int(aWidth), CV_8UC4);
    // The thread count belongs to the whole process, so the old value is kept and restored after
    // the loop.
    const int lPreviousThreads = cv::getNumThreads();
    cv::setNumThreads(aThreads);
    cv::cvtColor(lIn, lOut, aCode);
    for (auto _ : aState)
    {
        cv::cvtColor(lIn, lOut, aCode);
        benchmark::ClobberMemory();
    }
    // Read before the old thread count is restored; afterwards it would show the wrong number.
    aState.counters["workers"] = cv::getNumThreads();
    cv::setNumThreads(lPreviousThreads);
    SetDestinationBytes(aState, 4, aWidth, aHeight);
}
#endif

#if LX_BENCH_HAVE_FFMPEG
// Times libswscale converting the same source to BGRA. The context is set up by options, used for
// the whole loop and freed on both ways out.
void Swscale(benchmark::State& aState, LxPixelType aSource, AVPixelFormat aFormat, int aThreads, uint32_t aWidth,
             uint32_t aHeight)
{
    LxBuffer& lSource = Source(aSource, aWidth, aHeight);
    SwsContext* lContext = sws_alloc_context();
    // All options, the thread count included, have to be set before sws_init_context, which builds
    // the conversion from them. Source and destination sizes are equal, so nothing is scaled.
    av_opt_set_int(lContext, "srcw", int(aWidth), 0);
    av_opt_set_int(lContext, "srch", int(aHeight), 0);
    av_opt_set_int(lContext, "src_format", aFormat, 0);
    av_opt_set_int(lContext, "dstw", int(aWidth), 0);
    av_opt_set_int(lContext, "dsth", int(aHeight), 0);
    av_opt_set_int(lContext, "dst_format", AV_PIX_FMT_BGRA, 0);
    av_opt_set_int(lContext, "sws_flags", SWS_POINT, 0);
    av_opt_set_int(lContext, "threads", aThreads, 0);
    // A negative result means that the context cannot be used. It still has to be freed before the
    // run is skipped.
    if (sws_init_context(lContext, nullptr, nullptr) < 0)
    {
        sws_freeContext(lContext);
        aState.SkipWithError("libswscale has no such conversion");
        return;
    }
    std::vector<uint8_t> lOut(size_t(aWidth) * aHeight * 4);
    // libswscale takes up to four planes. The formats registered here keep their pixels in a
    // single plane, so the other pointers and strides stay empty.
    const uint8_t* lInPlanes[4] = {lSource.GetImage()->GetDataPointer(), nullptr, nullptr, nullptr};
    const int lInStrides[4] = {int(lSource.GetImage()->GetLinePitch()), 0, 0, 0};
    uint8_t* lOutPlanes[4] = {lOut.data(), nullptr, nullptr, nullptr};
    const int lOutStrides[4] = {int(aWidth * 4), 0, 0, 0};
    for (auto _ : aState)
    {
        sws_scale(lContext, lInPlanes, lInStrides, 0, int(aHeight), lOutPlanes, lOutStrides);
        benchmark::ClobberMemory();
    }
    sws_freeContext(lContext);
    SetDestinationBytes(aState, 4, aWidth, aHeight);
}
#endif

#if LX_BENCH_HAVE_OPENCV
// Where our output and OpenCV's differ on the benchmark's frame, split into
// the outermost pixels (the border rule) and the rest.
void ReportDifferencesFromOpenCv()
{
    // A conversion with its OpenCV equivalent: how OpenCV sees the source's layout, and which
    // conversion code to use.
    struct Peer
    {
        const char* mName;
        LxPixelType mSource;
        int mCvType;
        int mCvCode;
    };
    const Peer lPeers[] = {{"Mono8ToBGRa8", LxPixelMono8, CV_8UC1, cv::COLOR_GRAY2BGRA},
                           {"BayerRG8ToBGRa8", LxPixelBayerRG8, CV_8UC1, cv::COLOR_BayerBG2BGRA},
                           {"YCbCr422_8ToBGRa8", LxPixelYCbCr422_8, CV_8UC2, cv::COLOR_YUV2BGRA_YUY2},
                           {"RGB8ToBGRa8", LxPixelRGB8, CV_8UC3, cv::COLOR_RGB2BGRA}};
    std::printf("Output against OpenCV's on a %ux%u noise frame (bytes that differ, largest difference):\n",
                kWidth, kHeight);
    for (const Peer& lPeer : lPeers)
    {
        LxBuffer& lSource = Source(lPeer.mSource);
        LxBuffer lOurs;
        LxBufferConverter lConverter(1);
        if (lOurs.GetImage()->Alloc(kWidth, kHeight, LxPixelBGRa8).IsFailure() ||
            lConverter.Convert(&lSource, &lOurs, false, false).IsFailure())
        {
            std::abort();
        }
        const cv::Mat lIn(int(kHeight), int(kWidth), lPeer.mCvType, lSource.GetImage()->GetDataPointer());
        // Left empty, because cvtColor allocates it with the right size and type.
        cv::Mat lTheirs;
        cv::cvtColor(lIn, lTheirs, lPeer.mCvCode);
        // Index 0 collects the interior and index 1 the outermost pixels.
        uint64_t lDiffer[2] = {0, 0};
        uint64_t lBytes[2] = {0, 0};
        int lLargest[2] = {0, 0};
        for (uint32_t lY = 0; lY < kHeight; ++lY)
        {
            // Each image is stepped by its own line length, since the two need not have the same
            // padding.
            const uint8_t* lOurLine = lOurs.GetImage()->GetDataPointer() + size_t(lY) * lOurs.GetImage()->GetLinePitch();
            const uint8_t* lTheirLine = lTheirs.ptr<uint8_t>(int(lY));
            for (uint32_t lX = 0; lX < kWidth; ++lX)
            {
                // At 2448 x 2048 the border has 2 * 2448 + 2 * 2048 - 4 = 8,988 pixels, and the
                // interior has the other 5,004,516. Keeping them apart stops a difference in the
                // border rule from blurring the figure for the rest.
                const int lBorder = (lX == 0 || lY == 0 || lX + 1 == kWidth || lY + 1 == kHeight) ? 1 : 0;
                for (uint32_t lC = 0; lC < 4; ++lC)
                {
                    // All four components are compared, alpha included. The bytes are widened to
                    // int, so a difference lies between 0 and 255 whichever side is larger.
                    const int lDifference = std::abs(int(lOurLine[4 * lX + lC]) - int(lTheirLine[4 * lX + lC]));
                    ++lBytes[lBorder];
                    lDiffer[lBorder] += lDifference != 0 ? 1 : 0;
                    lLargest[lBorder] = std::max(lLargest[lBorder], lDifference);
                }
            }
        }
        // Shares are of bytes, not of pixels: one differing component out of four counts as a
        // quarter of its pixel. Neither divisor is zero at this frame size.
        std::printf("  %-20s interior %6.3f%% (up to %3d), outermost pixels %6.3f%% (up to %3d)\n", lPeer.mName,
                    100.0 * double(lDiffer[0]) / double(lBytes[0]), lLargest[0],
                    100.0 * double(lDiffer[1]) / double(lBytes[1]), lLargest[1]);
    }
}
#endif

void Register()
{
    // The members depend on which libraries are built in. The table below is filled by position,
    // so its conditional values must follow the same conditions in the same order.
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
    // Ours on N workers beside every peer on N threads and memcpy of the
    // destination's bytes on N threads, at three sizes.
    for (const Conversion& lConversion : lConversions)
    {
        // The values are copied out of the table into locals because the lambdas below run after
        // this function has returned, when the table no longer exists.
        const LxPixelType lSource = lConversion.mSource;
        for (const LxBench::FrameSize& lSize : LxBench::kMatchedSizes)
        {
            const uint32_t lWidth = lSize.mWidth;
            const uint32_t lHeight = lSize.mHeight;
            for (const int lThreads : LxBench::MatchedThreadCounts())
            {
                const std::string lCase = std::string(lConversion.mName) + "/" + lSize.mName + "/threads:" +
                                          std::to_string(lThreads) + "/";
                // Real time is used because the main thread's processor time would not include
                // what the workers do.
                benchmark::RegisterBenchmark((lCase + "Ours").c_str(), [=](benchmark::State& aState) {
                    Ours(aState, lSource, LxPixelBGRa8, lThreads, lWidth, lHeight);
                })->Unit(benchmark::kMillisecond)->UseRealTime();
#if LX_BENCH_HAVE_OPENCV
                const int lCvType = lConversion.mCvType;
                const int lCode = lConversion.mCvCode;
                benchmark::RegisterBenchmark((lCase + "OpenCV").c_str(), [=](benchmark::State& aState) {
                    OpenCv(aState, lSource, lCvType, lCode, lThreads, lWidth, lHeight);
                })->Unit(benchmark::kMillisecond)->UseRealTime();
#endif
#if LX_BENCH_HAVE_FFMPEG
                const AVPixelFormat lFormat = lConversion.mSwsFormat;
                benchmark::RegisterBenchmark((lCase + "libswscale").c_str(), [=](benchmark::State& aState) {
                    Swscale(aState, lSource, lFormat, lThreads, lWidth, lHeight);
                })->Unit(benchmark::kMillisecond)->UseRealTime();
#endif
                benchmark::RegisterBenchmark((lCase + "Memcpy").c_str(), [=](benchmark::State& aState) {
                    // Four bytes per pixel, the size of the BGRa8 destination that the conversions
                    // write.
                    Memcpy(aState, 4, uint32_t(lThreads), lWidth, lHeight);
                })->Unit(benchmark::kMillisecond)->UseRealTime();
            }
        }
    }

    // The default worker count beside one worker from thumbnails to 20 Mpx:
    // small images must not pay for waking workers they do not need.
    const LxBench::FrameSize lSweep[] = {{"64x64", 64, 64},       {"256x256", 256, 256}, {"640x480", 640, 480},
                                         {"1280x1024", 1280, 1024}, {"2448x2048", 2448, 2048},
                                         {"5472x3648", 5472, 3648}};
    for (const LxPixelType lSource : {LxPixelMono8, LxPixelBayerRG8, LxPixelYCbCr422_8, LxPixelRGB8})
    {
        for (const LxBench::FrameSize& lSize : lSweep)
        {
            const uint32_t lWidth = lSize.mWidth;
            const uint32_t lHeight = lSize.mHeight;
            // The text behind GetAscii has to be copied within this statement, because the string
            // it comes from is a temporary. Building a std::string does that.
            const std::string lCase = std::string("DefaultWorkers/") +
                                      LxImage::PixelTypeToString(lSource).GetAscii() + "ToBGRa8/" + lSize.mName +
                                      "/";
            // Reported in microseconds, since the smallest image has just 4,096 pixels.
            benchmark::RegisterBenchmark((lCase + "Ours").c_str(), [=](benchmark::State& aState) {
                Ours(aState, lSource, LxPixelBGRa8, -1, lWidth, lHeight);
            })->Unit(benchmark::kMicrosecond)->UseRealTime();
            benchmark::RegisterBenchmark((lCase + "OneWorker").c_str(), [=](benchmark::State& aState) {
                Ours(aState, lSource, LxPixelBGRa8, 1, lWidth, lHeight);
            })->Unit(benchmark::kMicrosecond)->UseRealTime();
        }
    }

    for (LxPixelType lSource : {LxPixelMono12p, LxPixelMono12Packed})
    {
        const std::string lName = std::string(LxImage::PixelTypeToString(lSource).GetAscii()) + "ToMono16";
        // The source type is captured by value, as the loop variable is gone when the benchmark
        // runs.
        benchmark::RegisterBenchmark((lName + "/Ours/1worker").c_str(), [lSource](benchmark::State& aState) {
            Ours(aState, lSource, LxPixelMono16, 1);
        })->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark((lName + "/Ours/default").c_str(), [lSource](benchmark::State& aState) {
            Ours(aState, lSource, LxPixelMono16, -1);
        })->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    // The plain loop runs on the calling thread, so its fair counterpart is the one-worker run of
    // Mono12p above.
    benchmark::RegisterBenchmark("Mono12pToMono16/PlainUnpack", PlainUnpackMono12p)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    // Two bytes per pixel match the Mono16 destination of the unpacking runs, copied on one thread
    // by default.
    benchmark::RegisterBenchmark("MemcpyMono16Frame", [](benchmark::State& aState) { Memcpy(aState, 2); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();

    // TapFilter scrambles the frame itself, so a further geometry needs nothing but its entry in
    // this list.
    for (LxTapGeometryEnum lGeometry : {LxTapGeometry_2XE_1Y, LxTapGeometry_4X2E_1Y, LxTapGeometry_2X_1Y2})
    {
        const std::string lName = std::string("TapFilter/") + LxTapFilter::GetGeometryName(lGeometry).GetAscii();
        benchmark::RegisterBenchmark(lName.c_str(), [lGeometry](benchmark::State& aState) {
            TapFilter(aState, lGeometry);
        })->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    benchmark::RegisterBenchmark("DeInterlacer/Weave", Weave)->Unit(benchmark::kMillisecond)->UseRealTime();
    // One byte per pixel on one thread: the yardstick for both the tap filter and the weaving,
    // whose output is a Mono8 frame.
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
        // Copies of the pair's names: a lambda cannot capture structured bindings in C++17, and
        // the pairs are gone by the time it runs.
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
#if LX_BENCH_HAVE_OPENCV
    // Runs before the benchmarks and outside their timing, whichever of them are then selected. It
    // ends the program if a conversion fails.
    ReportDifferencesFromOpenCv();
#endif
    // Comes last, because it can run only what Register has added, and its result becomes the exit
    // code.
    return LxBench::RunMatched(aArgc, aArgv);
}
