// The Python package's frame loop against the same loop in C++, in one
// process: the interpreter is embedded, and lxapputils is the extension of
// this build, on the same libraries as the C++ side.
//
// On the virtual camera at its highest rate (FrameDelivery AsFastAsQueued),
// 640x480 and 2448x2048 Mono8 (and 16x16, where the loops, not the camera,
// set the pace): C++ retrieves and releases each buffer of an
// LxPipeline; Python runs "for frame in stream.frames(): frame.array" (the
// frame dropped at the next turn gives its buffer back) and the same loop
// without touching the array. Counters: frames per second and the CPU time
// of the whole process per frame (the camera's and the pipeline's threads
// included, alike on both sides) and of the loop's thread alone, whose
// difference between the two sides is what the binding costs per frame.
//
// On Aravis's fake GigE Vision camera (in a private network namespace,
// loopback only, the camera at its 1000 frames per second): the same Python
// loop on lxapputils against a Python client on Aravis's own GObject
// bindings (gi.repository.Aravis: pop a buffer, numpy.frombuffer of its
// data, push it back), with the C++ loop on the libraries beside them. All
// receive the same frames; CPU per frame is the figure to compare.
//
// The program moves into a private network namespace first (it needs root);
// without one the fake camera's cases are skipped.

#include <LxAppUtils/LxAcquisitionStateManager.h>
#include <LxSdk/LxPipeline.h>
#include <LxVirtualCamera/LxVirtualCamera.h>
#ifdef LXBENCH_HAVE_FAKE_CAMERA
#include "FakeCamera.h"

#include <LxAravis/LxAravis.h>
#endif

#include <benchmark/benchmark.h>
#include <pybind11/embed.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <time.h>

namespace py = pybind11;

namespace
{

constexpr int kBuffers = 16;

struct Size
{
    uint32_t mWidth;
    uint32_t mHeight;
    int64_t mFrames; // frames a run measures
};
// The sizes of the comparison, and a tiny frame at which the camera far
// outpaces both loops, so that each loop thread runs without waiting and
// the difference of their CPU per frame is the binding's own cost.
constexpr Size kSizes[] = {{640, 480, 60000}, {2448, 2048, 4000}, {16, 16, 200000}};
constexpr size_t kBindingCostSize = 2;

// Frames before a run's clock starts: buffers allocated, caches warm.
constexpr int64_t kWarmUpFrames = 100;
constexpr double kFakeSeconds = 4.0;
constexpr double kFakeWarmUpSeconds = 0.5;
constexpr double kFakeFrameRate = 1000.0;
constexpr int kFakePacketSize = 1400;

std::string LoadAverage()
{
    std::ifstream lFile("/proc/loadavg");
    std::string lLine;
    std::getline(lFile, lLine);
    return lLine;
}

// CPU time of the whole process, and of the calling thread: the loop's own
// work, without the camera's and the pipeline's threads.
struct CpuTime
{
    double mProcess;
    double mThread;
};

CpuTime CpuNow()
{
    timespec lProcess{};
    timespec lThread{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &lProcess);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &lThread);
    return {double(lProcess.tv_sec) + double(lProcess.tv_nsec) * 1e-9,
            double(lThread.tv_sec) + double(lThread.tv_nsec) * 1e-9};
}

// FPS and CPU per frame (the process's, the loop thread's) of every run of
// every case, for the table of medians at the end.
struct Figures
{
    double mFps = 0.0;
    double mCpuUs = 0.0;
    double mLoopCpuUs = 0.0;
    std::string mLoad;
};
std::map<std::string, std::vector<Figures>> gRuns;

// The median of each figure over a case's runs (the load of the last run).
Figures Median(std::vector<Figures> aRuns)
{
    auto lMedian = [&aRuns](double Figures::*aField)
    {
        std::sort(aRuns.begin(), aRuns.end(),
                  [aField](const Figures& aLeft, const Figures& aRight)
                  { return aLeft.*aField < aRight.*aField; });
        return aRuns[aRuns.size() / 2].*aField;
    };
    const std::string lLoad = aRuns.back().mLoad;
    return {lMedian(&Figures::mFps), lMedian(&Figures::mCpuUs), lMedian(&Figures::mLoopCpuUs), lLoad};
}

