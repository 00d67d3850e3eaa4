// The Python package's frame loop against the same loop in C++, in one
// process: the interpreter is embedded, and lxapputils is the extension of
// this build, on the same libraries as the C++ side.
//
// On the virtual camera at its highest rate (FrameDelivery AsFastAsQueued),
// 640x480 and 2448x2048 Mono8: C++ retrieves and releases each buffer of an
// LxPipeline; Python runs "for frame in stream.frames(): frame.array" (the
// frame dropped at the next turn gives its buffer back) and the same loop
// without touching the array. Counters: frames per second and the CPU time
// of the whole process per frame (the camera's and the pipeline's threads
// included, alike on both sides), so that the difference of the two is what
// the binding costs per frame.
//
// On Aravis's fake GigE Vision camera (in a private network namespace,
// loopback only, the camera at its 1000 frames per second): the same Python
// loop on lxapputils against a Python client on Aravis's own GObject
// bindings (gi.repository.Aravis: pop a buffer, numpy.frombuffer of its
// data, push it back). Both receive the same frames; CPU per frame is the
// figure to compare.
//
// The program moves into a private network namespace first (it needs root);
// without one the fake camera's cases are skipped.

#include <LxAppUtils/LxAcquisitionStateManager.h>
#include <LxSdk/LxPipeline.h>
#include <LxVirtualCamera/LxVirtualCamera.h>
#ifdef LXBENCH_HAVE_FAKE_CAMERA
#include "FakeCamera.h"
#endif

#include <benchmark/benchmark.h>
#include <pybind11/embed.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include <sys/resource.h>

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
constexpr Size kSizes[] = {{640, 480, 20000}, {2448, 2048, 2000}};

// Frames before a run's clock starts: buffers allocated, caches warm.
constexpr int64_t kWarmUpFrames = 100;
constexpr double kFakeSeconds = 4.0;
constexpr double kFakeFrameRate = 1000.0;

std::string LoadAverage()
{
    std::ifstream lFile("/proc/loadavg");
    std::string lLine;
    std::getline(lFile, lLine);
    return lLine;
}

double CpuSeconds()
{
    rusage lUsage{};
    getrusage(RUSAGE_SELF, &lUsage);
    return double(lUsage.ru_utime.tv_sec + lUsage.ru_stime.tv_sec) +
           double(lUsage.ru_utime.tv_usec + lUsage.ru_stime.tv_usec) * 1e-6;
}

// FPS and CPU per frame of every case, for the table at the end.
struct Figures
{
    double mFps = 0.0;
    double mCpuUs = 0.0;
    std::string mLoad;
};
std::map<std::string, Figures> gFigures;

void Report(benchmark::State& aState, const std::string& aName, int64_t aFrames, double aSeconds, double aCpuSeconds)
{
    aState.SetIterationTime(aSeconds);
    Figures lFigures{aSeconds > 0.0 ? double(aFrames) / aSeconds : 0.0,
                     aFrames > 0 ? aCpuSeconds * 1e6 / double(aFrames) : 0.0, LoadAverage()};
    aState.counters["frames"] = double(aFrames);
    aState.counters["FPS"] = lFigures.mFps;
    aState.counters["CPU_us_per_frame"] = lFigures.mCpuUs;
    gFigures[aName] = lFigures;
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
            start, cpu = time.perf_counter(), time.process_time()
            if touch:
                for frame in stream.frames(count=count, timeout=10.0):
                    frame.array
                    frames += 1
            else:
                for frame in stream.frames(count=count, timeout=10.0):
                    frames += 1
            return frames, time.perf_counter() - start, time.process_time() - cpu


def _until(seconds, warm_up, next_frame):
    end_of_warm_up = time.perf_counter() + warm_up
    while time.perf_counter() < end_of_warm_up:
        next_frame()
    frames = 0
    start, cpu = time.perf_counter(), time.process_time()
    while time.perf_counter() - start < seconds:
        frames += next_frame()
    return frames, time.perf_counter() - start, time.process_time() - cpu


def fake_lxapputils_loop(address, width, height, rate, seconds, packet_size):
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

            return _until(seconds, 0.5, next_frame)


def fake_aravis_loop(address, width, height, rate, seconds, packet_size):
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

        return _until(seconds, 0.5, next_frame)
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
void RunPython(benchmark::State& aState, const std::string& aName, const char* aLoop, const py::tuple& aArguments)
{
    try
    {
        const py::tuple lResult = PythonLoops()[aLoop](*aArguments);
        Report(aState, aName, lResult[0].cast<int64_t>(), lResult[1].cast<double>(), lResult[2].cast<double>());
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
        // The stream the device serves, as the Python side opens it.
        std::unique_ptr<LxStream> lStream = lDevice.CreateStream();
        if (!lStream || !lStream->Open(&lDevice).IsOK())
        {
            aState.SkipWithError("the stream would not open");
            return;
        }
        LxPipeline lPipeline(lStream.get());
        // The benchmark measures the work; the tests check its results.
        (void)lPipeline.SetBufferCount(kBuffers);
        LxAcquisitionStateManager lManager(&lDevice, lStream.get());
        // The benchmark measures the work; the tests check its results.
        (void)lPipeline.Start();
        (void)lManager.Start();
        auto lLoop = [&lPipeline](int64_t aCount) {
            int64_t lFrames = 0;
            for (int64_t lIndex = 0; lIndex < aCount; ++lIndex)
            {
                LxBuffer* lBuffer = nullptr;
                if (lPipeline.RetrieveNextBuffer(&lBuffer, 10000).IsOK())
                {
                    // Measured work: the pipeline's own tests check its results.
                    (void)lPipeline.ReleaseBuffer(lBuffer);
                    ++lFrames;
                }
            }
            return lFrames;
        };
        lLoop(kWarmUpFrames);
        const double lCpu = CpuSeconds();
        const auto lStart = std::chrono::steady_clock::now();
        const int64_t lFrames = lLoop(lSize.mFrames);
        const double lSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - lStart).count();
        Report(aState, "virtual " + SizeName(lSize) + " C++", lFrames, lSeconds, CpuSeconds() - lCpu);
        // The benchmark measures the work; the tests check its results.
        (void)lManager.Stop();
        (void)lPipeline.Stop();
        (void)lStream->Close();
    }
}

