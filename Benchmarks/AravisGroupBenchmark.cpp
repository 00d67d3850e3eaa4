// Two GigE Vision cameras at once over loopback: a camera group (the Aravis
// backend, LxCameraGroup with a pipeline, display thread and acquisition
// state manager per camera) against two arv-camera-test-0.8 processes, on the
// same two fake cameras (arv-fake-gv-camera-0.8 on 127.0.0.1 and 127.0.0.2)
// with the same settings, one after the other in the same run, at the
// cameras' highest rate and at three image sizes. Both sides run free (no
// triggers), as arv-camera-test does.
//
// Steady state: after a warm-up, over a fixed window, without set-up and
// stop. Counters, for the two cameras together: "buffers" (blocks handed
// out per second, failed ones included), "complete" (complete blocks per
// second), "CPU_us_per_buffer" (CPU time of the receiving side per block:
// this process for ours, the two peers' threads for theirs), and for ours
// "sets" (complete sets per second). The label gives the load average.
//
// The program moves into a private network namespace first (it needs root
// or a user namespace): discovery and streams stay on a private loopback.
//
//   build/release/bin/AravisGroupBenchmark --benchmark_repetitions=3

#include "AravisPeer.h"
#include "FakeCamera.h"

#include <LxAppUtils/LxCameraGroup.h>
#include <LxAravis/LxAravis.h>
#include <LxSdk/LxPipeline.h>

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

namespace
{

using LxAravisTest::FakeCamera;

constexpr const char* kAddresses[] = {"127.0.0.1", "127.0.0.2"};
constexpr size_t kCameras = 2;

// The two fake cameras, started for one measurement and ended after it.
struct Cameras
{
    FakeCamera mFirst{kAddresses[0], "GV01"};
    FakeCamera mSecond{kAddresses[1], "GRP2"};

    std::string Problem() const
    {
        return !mFirst.IsReady() ? mFirst.GetError() : !mSecond.IsReady() ? mSecond.GetError() : std::string();
    }
};

// Our side: both cameras in one group, streaming; stopped by the destructor.
class GroupRig
{
public:
    ~GroupRig() { (void)mGroup.Stop(); } // nobody is left to hear a failure

    // Empty when streaming, else why not.
    std::string Start(int64_t aSide)
    {
        for (size_t lIndex = 0; lIndex < kCameras; ++lIndex)
        {
            LxAravisDevice& lDevice = mDevices[lIndex];
            if (!lDevice.Connect(kAddresses[lIndex]).IsOK())
            {
                return std::string("the fake camera at ") + kAddresses[lIndex] + " would not open";
            }
            LxGenParameterArray& lParameters = *lDevice.GetParameters();
            if (!lParameters.SetIntegerValue("Width", aSide).IsOK() ||
                !lParameters.SetIntegerValue("Height", aSide).IsOK() ||
                !lParameters.SetFloatValue("AcquisitionFrameRate", LxBench::kFrameRate).IsOK())
            {
                return "the fake camera would not take the settings";
            }
            mStreams[lIndex] = lDevice.CreateStream();
            if (!mStreams[lIndex] || !mStreams[lIndex]->Open(&lDevice).IsOK() ||
                !mStreams[lIndex]->GetParameters()->SetIntegerValue("PacketSize", LxBench::kPacketSize).IsOK())
            {
                return "the stream would not open";
            }
            mDisplays[lIndex].SetTargetFPS(10000);
            uint32_t lCamera = 0;
            uint32_t lPayload = 0;
            (void)lDevice.GetPayloadSize(lPayload); // 0: the count is not bounded by memory
            if (!mGroup.AddCamera(kAddresses[lIndex], &lDevice, mStreams[lIndex].get(), &mDisplays[lIndex], &lCamera)
                     .IsOK() ||
                // lxview's default: the buffers follow the rate and the payload.
                !mGroup.GetPipeline(lCamera)->SetBufferCount(LxPipeline::BufferCountFor(LxBench::kFrameRate, lPayload))
                     .IsOK())
            {
                return "the group would not take the camera";
            }
        }
        // Free-running frames a frame period apart from both cameras pair up.
        (void)mGroup.SetMatchWindow(static_cast<uint32_t>(1e6 / LxBench::kFrameRate / 2));
        return mGroup.Start().IsOK() ? std::string() : std::string("the group would not start");
    }

    // Blocks handed out by both streams so far, and the failed ones among them.
    void Count(int64_t& aBlocks, int64_t& aFailed)
    {
        aBlocks = 0;
        aFailed = 0;
        for (const std::unique_ptr<LxStream>& lStream : mStreams)
        {
            int64_t lBlocks = 0;
            int64_t lFailed = 0;
            (void)lStream->GetParameters()->GetIntegerValue("BlockCount", lBlocks); // stays 0 when unreadable
            (void)lStream->GetParameters()->GetIntegerValue("ErrorCount", lFailed);
            aBlocks += lBlocks;
            aFailed += lFailed;
        }
    }