void Report(benchmark::State& aState, const std::string& aName, int64_t aFrames, double aSeconds,
            CpuTime aCpu)
{
    aState.SetIterationTime(aSeconds);
    const double lPerFrame = aFrames > 0 ? 1e6 / double(aFrames) : 0.0;
    const Figures lFigures{aSeconds > 0.0 ? double(aFrames) / aSeconds : 0.0, aCpu.mProcess * lPerFrame,
                           aCpu.mThread * lPerFrame, LoadAverage()};
    aState.counters["frames"] = double(aFrames);
    aState.counters["FPS"] = lFigures.mFps;
    aState.counters["CPU_us_per_frame"] = lFigures.mCpuUs;
    aState.counters["loop_CPU_us_per_frame"] = lFigures.mLoopCpuUs;
    gRuns[aName].push_back(lFigures);
}

// The Python side: the loops, defined once in the embedded interpreter.
const char* const kPythonLoops = R"(
import time

import numpy

import lxapputils


def virtual_loop(width, height, count, warm_up, touch):
    with lxapputils.open("virtual") as device:
        features = device.features
        features["PixelFormat"] = "Mono8"
        features["Width"] = width
        features["Height"] = height
        features["FrameDelivery"] = "AsFastAsQueued"
        with device.stream(buffers=16) as stream:
            for frame in stream.frames(count=warm_up, timeout=10.0):
                pass
            frames = 0
            start, cpu, loop = time.perf_counter(), time.process_time(), time.thread_time()
            if touch:
                for frame in stream.frames(count=count, timeout=10.0):
                    frame.array
                    frames += 1
            else:
                for frame in stream.frames(count=count, timeout=10.0):
                    frames += 1
            return frames, time.perf_counter() - start, time.process_time() - cpu, time.thread_time() - loop


def _until(seconds, warm_up, next_frame):
    end_of_warm_up = time.perf_counter() + warm_up
    while time.perf_counter() < end_of_warm_up:
        next_frame()
    frames = 0
    start, cpu, loop = time.perf_counter(), time.process_time(), time.thread_time()
    while time.perf_counter() - start < seconds:
        frames += next_frame()
    return frames, time.perf_counter() - start, time.process_time() - cpu, time.thread_time() - loop


def fake_lxapputils_loop(address, width, height, rate, warm_up, seconds, packet_size):
    with lxapputils.open(address) as device:
        features = device.features
        features["Width"] = width
        features["Height"] = height
        features["AcquisitionFrameRate"] = rate
        stream = device.stream(buffers=16)
        stream.statistics["PacketSize"] = packet_size
        with stream:
            frames = stream.frames(timeout=5.0)

            def next_frame():
                frame = next(frames)
                if not frame.result.ok:
                    return 0
                frame.array
                return 1

            return _until(seconds, warm_up, next_frame)


def fake_aravis_loop(address, width, height, rate, warm_up, seconds, packet_size):
    import gi
    gi.require_version("Aravis", "0.8")
    from gi.repository import Aravis

    camera = Aravis.Camera.new(address)
    camera.set_region(0, 0, width, height)
    camera.set_frame_rate(rate)
    camera.gv_set_packet_size(packet_size)
    stream = camera.create_stream(None, None)
    payload = camera.get_payload()
    for _ in range(16):
        stream.push_buffer(Aravis.Buffer.new_allocate(payload))
    camera.start_acquisition()
    try:
        def next_frame():
            buffer = stream.timeout_pop_buffer(5_000_000)
            if buffer is None:
                raise TimeoutError("the fake camera sent nothing for 5 s")
            ok = buffer.get_status() == Aravis.BufferStatus.SUCCESS
            if ok:
                numpy.frombuffer(buffer.get_data(), numpy.uint8).reshape(height, width)
            stream.push_buffer(buffer)
            return 1 if ok else 0

        return _until(seconds, warm_up, next_frame)
    finally:
        camera.stop_acquisition()
)";

