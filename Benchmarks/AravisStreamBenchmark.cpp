// Streaming from a GigE Vision camera over loopback: lxview's pipeline (the
// Aravis backend, an LxPipeline, a display thread, the acquisition state
// manager) against Aravis's own arv-camera-test-0.8, on the same fake camera
// (arv-fake-gv-camera-0.8) with the same settings, one after the other in
// the same run, at four image sizes and at 0, 2% and 10% packet loss, at
// the camera's highest rate.
//
// Steady state: after a warm-up (for ours, until each pipeline buffer has
// been filled once), over a fixed window, without set-up and stop. Both
// sides receive through Aravis's packet socket, the default of each where
// the process may open one (it runs as root); at 0 loss both run again
// through Aravis's plain UDP socket (our "DataReceiverType" 0, the peer's
// --no-packet-socket). Counters: "buffers" (every block handed out, failed ones included,
// per second: what the stream kept up with), "complete" (complete blocks
// per second), "CPU_us_per_buffer" (CPU time of the receiving process per
// block handed out) and for ours "copies" (frames whose pixels reached
// OnBufferDisplay anywhere but in the memory the camera wrote into). The
// peer's CPU is read from its threads' scheduler statistics and its blocks
// from its once-a-second lines, between the first line after the warm-up
// and the last one of the window.
//
// BM_StopAndClose measures, separately, the wall and CPU time of stopping
// (the state manager's and the pipeline's Stop) and of closing the stream.
//
// The program moves into a private network namespace first (it needs root
// or a user namespace): the camera's discovery and stream stay on a private
// loopback.

#include "AravisPeer.h"
#include "FakeCamera.h"

#include <LxAppUtils/LxAcquisitionStateManager.h>
#include <LxAppUtils/LxDisplayThread.h>
#include <LxAravis/LxAravis.h>
#include <LxSdk/LxPipeline.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace
{

using LxAravisTest::FakeCamera;

using LxBench::CountingDisplay;
using LxBench::kFrameRate;
using LxBench::kPacketSize;
using LxBench::kSteadySeconds;
using LxBench::kWarmUpSeconds;
using LxBench::LoadAverage;
using LxBench::ProcessCpuSeconds;
using LxBench::Report;

// Our side, set up and streaming; torn down by the destructor.
class Rig
{
public:
    explicit Rig(int aLoss) : mCamera(aLoss) {}

    // Empty when streaming, else why not. aReceiver: the stream's
    // "DataReceiverType".
    std::string Start(int64_t aSide, int64_t aReceiver = LxDataReceiverTypeFilterDriver)
    {
        if (!mCamera.IsReady())
        {
            return mCamera.GetError();
        }
        if (!mDevice.Connect(FakeCamera::kAddress).IsOK())
        {
            return "the fake camera would not open";
        }
        LxGenParameterArray& lParameters = *mDevice.GetParameters();
        if (!lParameters.SetIntegerValue("Width", aSide).IsOK() || !lParameters.SetIntegerValue("Height", aSide).IsOK() ||
            !lParameters.SetFloatValue("AcquisitionFrameRate", kFrameRate).IsOK())
        {
            return "the fake camera would not take the settings";
        }
        mStream = mDevice.CreateStream();
        if (!mStream || !mStream->GetParameters()->SetIntegerValue("DataReceiverType", aReceiver).IsOK() ||
            !mStream->Open(&mDevice).IsOK() ||
            !mStream->GetParameters()->SetIntegerValue("PacketSize", kPacketSize).IsOK())
        {
            return "the stream would not open";
        }
        uint32_t lPayload = 0;
        (void)mDevice.GetPayloadSize(lPayload); // 0: the count is not bounded by memory
        mPipeline = std::make_unique<LxPipeline>(mStream.get());
        // lxview's default: the buffers follow the rate and the payload.
        (void)mPipeline->SetBufferCount(LxPipeline::BufferCountFor(kFrameRate, lPayload));
        mDisplay.SetTargetFPS(10000);
        mManager = std::make_unique<LxAcquisitionStateManager>(&mDevice, mStream.get());
        if (!mPipeline->Start().IsOK() || !mDisplay.Start(mPipeline.get(), &lParameters).IsOK() ||
            !mManager->Start().IsOK())
        {
            return "streaming would not start";
        }
        return std::string();
    }

    // Waits out the warm-up: kWarmUpSeconds, and until every buffer has
    // been filled once, so that the window does not pay for the first touch
    // of buffer memory (a quarter of a second of frames: up to 1 GiB).
    void WarmUp()
    {
        const auto lStart = std::chrono::steady_clock::now();
        const auto lLimit = lStart + std::chrono::seconds(30);
        int64_t lBlocks = 0;
        int64_t lFailed = 0;
        while (std::chrono::steady_clock::now() < lLimit &&
               (std::chrono::steady_clock::now() - lStart < std::chrono::duration<double>(kWarmUpSeconds) ||
                lBlocks < int64_t(mPipeline->GetBufferCount())))
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            Count(lBlocks, lFailed);
        }
    }

    // Blocks handed out so far, and the failed ones among them.
    void Count(int64_t& aBlocks, int64_t& aFailed)
    {
        (void)mStream->GetParameters()->GetIntegerValue("BlockCount", aBlocks); // stays 0 when unreadable
        (void)mStream->GetParameters()->GetIntegerValue("ErrorCount", aFailed);
    }

    void Stop()
    {
        // The benchmark measures the work; the tests check its results.
        (void)mManager->Stop();
        (void)mDisplay.Stop(false);
        (void)mPipeline->Stop();
        (void)mDisplay.WaitComplete();
    }

    LxStream& GetStream() { return *mStream; }
    CountingDisplay& GetDisplay() { return mDisplay; }

private:
    FakeCamera mCamera;
    LxAravisDevice mDevice;
    std::unique_ptr<LxStream> mStream;
    std::unique_ptr<LxPipeline> mPipeline;
    CountingDisplay mDisplay;
    std::unique_ptr<LxAcquisitionStateManager> mManager;
};

