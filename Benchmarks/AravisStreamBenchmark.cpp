// Streaming from a GigE Vision camera over loopback: lxview's pipeline (the
// Aravis backend, an LxPipeline, a display thread, the acquisition state
// manager) against Aravis's own arv-camera-test-0.8, on the same fake camera
// (arv-fake-gv-camera-0.8) with the same settings, one after the other in
// the same run. Each streams for a fixed time at the camera's highest rate;
// the counters are the frames delivered per second, the CPU time of the
// receiving process per frame, and for ours the frames whose pixels reached
// OnBufferDisplay anywhere but in the memory the camera wrote into (copies).
//
// The program moves into a private network namespace first (it needs root):
// the camera's discovery and stream stay on a private loopback.

#include "FakeCamera.h"

#include <LxAppUtils/LxAcquisitionStateManager.h>
#include <LxAppUtils/LxDisplayThread.h>
#include <LxAravis/LxAravis.h>
#include <LxSdk/LxPipeline.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{

using LxAravisTest::FakeCamera;

constexpr int kStreamSeconds = 4;
constexpr double kFrameRate = 1000.0; // the fake camera's highest
constexpr int kPacketSize = 1400;

double CpuSeconds(const rusage& aUsage)
{
    return double(aUsage.ru_utime.tv_sec + aUsage.ru_stime.tv_sec) +
           double(aUsage.ru_utime.tv_usec + aUsage.ru_stime.tv_usec) * 1e-6;
}

// Shows every frame (target rate far above the camera's) and counts the
// frames whose image is not in the buffer's own memory.
class CountingDisplay : public LxDisplayThread
{
public:
    std::atomic<int64_t> mShown{0};
    std::atomic<int64_t> mCopies{0};

    // A destructor has nobody to tell of a failed stop.
    ~CountingDisplay() override { (void)Stop(true); }

protected:
    void OnBufferDisplay(LxBuffer* aBuffer) override
    {
        ++mShown;
        const uint8_t* lPixels = aBuffer->GetImage()->GetDataPointer();
        if (lPixels < aBuffer->GetDataPointer() || lPixels >= aBuffer->GetDataPointer() + aBuffer->GetSize())
        {
            ++mCopies;
        }
    }
};

void Report(benchmark::State& aState, int64_t aFrames, double aSeconds, double aCpuSeconds)
{
    aState.counters["frames"] = double(aFrames);
    aState.counters["FPS"] = aSeconds > 0.0 ? double(aFrames) / aSeconds : 0.0;
    aState.counters["CPU_us_per_frame"] = aFrames > 0 ? aCpuSeconds * 1e6 / double(aFrames) : 0.0;
}

void BM_LxViewPipeline(benchmark::State& aState)
{
    const int64_t lSide = aState.range(0);
    for (auto _ : aState)
    {
        FakeCamera lCamera;
        if (!lCamera.IsReady())
        {
            aState.SkipWithError(lCamera.GetError().c_str());
            return;
        }
        LxAravisDevice lDevice;
        if (!lDevice.Connect(FakeCamera::kAddress).IsOK())
        {
            aState.SkipWithError("the fake camera would not open");
            return;
        }
        // The array of the connection.
        LxGenParameterArray& lParameters = *lDevice.GetParameters();
        if (!lParameters.SetIntegerValue("Width", lSide).IsOK() ||
            !lParameters.SetIntegerValue("Height", lSide).IsOK() ||
            !lParameters.SetFloatValue("AcquisitionFrameRate", kFrameRate).IsOK())
        {
            aState.SkipWithError("the fake camera would not take the settings");
            return;
        }
        std::unique_ptr<LxStream> lStream = lDevice.CreateStream();
        if (!lStream || !lStream->Open(&lDevice).IsOK() ||
            !lStream->GetParameters()->SetIntegerValue("PacketSize", kPacketSize).IsOK())
        {
            aState.SkipWithError("the stream would not open");
            return;
        }
        LxPipeline lPipeline(lStream.get());
        // The benchmark measures the work; the tests check its results.
        (void)lPipeline.SetBufferCount(16);
        CountingDisplay lDisplay;
        lDisplay.SetTargetFPS(10000);
        LxAcquisitionStateManager lManager(&lDevice, lStream.get());

        rusage lBefore{};
        getrusage(RUSAGE_SELF, &lBefore);
        const auto lStart = std::chrono::steady_clock::now();
        // The benchmark measures the work; the tests check its results.
        (void)lPipeline.Start();
        (void)lDisplay.Start(&lPipeline, &lParameters);
        (void)lManager.Start();
        std::this_thread::sleep_for(std::chrono::seconds(kStreamSeconds));
        // The benchmark measures the work; the tests check its results.
        (void)lManager.Stop();
        (void)lDisplay.Stop(false);
        (void)lPipeline.Stop();
        (void)lDisplay.WaitComplete();
        const double lSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - lStart).count();
        rusage lAfter{};
        getrusage(RUSAGE_SELF, &lAfter);
        // The benchmark measures the work; the tests check its results.
        (void)lStream->Close();

        aState.SetIterationTime(lSeconds);
        int64_t lCompleted = 0;
        int64_t lErrors = 0;
        // The benchmark measures the work; the tests check its results.
        (void)lStream->GetParameters()->GetIntegerValue("BlockCount", lCompleted);
        (void)lStream->GetParameters()->GetIntegerValue("ErrorCount", lErrors);
        Report(aState, lCompleted - lErrors, lSeconds, CpuSeconds(lAfter) - CpuSeconds(lBefore));
        aState.counters["shown"] = double(lDisplay.mShown.load());
        aState.counters["copies"] = double(lDisplay.mCopies.load());
    }
}