py::dict& PythonLoops()
{
    static py::dict* sScope = nullptr;
    if (sScope == nullptr)
    {
        sScope = new py::dict();
        (*sScope)["__builtins__"] = py::module_::import("builtins");
        py::exec(kPythonLoops, *sScope);
    }
    return *sScope;
}

// Runs one of the Python loops and reports it; the loop's exception is the
// case's error.
void RunPython(benchmark::State& aState, const std::string& aName, const char* aLoop,
               const py::tuple& aArguments)
{
    try
    {
        const py::tuple lResult = PythonLoops()[aLoop](*aArguments);
        Report(aState, aName, lResult[0].cast<int64_t>(), lResult[1].cast<double>(),
               {lResult[2].cast<double>(), lResult[3].cast<double>()});
    }
    catch (py::error_already_set& aError)
    {
        aState.SkipWithError(aError.what());
    }
}

std::string SizeName(const Size& aSize)
{
    return std::to_string(aSize.mWidth) + "x" + std::to_string(aSize.mHeight);
}

// The C++ loop: opens a stream of aDevice with a pipeline and a state
// manager, retrieves and releases buffers until aCount have come or aSeconds
// have passed (whichever is first) after a warm-up of aWarmUp of each, and
// reports the buffers that completed. aPacketSize 0 leaves the stream's own.
struct Bounds
{
    int64_t mCount;
    double mSeconds;
};

void MeasureCpp(benchmark::State& aState, const std::string& aName, LxDevice& aDevice, int aPacketSize,
                Bounds aWarmUp, Bounds aRun)
{
    // The stream the device serves, as the Python side opens it.
    std::unique_ptr<LxStream> lStream = aDevice.CreateStream();
    if (!lStream || !lStream->Open(&aDevice).IsOK() ||
        (aPacketSize != 0 && !lStream->GetParameters()->SetIntegerValue("PacketSize", aPacketSize).IsOK()))
    {
        aState.SkipWithError("the stream would not open");
        return;
    }
    LxPipeline lPipeline(lStream.get());
    // The benchmark measures the work; the tests check its results.
    (void)lPipeline.SetBufferCount(kBuffers);
    LxAcquisitionStateManager lManager(&aDevice, lStream.get());
    // The benchmark measures the work; the tests check its results.
    (void)lPipeline.Start();
    (void)lManager.Start();
    using Clock = std::chrono::steady_clock;
    auto lLoop = [&lPipeline](Bounds aBounds)
    {
        int64_t lFrames = 0;
        const Clock::time_point lStart = Clock::now();
        while (lFrames < aBounds.mCount &&
               std::chrono::duration<double>(Clock::now() - lStart).count() < aBounds.mSeconds)
        {
            LxBuffer* lBuffer = nullptr;
            LxResult lResult;
            if (lPipeline.RetrieveNextBuffer(&lBuffer, 5000, &lResult).IsOK())
            {
                lFrames += lResult.IsOK() ? 1 : 0;
                // Measured work: the pipeline's own tests check its results.
                (void)lPipeline.ReleaseBuffer(lBuffer);
            }
        }
        return lFrames;
    };
    lLoop(aWarmUp);
    const CpuTime lCpu = CpuNow();
    const Clock::time_point lStart = Clock::now();
    const int64_t lFrames = lLoop(aRun);
    const double lSeconds = std::chrono::duration<double>(Clock::now() - lStart).count();
    const CpuTime lCpuAfter = CpuNow();
    Report(aState, aName, lFrames, lSeconds,
           {lCpuAfter.mProcess - lCpu.mProcess, lCpuAfter.mThread - lCpu.mThread});
    // The benchmark measures the work; the tests check its results.
    (void)lManager.Stop();
    (void)lPipeline.Stop();
    (void)lStream->Close();
}

constexpr double kNoTimeLimit = 1e9;
constexpr int64_t kNoCountLimit = INT64_MAX;