    LxCameraGroup& GetGroup() { return mGroup; }

private:
    std::array<LxAravisDevice, kCameras> mDevices;
    std::array<std::unique_ptr<LxStream>, kCameras> mStreams;
    std::array<LxBench::CountingDisplay, kCameras> mDisplays;
    LxCameraGroup mGroup; // goes first: it stops what uses the others
};

void BM_LxCameraGroup(benchmark::State& aState)
{
    for (auto _ : aState)
    {
        Cameras lCameras;
        std::string lProblem = lCameras.Problem();
        GroupRig lRig;
        if (lProblem.empty())
        {
            lProblem = lRig.Start(aState.range(0));
        }
        if (!lProblem.empty())
        {
            aState.SkipWithError(lProblem.c_str());
            return;
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(LxBench::kWarmUpSeconds));
        int64_t lBlocks0 = 0;
        int64_t lFailed0 = 0;
        lRig.Count(lBlocks0, lFailed0);
        const uint64_t lSets0 = lRig.GetGroup().GetStatistics().mCompleteSets;
        const double lCpu0 = LxBench::ProcessCpuSeconds();
        const auto lStart = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(LxBench::kSteadySeconds));
        int64_t lBlocks1 = 0;
        int64_t lFailed1 = 0;
        lRig.Count(lBlocks1, lFailed1);
        const uint64_t lSets1 = lRig.GetGroup().GetStatistics().mCompleteSets;
        const double lCpu1 = LxBench::ProcessCpuSeconds();
        const double lSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - lStart).count();
        aState.SetIterationTime(lSeconds);
        const double lBuffers = double(lBlocks1 - lBlocks0);
        LxBench::Report(aState, lBuffers, lBuffers - double(lFailed1 - lFailed0), lSeconds, lCpu1 - lCpu0);
        aState.counters["sets"] = double(lSets1 - lSets0) / lSeconds;
    }
}

void BM_TwoArvCameraTests(benchmark::State& aState)
{
    for (auto _ : aState)
    {
        Cameras lCameras;
        const std::string lCameraProblem = lCameras.Problem();
        if (!lCameraProblem.empty())
        {
            aState.SkipWithError(lCameraProblem.c_str());
            return;
        }
        // Both peers at once, each on its camera, through Aravis's packet
        // socket as our streams receive.
        std::array<LxBench::PeerFigures, kCameras> lFigures;
        std::array<std::string, kCameras> lProblems;
        std::array<std::thread, kCameras> lPeers;
        for (size_t lIndex = 0; lIndex < kCameras; ++lIndex)
        {
            lPeers[lIndex] = std::thread(
                [&, lIndex]
                {
                    lProblems[lIndex] =
                        LxBench::RunArvCameraTest(kAddresses[lIndex], aState.range(0), false, lFigures[lIndex]);
                });
        }
        for (std::thread& lPeer : lPeers)
        {
            lPeer.join();
        }
        for (const std::string& lProblem : lProblems)
        {
            if (!lProblem.empty())
            {
                aState.SkipWithError(lProblem.c_str());
                return;
            }
        }
        // Each peer's rate over its own window, summed: the two windows
        // cover the same seconds but for the spawn of one after the other.
        double lBuffers = 0.0;
        double lComplete = 0.0;
        double lCpu = 0.0;
        double lSeconds = 0.0;
        for (const LxBench::PeerFigures& lPeer : lFigures)
        {
            lBuffers += lPeer.mBuffers / lPeer.mSeconds;
            lComplete += lPeer.mComplete / lPeer.mSeconds;
            lCpu += lPeer.mCpuSeconds / lPeer.mSeconds;
            lSeconds = std::max(lSeconds, lPeer.mSeconds);
        }
        aState.SetIterationTime(lSeconds);
        // Per second of window, so Report's rates need a window of 1 s.
        LxBench::Report(aState, lBuffers, lComplete, 1.0, lCpu);
    }
}

void Register()
{
    for (int64_t lSide : {64, 512, 1024})
    {
        const std::string lName = "/" + std::to_string(lSide);
        benchmark::RegisterBenchmark(("BM_LxCameraGroup" + lName).c_str(), BM_LxCameraGroup)
            ->Args({lSide})
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
        benchmark::RegisterBenchmark(("BM_TwoArvCameraTests" + lName + "/packet-socket").c_str(),
                                     BM_TwoArvCameraTests)
            ->Args({lSide})
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
    }
}

} // namespace

int main(int aArgc, char** aArgv)
{
    return LxBench::RunInPrivateNetwork("AravisGroupBenchmark", aArgc, aArgv, Register);
}
