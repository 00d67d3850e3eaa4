// lxsrc against the library's own retrieve-release loop: the same virtual
// camera with the same settings (Mono8, delivered in real time at a fixed
// rate), one after the other in the same run and process. The C++ side
// retrieves each buffer from an LxPipeline and releases it at once; the
// GStreamer side runs "lxsrc ! fakesink" for the same time. The counters are
// the frames delivered per second, the process's CPU time per frame (the
// camera's rendering included on both sides, so the difference is what the
// element and GStreamer cost) and the CPU time per frame of the thread that
// takes the frames (the loop's; GStreamer's streaming thread, which runs
// lxsrc and fakesink), read the same way on both sides after each frame;
// the load average is printed beside them.

#include "LxSrc.h"
#include "MatchedReport.h"

#include <LxSdk/LxPipeline.h>
#include <LxVirtualCamera/LxVirtualCamera.h>

#include <benchmark/benchmark.h>
#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>

#include <sys/resource.h>

namespace
{

constexpr int kSeconds = 5;
constexpr double kFrameRate = 100.0;

double CpuSeconds()
{
    rusage lUsage{};
    getrusage(RUSAGE_SELF, &lUsage);
    return double(lUsage.ru_utime.tv_sec + lUsage.ru_stime.tv_sec) +
           double(lUsage.ru_utime.tv_usec + lUsage.ru_stime.tv_usec) * 1e-6;
}

// The calling thread's CPU time in nanoseconds.
int64_t ThreadCpuNs()
{
    timespec lTime{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &lTime);
    return int64_t(lTime.tv_sec) * 1000000000 + lTime.tv_nsec;
}

void Report(benchmark::State& aState, double aFrames, double aSeconds, double aCpuSeconds, double aThreadCpuNs)
{
    aState.SetIterationTime(aSeconds);
    aState.counters["frames"] = aFrames;
    aState.counters["FPS"] = aSeconds > 0.0 ? aFrames / aSeconds : 0.0;
    aState.counters["CPU_us_per_frame"] = aFrames > 0.0 ? aCpuSeconds * 1e6 / aFrames : 0.0;
    aState.counters["taker_us_per_frame"] = aFrames > 0.0 ? aThreadCpuNs * 1e-3 / aFrames : 0.0;
    aState.SetLabel("load " + LxBench::LoadAverage());
}

std::string Features(int64_t aWidth, int64_t aHeight)
{
    return "PixelFormat=Mono8,Width=" + std::to_string(aWidth) + ",Height=" + std::to_string(aHeight);
}

void BM_RetrieveRelease(benchmark::State& aState)
{
    for (auto _ : aState)
    {
        LxVirtualDevice lDevice;
        LxGenParameterArray* lFeatures = lDevice.GetParameters();
        if (!lDevice.Connect("virtual").IsOK() || !lFeatures->SetEnumValue("PixelFormat", "Mono8").IsOK() ||
            !lFeatures->SetIntegerValue("Width", aState.range(0)).IsOK() ||
            !lFeatures->SetIntegerValue("Height", aState.range(1)).IsOK() ||
            !lFeatures->SetFloatValue("AcquisitionFrameRate", kFrameRate).IsOK())
        {
            aState.SkipWithError("the virtual camera would not take the settings");
            return;
        }
        std::unique_ptr<LxStream> lStream = lDevice.CreateStream();
        LxPipeline lPipeline(lStream.get());
        if (!lStream->Open(&lDevice).IsOK() || !lPipeline.SetBufferCount(16).IsOK() ||
            !lDevice.StreamEnable().IsOK() || !lPipeline.Start().IsOK() ||
            !lFeatures->ExecuteCommand("AcquisitionStart").IsOK())
        {
            aState.SkipWithError("the stream would not start");
            return;
        }
        double lFrames = 0;
        const double lCpuBefore = CpuSeconds();
        const int64_t lThreadBefore = ThreadCpuNs();
        int64_t lThreadAfter = lThreadBefore;
        const auto lStart = std::chrono::steady_clock::now();
        const auto lEnd = lStart + std::chrono::seconds(kSeconds);
        while (std::chrono::steady_clock::now() < lEnd)
        {
            LxBuffer* lBuffer = nullptr;
            LxResult lOperation;
            if (lPipeline.RetrieveNextBuffer(&lBuffer, 1000, &lOperation).IsOK())
            {
                lFrames += lOperation.IsOK();
                (void)lPipeline.ReleaseBuffer(lBuffer);
                lThreadAfter = ThreadCpuNs();
            }
        }
        const double lSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - lStart).count();
        Report(aState, lFrames, lSeconds, CpuSeconds() - lCpuBefore, double(lThreadAfter - lThreadBefore));
        // Measured already; the stop's results change nothing of it.
        (void)lFeatures->ExecuteCommand("AcquisitionStop");
        (void)lPipeline.Stop();
        (void)lDevice.StreamDisable();
        (void)lStream->Close();
    }
}