void BM_LxViewPipeline(benchmark::State& aState)
{
    const int64_t lSide = aState.range(0);
    for (auto _ : aState)
    {
        Rig lRig(int(aState.range(1)));
        const std::string lProblem = lRig.Start(lSide, aState.range(2));
        if (!lProblem.empty())
        {
            aState.SkipWithError(lProblem.c_str());
            return;
        }
        lRig.WarmUp();
        int64_t lBlocks0 = 0;
        int64_t lFailed0 = 0;
        lRig.Count(lBlocks0, lFailed0);
        const double lCpu0 = ProcessCpuSeconds();
        const auto lStart = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(kSteadySeconds));
        int64_t lBlocks1 = 0;
        int64_t lFailed1 = 0;
        lRig.Count(lBlocks1, lFailed1);
        const double lCpu1 = ProcessCpuSeconds();
        const double lSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - lStart).count();
        aState.SetIterationTime(lSeconds);
        const double lBuffers = double(lBlocks1 - lBlocks0);
        Report(aState, lBuffers, lBuffers - double(lFailed1 - lFailed0), lSeconds, lCpu1 - lCpu0);
        aState.counters["copies"] = double(lRig.GetDisplay().mCopies.load());
        lRig.Stop();
        (void)lRig.GetStream().Close();
    }
}

void BM_StopAndClose(benchmark::State& aState)
{
    const int64_t lSide = aState.range(0);
    for (auto _ : aState)
    {
        Rig lRig(0);
        const std::string lProblem = lRig.Start(lSide);
        if (!lProblem.empty())
        {
            aState.SkipWithError(lProblem.c_str());
            return;
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double lCpu0 = ProcessCpuSeconds();
        const auto lStart = std::chrono::steady_clock::now();
        lRig.Stop();
        const auto lStopped = std::chrono::steady_clock::now();
        const double lCpu1 = ProcessCpuSeconds();
        (void)lRig.GetStream().Close();
        const auto lClosed = std::chrono::steady_clock::now();
        const double lCpu2 = ProcessCpuSeconds();
        aState.SetIterationTime(std::chrono::duration<double>(lClosed - lStart).count());
        aState.counters["stop_ms"] = std::chrono::duration<double, std::milli>(lStopped - lStart).count();
        aState.counters["stop_cpu_ms"] = (lCpu1 - lCpu0) * 1e3;
        aState.counters["close_ms"] = std::chrono::duration<double, std::milli>(lClosed - lStopped).count();
        aState.counters["close_cpu_ms"] = (lCpu2 - lCpu1) * 1e3;
        aState.SetLabel("load " + LoadAverage());
    }
}

void BM_ArvCameraTest(benchmark::State& aState)
{
    for (auto _ : aState)
    {
        FakeCamera lCamera(int(aState.range(1)));
        if (!lCamera.IsReady())
        {
            aState.SkipWithError(lCamera.GetError().c_str());
            return;
        }
        LxBench::PeerFigures lPeer;
        const std::string lProblem =
            LxBench::RunArvCameraTest(FakeCamera::kAddress, aState.range(0), aState.range(2) == 0, lPeer);
        if (!lProblem.empty())
        {
            aState.SkipWithError(lProblem.c_str());
            return;
        }
        aState.SetIterationTime(lPeer.mSeconds);
        Report(aState, lPeer.mBuffers, lPeer.mComplete, lPeer.mSeconds, lPeer.mCpuSeconds);
    }
}

// Each size, loss and receiver: ours, then the peer's, so that the two run
// next to each other in time.
void Register()
{
    for (int64_t lLoss : {0, 20, 100})
    {
        for (int64_t lSide : {64, 512, 1024, 2048})
        {
            for (int64_t lPacketSocket : {1, 0})
            {
                if (lPacketSocket == 0 && lLoss != 0)
                {
                    continue;
                }
                const std::string lName = "/" + std::to_string(lSide) + "/loss:" + std::to_string(lLoss) +
                                          (lPacketSocket != 0 ? "/packet-socket" : "/plain-socket");
                benchmark::RegisterBenchmark(("BM_LxViewPipeline" + lName).c_str(), BM_LxViewPipeline)
                    ->Args({lSide, lLoss,
                            lPacketSocket != 0 ? LxDataReceiverTypeFilterDriver : LxDataReceiverTypeSocket})
                    ->Iterations(1)
                    ->UseManualTime()
                    ->Unit(benchmark::kSecond);
                benchmark::RegisterBenchmark(("BM_ArvCameraTest" + lName).c_str(), BM_ArvCameraTest)
                    ->Args({lSide, lLoss, lPacketSocket})
                    ->Iterations(1)
                    ->UseManualTime()
                    ->Unit(benchmark::kSecond);
            }
        }
    }
    for (int64_t lSide : {64, 512, 1024, 2048})
    {
        benchmark::RegisterBenchmark(("BM_StopAndClose/" + std::to_string(lSide)).c_str(), BM_StopAndClose)
            ->Args({lSide})
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
}

} // namespace

int main(int aArgc, char** aArgv)
{
    return LxBench::RunInPrivateNetwork("AravisStreamBenchmark", aArgc, aArgv, Register);
}
