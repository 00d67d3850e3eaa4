#pragma once

#include "LatencyMeter.h"
#include "Options.h"
#include "Settings.h"
#include "StatsJson.h"
#include "ViewerDisplayThread.h"
#include "Serve/WebServer.h"

#include <array>

#include <atomic>
#include <chrono>
#include <memory>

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
    // Everything one run owns, built by Open and destroyed in reverse order.
    struct Session;

    // The steps of a run. Open connects and configures the camera and builds
    // the session (an exit status other than kExitOK when it cannot); Start
    // starts the pipeline, the display thread, the worker and the
    // acquisition (false when the run ends at once); Poll prints the status
    // until a stop condition holds; Stop brings everything to a halt in
    // order; Summary prints the outcome and returns the exit status.
    int Open(std::unique_ptr<Session>& aSession);
    // Before the camera opens: the folders of the files the run writes can
    // take them, and the statistics file is open (an exit status other than
    // kExitOK when not).
    int CheckOutputs();
    // The status block of a period (or, at the end, of the last stretch):
    // the text lines and the JSON object. False when the JSON cannot be
    // written (the message is printed).
    bool Report(Session& aRun, double aElapsed, unsigned int aFPS);
    // The figures that the status lines show, for the JSON objects.
    StatusFigures Figures(Session& aRun, double aElapsed, unsigned int aFPS,
                          const ViewerDisplayThread::Counters& aCounters) const;
    // The latency lines of the stages that have samples.
    void PrintLatency(double aElapsed, const std::array<LatencyMeter::Figures, LatencyMeter::kStageCount>& aFigures,
                      const char* aLabel) const;
    // Plots the last histogram into --histogram's file; false when it cannot.
    bool WriteHistogram(Session& aSession) const;
    bool Start(Session& aSession);
    void Poll(Session& aSession);
    // --reconnect: stops the lost camera's acquisition and waits for the
    // camera to come back, then streams again. False when the run ended
    // meanwhile (its time, Ctrl-C), with the reason set.
    bool AwaitCamera(Session& aSession, std::chrono::steady_clock::time_point aLastFrame);
    void Stop(Session& aSession);
    int Summary(Session& aSession);

    // Opens the live window of --window and hands it the frames; at each
    // poll, gives it the texts to show and prints the snapshots it wrote.
    bool OpenWindow(Session& aSession, std::string& aError);
    void UpdateWindow(Session& aSession, double aElapsed, std::chrono::steady_clock::time_point aNow);

    // --serve: starts the web server and hands it the frames; at each poll,
    // runs the page's actions and gives it the state to show.
    bool OpenServer(Session& aSession, std::string& aError);
    void UpdateServer(Session& aSession, std::chrono::steady_clock::time_point aNow);
    // Runs an action the page asked for (start, stop, record, histogram,
    // range filter) on the main thread; the reply goes back to the page.
    WebServer::Reply ServeAction(Session& aSession, const nlohmann::json& aRequest);

    // The three stream-information lines, the display line and, when asked
    // for, the overlay.
    void PrintStatus(double aElapsed, unsigned int aFPS, Session& aSession,
                     const ViewerDisplayThread::Counters& aCounters) const;

    // The lines of the frame worker: decoding, range filter, analysis,
    // recording, as far as they run.
    void PrintWorkStatus(double aElapsed, const FrameWorker& aWorker, LxRangeFilter& aRangeFilter,
                         LxImageAnalysisMono& aAnalysis, bool aH264) const;

    const Options& mOptions;
    Settings& mSettings;
    const std::atomic<bool>& mInterrupted;
    std::unique_ptr<StatsJson> mStats;
};

} // namespace LxView