void BM_VirtualCpp(benchmark::State& aState)
{
    const Size& lSize = kSizes[aState.range(0)];
    for (auto _ : aState)
    {
        LxVirtualDevice lDevice;
        LxGenParameterArray& lFeatures = *lDevice.GetParameters();
        if (!lDevice.Connect("virtual").IsOK() || !lFeatures.SetEnumValue("PixelFormat", "Mono8").IsOK() ||
            !lFeatures.SetIntegerValue("Width", lSize.mWidth).IsOK() ||
            !lFeatures.SetIntegerValue("Height", lSize.mHeight).IsOK() ||
            !lFeatures.SetEnumValue("FrameDelivery", "AsFastAsQueued").IsOK())
        {
            aState.SkipWithError("the virtual camera would not take the settings");
            return;
        }
        MeasureCpp(aState, "virtual " + SizeName(lSize) + " C++", lDevice, 0, {kWarmUpFrames, kNoTimeLimit},
                   {lSize.mFrames, kNoTimeLimit});
    }
}

void BM_VirtualPython(benchmark::State& aState)
{
    const Size& lSize = kSizes[aState.range(0)];
    const bool lTouch = aState.range(1) != 0;
    for (auto _ : aState)
    {
        RunPython(aState, "virtual " + SizeName(lSize) + (lTouch ? " Python frame.array" : " Python"),
                  "virtual_loop",
                  py::make_tuple(lSize.mWidth, lSize.mHeight, lSize.mFrames, kWarmUpFrames, lTouch));
    }
}

#ifdef LXBENCH_HAVE_FAKE_CAMERA
// The C++ loop on the fake camera: what the libraries cost without Python.
void FakeCpp(benchmark::State& aState, const std::string& aName, const Size& aSize)
{
    LxAravisDevice lDevice;
    if (!lDevice.Connect(LxAravisTest::FakeCamera::kAddress).IsOK())
    {
        aState.SkipWithError("the fake camera would not open");
        return;
    }
    // The array of the connection.
    LxGenParameterArray& lFeatures = *lDevice.GetParameters();
    if (!lFeatures.SetIntegerValue("Width", aSize.mWidth).IsOK() ||
        !lFeatures.SetIntegerValue("Height", aSize.mHeight).IsOK() ||
        !lFeatures.SetFloatValue("AcquisitionFrameRate", kFakeFrameRate).IsOK())
    {
        aState.SkipWithError("the fake camera would not take the settings");
        return;
    }
    MeasureCpp(aState, aName, lDevice, kFakePacketSize, {kNoCountLimit, kFakeWarmUpSeconds},
               {kNoCountLimit, kFakeSeconds});
}

// 0: C++ on the libraries, 1: Python on lxapputils, 2: Python on Aravis.
void BM_FakeCamera(benchmark::State& aState)
{
    static const char* const kSides[] = {" C++", " Python on lxapputils", " Python on Aravis"};
    static const char* const kLoops[] = {nullptr, "fake_lxapputils_loop", "fake_aravis_loop"};
    const int64_t lSide = aState.range(0);
    const Size& lSize = kSizes[0];
    const std::string lName = "fake GigE Vision " + SizeName(lSize) + kSides[lSide];
    for (auto _ : aState)
    {
        if (!LxAravisTest::PrivateNetworkProblem().empty())
        {
            aState.SkipWithError(LxAravisTest::PrivateNetworkProblem().c_str());
            return;
        }
        LxAravisTest::FakeCamera lCamera;
        if (!lCamera.IsReady())
        {
            aState.SkipWithError(lCamera.GetError().c_str());
            return;
        }
        if (lSide == 0)
        {
            FakeCpp(aState, lName, lSize);
            continue;
        }
        RunPython(aState, lName, kLoops[lSide],
                  py::make_tuple(LxAravisTest::FakeCamera::kAddress, lSize.mWidth, lSize.mHeight,
                                 kFakeFrameRate, kFakeWarmUpSeconds, kFakeSeconds, kFakePacketSize));
    }
}
#endif

