#pragma once

#include "FrameWorker.h"
#include "LatencyMeter.h"
#include "ViewerDisplayThread.h"

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

class LxGenParameterArray;
struct LxDeviceInfo;

namespace LxView
{

// The version of the objects' form (docs/STATS-JSON.md), in each of them;
// raised by a change that a reader of the older form would misread.
constexpr int kStatsJsonVersion = 2;

// Why a run ended, as the summary's stable "stopcode" (beside its text).
enum class StopCode
{
    Duration,      // --duration reached
    Frames,        // --frames reached
    CountedMode,   // the camera delivered the frames of a counted mode
    Interrupted,   // Ctrl-C or SIGTERM
    Window,        // the window was closed or quit
    OutputClosed,  // the reader of the standard output went away
    CameraLost,    // the camera stopped answering
    OutputFailed,  // a snapshot, the recording or the statistics could not be written
    StartFailed,   // acquisition did not start
    NoFrames,      // no frame came for kNoFrameTimeout
};

// "duration", "frames", "counted-mode", ...
const char* StopCodeName(StopCode aCode);

// The run's start: the camera and its image, as the first object shows them.
struct StartFigures
{
    const LxDeviceInfo* mCamera = nullptr;
    std::chrono::system_clock::time_point mStart;
    std::optional<int64_t> mWidth;
    std::optional<int64_t> mHeight;
    std::optional<std::string> mPixelFormat;
    std::optional<double> mFrameRate;
    std::optional<std::string> mAcquisitionMode;
    uint32_t mBufferCount = 0;
};

// The JSON object that starts the lines: "type": "start".
nlohmann::ordered_json StartObject(const StartFigures& aFigures);

// What one status period (or the whole run) comes to, as the status lines
// show it.
struct StatusFigures
{
    double mTime = 0.0; // seconds since the start
    // The stream's statistics parameters; null leaves the stream's figures out.
    const LxGenParameterArray* mStream = nullptr;
    uint64_t mBufferReallocations = 0;
    unsigned int mDisplayFPS = 0;
    unsigned int mTargetFPS = 0;
    ViewerDisplayThread::Counters mCounters;
    std::optional<std::pair<double, double>> mAnalysis;            // mean, standard deviation
    std::optional<std::pair<unsigned int, unsigned int>> mRangeFilter; // dark, light
    std::optional<FrameWorker::Status> mWork;
    bool mRecording = false;
    bool mSnapshots = false;
    bool mDecoding = false;
    // Per stage; a stage without samples is left out, except the display.
    std::array<LatencyMeter::Figures, LatencyMeter::kStageCount> mLatency{};
    // Frames a stage saw without a reception stamp (see LatencyMeter).
    uint64_t mLatencyUnmatched = 0;
};

// A stage's latency figures: count, median, 99th percentile and maximum.
nlohmann::ordered_json LatencyObject(const LatencyMeter::Figures& aFigures);
// The JSON object of a status period: "type": "status".
nlohmann::ordered_json StatusObject(const StatusFigures& aFigures);
// The JSON object of the run's end: the status object of the whole run with
// "type": "summary", the display rate over the run, why it stopped (text and
// code) and whether the stop was clean.
nlohmann::ordered_json SummaryObject(const StatusFigures& aFigures, StopCode aCode, const std::string& aReason,
                                     bool aAllBuffersBack, bool aUnlocked);

// --stats-json: one JSON object per line (JSON Lines), each flushed at once
// so that a reader following the file sees it whole. Main thread.
class StatsJson
{
public:
    StatsJson() = default;
    ~StatsJson();
    StatsJson(const StatsJson&) = delete;
    StatsJson& operator=(const StatsJson&) = delete;

    // Creates (or empties) aPath. "-" writes to the standard output, which
    // from then on carries nothing else: the text that went there goes to
    // the standard error. False with aError when the file cannot be made.
    bool Open(const std::string& aPath, std::string& aError);
    bool IsOpen() const { return mFile != nullptr; }
    // False with aError when the line cannot be written.
    bool Write(const nlohmann::ordered_json& aObject, std::string& aError);
    // Whether the last Write failed because the reader had gone (a pipe
    // whose other end was closed).
    bool IsClosed() const { return mClosed; }

private:
    std::FILE* mFile = nullptr;
    bool mClosed = false;
    std::string mPath;
};

} // namespace LxView