void BM_LxSrcFakesink(benchmark::State& aState)
{
    for (auto _ : aState)
    {
        const std::string lDescription = "lxsrc frame-rate=" + std::to_string(int(kFrameRate)) +
                                         " features=" + Features(aState.range(0), aState.range(1)) +
                                         " ! fakesink name=sink" + (aState.range(2) == 0 ? " sync=false" : "");
        GError* lError = nullptr;
        GstElement* lPipeline = gst_parse_launch(lDescription.c_str(), &lError);
        if (lError != nullptr)
        {
            aState.SkipWithError(lError->message);
            g_error_free(lError);
            return;
        }
        GstElement* lSink = gst_bin_get_by_name(GST_BIN(lPipeline), "sink");
        // The streaming thread's CPU time after each frame, read as the
        // C++ loop reads its own.
        std::atomic<int64_t> lStreamingCpuNs{0};
        GstPad* lSinkPad = gst_element_get_static_pad(lSink, "sink");
        gst_pad_add_probe(
            lSinkPad, GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad*, GstPadProbeInfo*, gpointer aCpu) {
                static_cast<std::atomic<int64_t>*>(aCpu)->store(ThreadCpuNs());
                return GST_PAD_PROBE_OK;
            },
            &lStreamingCpuNs, nullptr);
        gst_object_unref(lSinkPad);
        auto lRendered = [lSink] {
            GstStructure* lStats = nullptr;
            g_object_get(lSink, "stats", &lStats, nullptr);
            guint64 lCount = 0;
            (void)gst_structure_get_uint64(lStats, "rendered", &lCount);
            gst_structure_free(lStats);
            return double(lCount);
        };
        if (gst_element_set_state(lPipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        {
            aState.SkipWithError("the pipeline would not start");
        }
        else
        {
            // The first frame starts the clock, as the C++ loop's start does.
            while (lRendered() < 1.0)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            const double lFramesBefore = lRendered();
            const int64_t lThreadBefore = lStreamingCpuNs.load();
            const double lCpuBefore = CpuSeconds();
            const auto lStart = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
            const double lFrames = lRendered() - lFramesBefore;
            const int64_t lThreadAfter = lStreamingCpuNs.load();
            const double lSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - lStart).count();
            Report(aState, lFrames, lSeconds, CpuSeconds() - lCpuBefore, double(lThreadAfter - lThreadBefore));
        }
        gst_element_set_state(lPipeline, GST_STATE_NULL);
        gst_object_unref(lSink);
        gst_object_unref(lPipeline);
    }
}

void Settings(benchmark::internal::Benchmark* aBenchmark)
{
    aBenchmark->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
}

BENCHMARK(BM_RetrieveRelease)->Args({640, 480})->Args({2448, 2048})->Apply(Settings);
// The third argument: 1 for fakesink as it comes (it waits on the clock for
// each buffer), 0 for sync=false (the element's own cost alone).
BENCHMARK(BM_LxSrcFakesink)->Args({640, 480, 1})->Args({2448, 2048, 1})->Args({640, 480, 0})->Args({2448, 2048, 0})->Apply(Settings);

} // namespace

int main(int aArgc, char** aArgv)
{
    gst_init(&aArgc, &aArgv);
    if (!LxGstLib::RegisterStatic())
    {
        return 1;
    }
    benchmark::Initialize(&aArgc, aArgv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