void BM_VirtualPython(benchmark::State& aState)
{
    const Size& lSize = kSizes[aState.range(0)];
    const bool lTouch = aState.range(1) != 0;
    for (auto _ : aState)
    {
        RunPython(aState, "virtual " + SizeName(lSize) + (lTouch ? " Python frame.array" : " Python"), "virtual_loop",
                  py::make_tuple(lSize.mWidth, lSize.mHeight, lSize.mFrames, kWarmUpFrames, lTouch));
    }
}

#ifdef LXBENCH_HAVE_FAKE_CAMERA
void BM_FakeCamera(benchmark::State& aState)
{
    const bool lAravis = aState.range(0) != 0;
    const Size& lSize = kSizes[0];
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
        RunPython(aState,
                  "fake GigE Vision " + SizeName(lSize) + (lAravis ? " Python on Aravis" : " Python on lxapputils"),
                  lAravis ? "fake_aravis_loop" : "fake_lxapputils_loop",
                  py::make_tuple(LxAravisTest::FakeCamera::kAddress, lSize.mWidth, lSize.mHeight, kFakeFrameRate,
                                 kFakeSeconds, 1400));
    }
}
#endif

void PrintTable()
{
    std::printf("\n%-52s %10s %12s   load average\n", "case", "FPS", "CPU us/frame");
    for (const auto& [lName, lFigures] : gFigures)
    {
        std::printf("%-52s %10.0f %12.2f   %s\n", lName.c_str(), lFigures.mFps, lFigures.mCpuUs, lFigures.mLoad.c_str());
    }
    for (const Size& lSize : kSizes)
    {
        const std::string lCase = "virtual " + SizeName(lSize);
        const auto lCpp = gFigures.find(lCase + " C++");
        const auto lPython = gFigures.find(lCase + " Python frame.array");
        if (lCpp != gFigures.end() && lPython != gFigures.end() && lCpp->second.mFps > 0.0)
        {
            std::printf("%s: Python/C++ rate %.3f, binding cost %.2f us per frame (CPU)\n", lCase.c_str(),
                        lPython->second.mFps / lCpp->second.mFps, lPython->second.mCpuUs - lCpp->second.mCpuUs);
        }
    }
}

} // namespace

BENCHMARK(BM_VirtualCpp)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VirtualPython)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
#ifdef LXBENCH_HAVE_FAKE_CAMERA
BENCHMARK(BM_FakeCamera)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
#endif

int main(int aArgc, char** aArgv)
{
#ifdef LXBENCH_HAVE_FAKE_CAMERA
    const std::string lProblem = LxAravisTest::EnterPrivateNetwork();
    if (!lProblem.empty())
    {
        std::fprintf(stderr, "PythonBindingBenchmark: %s; the fake camera's cases are skipped\n", lProblem.c_str());
    }
#endif
    py::scoped_interpreter lInterpreter;
    {
        // The extension of this build under its package's name, beside the
        // package's Python files from the source tree.
        py::module_ lImportlib = py::module_::import("importlib.util");
        py::object lSpec = lImportlib.attr("spec_from_file_location")("lxapputils._lxapputils", LXBENCH_PYTHON_EXTENSION);
        py::object lModule = lImportlib.attr("module_from_spec")(lSpec);
        py::module_::import("sys").attr("modules")["lxapputils._lxapputils"] = lModule;
        lSpec.attr("loader").attr("exec_module")(lModule);
        py::module_::import("sys").attr("path").attr("insert")(0, LXBENCH_PYTHON_PACKAGE);
    }
    benchmark::Initialize(&aArgc, aArgv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintTable();
    return 0;
}
