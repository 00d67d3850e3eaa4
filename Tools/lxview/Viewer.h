#pragma once

#include "Options.h"
#include "Settings.h"
#include "ViewerDisplayThread.h"

#include <atomic>

class LxImageAnalysisMono;
class LxPipeline;
class LxRangeFilter;
class LxStreamInfo;

namespace LxView
{

class FrameWorker;

// Exit statuses of lxview.
constexpr int kExitOK = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// One run: opens the camera, streams it through the display thread under an
// acquisition state manager, prints the status lines, stops cleanly and
// prints the summary. Main thread.
class Viewer
{
public:
    Viewer(const Options& aOptions, Settings& aSettings, const std::atomic<bool>& aInterrupted);
    // Returns the exit status.
    int Run();

private:
    // The three stream-information lines, the display line and, when asked
    // for, the overlay.
    void PrintStatus(double aElapsed, unsigned int aFPS, LxStreamInfo& aInfo, ViewerDisplayThread& aDisplay,
                     LxPipeline& aPipeline, const ViewerDisplayThread::Counters& aCounters) const;

    // The lines of the frame worker: decoding, range filter, analysis,
    // recording, as far as they run.
    void PrintWorkStatus(double aElapsed, const FrameWorker& aWorker, LxRangeFilter& aRangeFilter,
                         LxImageAnalysisMono& aAnalysis, bool aH264) const;

    const Options& mOptions;
    Settings& mSettings;
    const std::atomic<bool>& mInterrupted;
};

} // namespace LxView
