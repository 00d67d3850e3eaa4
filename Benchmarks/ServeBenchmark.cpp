// What lxview's web server costs per served frame against a bare
// libjpeg-turbo encode of the same frame. Served: the frame is handed over
// (the hand-over's copy into its slot, as the display thread does),
// encoded by the broadcast's encoder thread, sent over a loopback WebSocket
// to a viewer in this process (civetweb's client), which answers that it
// painted it; the next frame goes when the answer came. The whole process's
// CPU time is measured, the viewer's receiving included, so the figure is
// an upper bound of the server's share. Peer: tjCompress2 with the same
// settings on the same BGRa8 frame, on one thread, measured the same way.
//
// Mono8 frames are measured too: the hand-over keeps them as Mono8 (a
// quarter of the BGRa8 copy), and both sides encode the grey samples as
// they are.

#include "LatencyMeter.h"
#include "Serve/FrameBroadcast.h"
#include "Serve/ImageEncoder.h"
#include "Serve/RawFrameTap.h"
#include "Serve/WebServer.h"

#include <LxSdk/LxBuffer.h>
#include <LxSdk/LxBufferConverter.h>
#include <LxSdk/LxGenParameterArray.h>

#include <benchmark/benchmark.h>
#include <civetweb.h>
#include <turbojpeg.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace
{

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;

// A camera-like frame: ramps with some texture, so that the encoder has work.
std::unique_ptr<LxBuffer> MakeFrame(LxPixelType aPixelType)
{
    auto lFrame = std::make_unique<LxBuffer>();
    // The benchmark measures the work; the tests check its results.
    (void)lFrame->GetImage()->Alloc(kWidth, kHeight, aPixelType);
    LxImage* lImage = lFrame->GetImage();
    const uint32_t lBytes = aPixelType == LxPixelBGRa8 ? 4 : 1;
    for (uint32_t lY = 0; lY < kHeight; ++lY)
    {
        uint8_t* lLine = lImage->GetDataPointer() + lY * lImage->GetLinePitch();
        for (uint32_t lX = 0; lX < kWidth * lBytes; ++lX)
        {
            lLine[lX] = static_cast<uint8_t>((lX / lBytes + lY) / 4 + ((lX * 13 + lY * 7) % 11) + lX % lBytes * 40);
        }
    }
    return lFrame;
}

void Label(benchmark::State& aState, LxPixelType aPixelType, const char* aWhat)
{
    aState.SetLabel(std::string("1920x1080 ") + LxImage::PixelTypeToString(aPixelType).GetString() + " " + aWhat);
    aState.SetItemsProcessed(aState.iterations());
}

void BareJpeg(benchmark::State& aState, LxPixelType aPixelType)
{
    const std::unique_ptr<LxBuffer> lFrame = MakeFrame(aPixelType);
    const LxImage& lImage = *lFrame->GetImage();
    tjhandle lEncoder = tjInitCompress();
    unsigned char* lOutput = nullptr;
    unsigned long lSize = 0;
    const bool lGrey = aPixelType == LxPixelMono8;
    for (auto lIteration : aState)
    {
        if (tjCompress2(lEncoder, lImage.GetDataPointer(), static_cast<int>(kWidth),
                        static_cast<int>(lImage.GetLinePitch()), static_cast<int>(kHeight),
                        lGrey ? TJPF_GRAY : TJPF_BGRA, &lOutput, &lSize, lGrey ? TJSAMP_GRAY : TJSAMP_420,
                        LxView::ImageEncoder::kJpegQuality, TJFLAG_FASTDCT) != 0)
        {
            aState.SkipWithError("tjCompress2 failed");
            break;
        }
        benchmark::DoNotOptimize(lOutput);
    }
    tjFree(lOutput);
    tjDestroy(lEncoder);
    Label(aState, aPixelType, "bare libjpeg-turbo encode");
}

// The viewer: counts the pictures and answers each as painted.
struct Viewer
{
    std::mutex mMutex;
    std::condition_variable mChanged;
    uint64_t mLast = 0;
    uint64_t mBytes = 0;

    static int OnData(mg_connection* aConnection, int aBits, char* aData, size_t aLength, void* aViewer)
    {
        auto* lViewer = static_cast<Viewer*>(aViewer);
        if ((aBits & 0x0F) != MG_WEBSOCKET_OPCODE_BINARY || aLength < LxView::FrameBroadcast::kHeaderSize)
        {
            return 1;
        }
        uint64_t lNumber = 0;
        for (size_t lByte = 0; lByte < 8; ++lByte)
        {
            lNumber |= static_cast<uint64_t>(static_cast<uint8_t>(aData[8 + lByte])) << (8 * lByte);
        }
        std::string lAnswer = "{\"painted\": " + std::to_string(lNumber) + "}";
        mg_websocket_client_write(aConnection, MG_WEBSOCKET_OPCODE_TEXT, lAnswer.data(), lAnswer.size());
        {
            std::lock_guard<std::mutex> lLock(lViewer->mMutex);
            lViewer->mLast = lNumber;
            lViewer->mBytes += aLength;
        }
        lViewer->mChanged.notify_all();
        return 1;
    }
};

void Served(benchmark::State& aState, LxPixelType aPixelType)
{
    const std::unique_ptr<LxBuffer> lFrame = MakeFrame(aPixelType);
    LxView::LatencyMeter lMeter;
    LxView::FrameBroadcast lBroadcast(&lMeter);
    LxView::RawFrameTap lTap;
    LxGenParameterArray lFeatures;
    LxView::WebServer::Config lConfig;
    lConfig.mAddress.mPort = 0;
    LxView::WebServer lServer(lConfig, lBroadcast, lFeatures, lTap);
    std::string lError;
    if (!lServer.Start(lError))
    {
        aState.SkipWithError(lError.c_str());
        return;
    }
    lBroadcast.Start();
    Viewer lViewer;
    char lConnectError[256] = {};
    mg_connection* lConnection =
        mg_connect_websocket_client("127.0.0.1", lServer.GetPort(), 0, lConnectError, sizeof(lConnectError), "/ws",
                                    "http://127.0.0.1", &Viewer::OnData, nullptr, &lViewer);
    if (lConnection == nullptr)
    {
        aState.SkipWithError(lConnectError);
        return;
    }
    LxBufferConverter lConverter(1);
    uint64_t lNumber = 0;
    bool lLate = false;
    for (auto lIteration : aState)
    {
        ++lNumber;
        (void)lBroadcast.GetHandOver().Publish(*lFrame, lNumber, lConverter);
        std::unique_lock<std::mutex> lLock(lViewer.mMutex);
        if (!lViewer.mChanged.wait_for(lLock, std::chrono::seconds(30), [&] { return lViewer.mLast >= lNumber; }))
        {
            lLate = true;
            break;
        }
    }
    mg_close_connection(lConnection);
    lServer.Stop();
    const LxView::FrameBroadcast::Counters lServed = lBroadcast.GetCounters();
    lBroadcast.Stop();
    // The encoder's share (wall time on its thread), beside the whole path's CPU time.
    aState.counters["encodems"] = benchmark::Counter(
        lServed.mEncoded > 0 ? static_cast<double>(lServed.mEncodeMicroseconds) / 1000.0 /
                                   static_cast<double>(lServed.mEncoded)
                             : 0.0);
    if (lLate)
    {
        aState.SkipWithError("a picture did not arrive in 30 s");
        return;
    }
    aState.counters["kBperpicture"] =
        benchmark::Counter(static_cast<double>(lViewer.mBytes) / 1000.0 / static_cast<double>(lNumber));
    Label(aState, aPixelType, "served: hand-over, encode, WebSocket send, answer");
}

BENCHMARK_CAPTURE(BareJpeg, BGRa8, LxPixelBGRa8)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Served, BGRa8, LxPixelBGRa8)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BareJpeg, Mono8, LxPixelMono8)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Served, Mono8, LxPixelMono8)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