// The completed buffers arv-camera-test prints when it stops.
int64_t CompletedBuffers(const std::string& aOutput)
{
    const std::string lKey = "n_completed_buffers    = ";
    const size_t lAt = aOutput.rfind(lKey);
    return lAt == std::string::npos ? -1 : std::stoll(aOutput.substr(lAt + lKey.size()));
}

void BM_ArvCameraTest(benchmark::State& aState)
{
    const std::string lSide = std::to_string(aState.range(0));
    for (auto _ : aState)
    {
        FakeCamera lCamera;
        if (!lCamera.IsReady())
        {
            aState.SkipWithError(lCamera.GetError().c_str());
            return;
        }
        std::vector<std::string> lArguments = {"arv-camera-test-0.8",
                                               "-n",
                                               FakeCamera::kAddress,
                                               "-f",
                                               std::to_string(int(kFrameRate)),
                                               "-w",
                                               lSide,
                                               "-h",
                                               lSide,
                                               "-i",
                                               std::to_string(kPacketSize)};
        std::vector<char*> lArgv;
        for (std::string& lArgument : lArguments)
        {
            lArgv.push_back(lArgument.data());
        }
        lArgv.push_back(nullptr);
        int lPipe[2];
        if (pipe(lPipe) != 0)
        {
            aState.SkipWithError("pipe failed");
            return;
        }
        posix_spawn_file_actions_t lActions;
        posix_spawn_file_actions_init(&lActions);
        posix_spawn_file_actions_adddup2(&lActions, lPipe[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&lActions, lPipe[0]);
        pid_t lPid = -1;
        const auto lStart = std::chrono::steady_clock::now();
        const int lSpawn = posix_spawnp(&lPid, lArgv[0], &lActions, nullptr, lArgv.data(), environ);
        posix_spawn_file_actions_destroy(&lActions);
        close(lPipe[1]);
        if (lSpawn != 0)
        {
            close(lPipe[0]);
            aState.SkipWithError("cannot start arv-camera-test-0.8 (Debian package aravis-tools)");
            return;
        }
        // The tool streams until interrupted, then prints its counters.
        std::thread lStopper([lPid]() {
            std::this_thread::sleep_for(std::chrono::seconds(kStreamSeconds));
            kill(lPid, SIGINT);
        });
        std::string lOutput;
        char lChunk[4096];
        ssize_t lRead = 0;
        while ((lRead = read(lPipe[0], lChunk, sizeof(lChunk))) > 0)
        {
            lOutput.append(lChunk, static_cast<size_t>(lRead));
        }
        close(lPipe[0]);
        lStopper.join();
        int lStatus = 0;
        rusage lUsage{};
        wait4(lPid, &lStatus, 0, &lUsage);
        const double lSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - lStart).count();
        aState.SetIterationTime(lSeconds);
        const int64_t lFrames = CompletedBuffers(lOutput);
        if (lFrames < 0)
        {
            aState.SkipWithError("arv-camera-test-0.8 printed no counters");
            return;
        }
        Report(aState, lFrames, lSeconds, CpuSeconds(lUsage));
    }
}

// Image sides: 512 x 512 (256 KiB frames) and 1024 x 1024 (1 MiB), ours and
// the peer's side by side.
BENCHMARK(BM_LxViewPipeline)->Arg(512)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_ArvCameraTest)->Arg(512)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_LxViewPipeline)->Arg(1024)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_ArvCameraTest)->Arg(1024)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int aArgc, char** aArgv)
{
    const std::string lProblem = LxAravisTest::EnterPrivateNetwork();
    if (!lProblem.empty())
    {
        std::fprintf(stderr, "AravisStreamBenchmark: %s\n", lProblem.c_str());
        return 1;
    }
    benchmark::Initialize(&aArgc, aArgv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