void PrintTable()
{
    std::map<std::string, Figures> lFigures;
    for (const auto& [lName, lRuns] : gRuns)
    {
        lFigures[lName] = Median(lRuns);
    }
    std::printf("\nMedians of each case's runs\n%-48s %9s %13s %13s   load average\n", "case", "FPS",
                "CPU us/frame", "loop us/frame");
    for (const auto& [lName, lCase] : lFigures)
    {
        std::printf("%-48s %9.0f %13.2f %13.2f   %s\n", lName.c_str(), lCase.mFps, lCase.mCpuUs,
                    lCase.mLoopCpuUs, lCase.mLoad.c_str());
    }
    for (size_t lIndex = 0; lIndex < std::size(kSizes); ++lIndex)
    {
        const std::string lCase = "virtual " + SizeName(kSizes[lIndex]);
        const auto lCpp = lFigures.find(lCase + " C++");
        const auto lPython = lFigures.find(lCase + " Python frame.array");
        if (lCpp == lFigures.end() || lPython == lFigures.end() || lCpp->second.mFps <= 0.0)
        {
            continue;
        }
        std::printf("%s: Python/C++ rate %.3f", lCase.c_str(), lPython->second.mFps / lCpp->second.mFps);
        if (lIndex == kBindingCostSize)
        {
            std::printf("; binding cost %.2f us per frame (the loop thread's CPU)",
                        lPython->second.mLoopCpuUs - lCpp->second.mLoopCpuUs);
        }
        std::printf("\n");
    }
    const std::string lFake = "fake GigE Vision " + SizeName(kSizes[0]);
    const auto lOurs = lFigures.find(lFake + " Python on lxapputils");
    const auto lAravis = lFigures.find(lFake + " Python on Aravis");
    if (lOurs != lFigures.end() && lAravis != lFigures.end() && lAravis->second.mCpuUs > 0.0)
    {
        std::printf("%s: CPU per frame, lxapputils/Aravis client %.2f\n", lFake.c_str(),
                    lOurs->second.mCpuUs / lAravis->second.mCpuUs);
    }
}

} // namespace

BENCHMARK(BM_VirtualCpp)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VirtualPython)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({2, 0})
    ->Args({2, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
#ifdef LXBENCH_HAVE_FAKE_CAMERA
BENCHMARK(BM_FakeCamera)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
#endif

namespace
{

int Run(int aArgc, char** aArgv)
{
#ifdef LXBENCH_HAVE_FAKE_CAMERA
    const std::string lProblem = LxAravisTest::EnterPrivateNetwork();
    if (!lProblem.empty())
    {
        std::fprintf(stderr, "PythonBindingBenchmark: %s; the fake camera's cases are skipped\n",
                     lProblem.c_str());
    }
#endif
    py::scoped_interpreter lInterpreter;
    try
    {
        // The extension of this build under its package's name, beside the
        // package's Python files from the source tree.
        py::module_ lImportlib = py::module_::import("importlib.util");
        py::object lSpec =
            lImportlib.attr("spec_from_file_location")("lxapputils._lxapputils", LXBENCH_PYTHON_EXTENSION);
        py::object lModule = lImportlib.attr("module_from_spec")(lSpec);
        py::module_::import("sys").attr("modules")["lxapputils._lxapputils"] = lModule;
        lSpec.attr("loader").attr("exec_module")(lModule);
        py::module_::import("sys").attr("path").attr("insert")(0, LXBENCH_PYTHON_PACKAGE);
    }
    catch (py::error_already_set& aError)
    {
        std::fprintf(stderr, "PythonBindingBenchmark: cannot load the extension: %s\n", aError.what());
        return 1;
    }
    benchmark::Initialize(&aArgc, aArgv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintTable();
    return 0;
}

} // namespace

int main(int aArgc, char** aArgv)
{
    try
    {
        return Run(aArgc, aArgv);
    }
    catch (const std::exception& aError)
    {
        std::fprintf(stderr, "PythonBindingBenchmark: %s\n", aError.what());
    }
    catch (...)
    {
        std::fprintf(stderr, "PythonBindingBenchmark: an unknown exception\n");
    }
    return 1;
}
