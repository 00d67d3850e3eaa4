#pragma once

// What the benchmarks of real-camera streaming share: the settings both
// sides stream at, the CPU and load figures, and arv-camera-test-0.8 (Aravis's
// own client), the peer, run on one fake camera and read from its
// once-a-second lines. The programs move into a private network namespace
// first (see FakeCamera.h).

#include "FakeCamera.h"

#include <LxAppUtils/LxDisplayThread.h>
#include <LxSdk/LxBuffer.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace LxBench
{

constexpr double kWarmUpSeconds = 1.5;
constexpr int kSteadySeconds = 5;
constexpr double kFrameRate = 1000.0; // the fake camera's highest
constexpr int kPacketSize = 1400;

inline double CpuSeconds(const rusage& aUsage)
{
    return double(aUsage.ru_utime.tv_sec + aUsage.ru_stime.tv_sec) +
           double(aUsage.ru_utime.tv_usec + aUsage.ru_stime.tv_usec) * 1e-6;
}

inline double ProcessCpuSeconds()
{
    rusage lUsage{};
    getrusage(RUSAGE_SELF, &lUsage);
    return CpuSeconds(lUsage);
}

// CPU time of every thread of aPid so far, from the scheduler's statistics
// (nanoseconds, unlike the clock ticks of /proc/PID/stat).
inline double ThreadsCpuSeconds(pid_t aPid)
{
    double lSeconds = 0.0;
    const std::string lTasks = "/proc/" + std::to_string(aPid) + "/task";
    std::error_code lError;
    for (const auto& lTask : std::filesystem::directory_iterator(lTasks, lError))
    {
        std::ifstream lStat(lTask.path() / "schedstat");
        uint64_t lNanoseconds = 0;
        if (lStat >> lNanoseconds)
        {
            lSeconds += double(lNanoseconds) * 1e-9;
        }
    }
    return lSeconds;
}

inline std::string LoadAverage()
{
    std::ifstream lFile("/proc/loadavg");
    std::string lOne;
    lFile >> lOne;
    return lOne;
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

// "buffers" (every block handed out, failed ones included, per second),
// "complete" (complete blocks per second), "CPU_us_per_buffer", and the load
// average as the label.
inline void Report(benchmark::State& aState, double aBuffers, double aComplete, double aSeconds, double aCpuSeconds)
{
    aState.counters["buffers"] = aSeconds > 0.0 ? aBuffers / aSeconds : 0.0;
    aState.counters["complete"] = aSeconds > 0.0 ? aComplete / aSeconds : 0.0;
    aState.counters["CPU_us_per_buffer"] = aBuffers > 0.0 ? aCpuSeconds * 1e6 / aBuffers : 0.0;
    aState.SetLabel("load " + LoadAverage());
}

// The blocks of one of arv-camera-test's once-a-second lines
// (" 12 frames/s -    3.15 MiB/s - 501 errors", "  0 frame/s  -       0
// MiB/s - 200 errors"): complete and failed.
inline bool ParseRateLine(const std::string& aLine, double& aComplete, double& aFailed)
{
    const size_t lFrames = std::min(aLine.find(" frames/s"), aLine.find(" frame/s"));
    if (lFrames == std::string::npos)
    {
        return false;
    }
    aComplete = std::strtod(aLine.c_str(), nullptr);
    aFailed = 0.0;
    const size_t lErrors = aLine.find(" errors");
    if (lErrors != std::string::npos)
    {
        const size_t lDash = aLine.rfind('-', lErrors);
        aFailed = lDash != std::string::npos ? std::strtod(aLine.c_str() + lDash + 1, nullptr) : 0.0;
    }
    return true;
}

// What arv-camera-test received over the window: blocks (complete and
// failed), complete blocks, the window's seconds and its CPU seconds.
struct PeerFigures
{
    double mBuffers = 0.0;
    double mComplete = 0.0;
    double mSeconds = 0.0;
    double mCpuSeconds = 0.0;
};

// Runs arv-camera-test-0.8 on the camera at aAddress at aSide x aSide, the
// highest rate and the packet size of both sides, through the plain UDP
// socket when aPlainSocket or Aravis's packet socket (as our streams
// receive by default), for the warm-up and the steady window; its CPU is read from its
// threads' scheduler statistics and its blocks from its once-a-second lines,
// between the first line after the warm-up and the last one of the window.
// Empty when measured, else why not.
inline std::string RunArvCameraTest(const std::string& aAddress, int64_t aSide, bool aPlainSocket,
                                    PeerFigures& aFigures)
{
    const std::string lSideText = std::to_string(aSide);
    // Line-buffered, so that each once-a-second line comes when printed.
    std::vector<std::string> lArguments = {"stdbuf", "-oL", "arv-camera-test-0.8", "-n", aAddress, "-f",
                                           std::to_string(int(kFrameRate)), "-w", lSideText, "-h", lSideText, "-i",
                                           std::to_string(kPacketSize)};
    if (aPlainSocket)
    {
        lArguments.push_back("--no-packet-socket");
    }
    std::vector<char*> lArgv;
    for (std::string& lArgument : lArguments)
    {
        lArgv.push_back(lArgument.data());
    }
    lArgv.push_back(nullptr);
    int lPipe[2];
    if (pipe(lPipe) != 0)
    {
        return "pipe failed";
    }
    posix_spawn_file_actions_t lActions;
    posix_spawn_file_actions_init(&lActions);
    posix_spawn_file_actions_adddup2(&lActions, lPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&lActions, lPipe[0]);
    pid_t lPid = -1;
    const int lSpawn = posix_spawnp(&lPid, lArgv[0], &lActions, nullptr, lArgv.data(), environ);
    posix_spawn_file_actions_destroy(&lActions);
    close(lPipe[1]);
    if (lSpawn != 0)
    {
        close(lPipe[0]);
        return "cannot start arv-camera-test-0.8 (Debian package aravis-tools)";
    }
    // A peer that stops printing must not hold the run: reads wait
    // until a deadline, then the peer is given up.
    const int lFlags = fcntl(lPipe[0], F_GETFL);
    (void)fcntl(lPipe[0], F_SETFL, lFlags | O_NONBLOCK); // a blocking pipe only risks the deadline
    FILE* lOut = fdopen(lPipe[0], "r");
    const auto lSpawned = std::chrono::steady_clock::now();
    const auto lDeadline = lSpawned + std::chrono::duration<double>(kWarmUpSeconds + kSteadySeconds + 15.0);
    auto lReadLine = [&](char* aLine, int aSize) {
        for (;;)
        {
            if (std::fgets(aLine, aSize, lOut) != nullptr)
            {
                return true;
            }
            if (!std::ferror(lOut) || errno != EAGAIN || std::chrono::steady_clock::now() >= lDeadline)
            {
                return false;
            }
            std::clearerr(lOut);
            pollfd lPoll{lPipe[0], POLLIN, 0};
            (void)poll(&lPoll, 1, 100); // woken by data or the time-out alike
        }
    };
    std::optional<std::chrono::steady_clock::time_point> lWindowStart;
    std::chrono::steady_clock::time_point lWindowEnd{};
    double lCpuStart = 0.0;
    double lCpuEnd = 0.0;
    double lComplete = 0.0;
    double lBuffers = 0.0;
    char lLine[512];
    while (lOut != nullptr && lReadLine(lLine, sizeof(lLine)))
    {
        double lLineComplete = 0.0;
        double lLineFailed = 0.0;
        if (!ParseRateLine(lLine, lLineComplete, lLineFailed))
        {
            continue;
        }
        const auto lNow = std::chrono::steady_clock::now();
        const double lCpu = ThreadsCpuSeconds(lPid);
        if (!lWindowStart)
        {
            if (std::chrono::duration<double>(lNow - lSpawned).count() >= kWarmUpSeconds)
            {
                lWindowStart = lNow;
                lCpuStart = lCpu;
            }
            continue;
        }
        lComplete += lLineComplete;
        lBuffers += lLineComplete + lLineFailed;
        lWindowEnd = lNow;
        lCpuEnd = lCpu;
        if (std::chrono::duration<double>(lNow - *lWindowStart).count() >= kSteadySeconds - 0.5)
        {
            break;
        }
    }
    kill(lPid, SIGINT);
    if (lOut != nullptr)
    {
        std::fclose(lOut);
    }
    int lStatus = 0;
    // The peer ends on SIGINT; one that does not within seconds is killed.
    const auto lEndBy = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waitpid(lPid, &lStatus, WNOHANG) == 0)
    {
        if (std::chrono::steady_clock::now() >= lEndBy)
        {
            kill(lPid, SIGKILL);
            waitpid(lPid, &lStatus, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!lWindowStart || lWindowEnd <= *lWindowStart)
    {
        return "arv-camera-test-0.8 printed too few rate lines";
    }
    aFigures.mSeconds = std::chrono::duration<double>(lWindowEnd - *lWindowStart).count();
    aFigures.mBuffers = lBuffers;
    aFigures.mComplete = lComplete;
    aFigures.mCpuSeconds = lCpuEnd - lCpuStart;
    return std::string();
}

// A benchmark program's main: moves into a private network namespace
// (discovery and streams stay on its loopback), registers the benchmarks and
// runs them. 1 when the namespace cannot be had.
inline int RunInPrivateNetwork(const char* aProgram, int aArgc, char** aArgv, void (*aRegister)())
{
    const std::string lProblem = LxAravisTest::EnterPrivateNetwork();
    if (!lProblem.empty())
    {
        std::fprintf(stderr, "%s: %s\n", aProgram, lProblem.c_str());
        return 1;
    }
    aRegister();
    benchmark::Initialize(&aArgc, aArgv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace LxBench
