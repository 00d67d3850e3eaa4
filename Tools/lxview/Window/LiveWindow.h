#pragma once

#include "Options.h"
#include "Snapshots.h"
#include "Window/FrameHandOver.h"
#include "Window/Window.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class LxImageAnalysisMono;
class LxRangeFilter;

namespace LxView
{

class FrameWorker;
class LatencyMeter;

// lxview's live window: shows the frames that the display thread (or, for
// stretched and decoded frames, the frame worker) hands over, draws the
// status and chunk-data texts and the histogram over them, and acts on the
// keys. Every method runs on the main thread, whose poll step it becomes.
class LiveWindow
{
public:
    struct Status
    {
        uint64_t mPresented = 0; // frames shown in the window
        uint64_t mSnapshots = 0; // snapshot files written with the s key
        std::string mLastSnapshot;
        std::string mSnapshotError; // why the last snapshot failed, empty when it did not
        bool mPaused = false;
    };

    // aRangeFilter, aAnalysis and aWorker belong to the run and outlive the window.
    LiveWindow(const Options& aOptions, LxRangeFilter& aRangeFilter, LxImageAnalysisMono& aAnalysis,
               FrameWorker& aWorker);
    ~LiveWindow();
    LiveWindow(const LiveWindow&) = delete;
    LiveWindow& operator=(const LiveWindow&) = delete;

    // The snapshots of the s key are named by --snapshot's pattern, or this
    // one, in the current folder; the number is the shown frame's.
    static constexpr const char* kSnapshotPattern = "lxview-%06d.png";

    // Opens the window for frames of aWidth x aHeight. False with a one-line aError.
    bool Open(uint32_t aWidth, uint32_t aHeight, std::string& aError);
    // Where producers hand their frames over; valid from construction.
    FrameHandOver& GetHandOver() { return mHandOver; }
    // The meter that learns when each frame reached the screen (null: none);
    // it outlives the window.
    void SetLatencyMeter(LatencyMeter* aMeter) { mLatency = aMeter; }

    // The texts drawn over the picture while the overlay is on: the status
    // lines and the chunk-data text (lines separated by "\r\n").
    void SetStatusLines(std::vector<std::string> aLines);
    void SetOverlayText(const std::string& aText);

    // Waits up to aMaxWait for a frame or an event, shows the newest frame
    // and acts on the keys. Returns why the run is to stop ("quit", "window
    // closed"), empty to go on.
    std::string Poll(std::chrono::milliseconds aMaxWait);

    Status GetStatus() const;
    // The window itself, for checks of what it shows.
    Window& GetWindow() { return mWindow; }

private:
    void Act(WindowCommand aCommand, std::string& aStop);
    // Writes the shown frame as the s key asked; a failure is reported and
    // the run goes on.
    void WriteSnapshot();
    WindowOverlay BuildOverlay();

    const Options& mOptions;
    LxRangeFilter& mRangeFilter;
    LxImageAnalysisMono& mAnalysis;
    FrameWorker& mWorker;
    LatencyMeter* mLatency = nullptr;

    FrameHandOver mHandOver;
    Window mWindow;
    bool mShowOverlay = true;
    bool mShowHistogram = false;
    // The s key came before a frame was shown: the first one is written.
    bool mSnapshotPending = false;
    std::unique_ptr<SnapshotWriter> mSnapshots;
    // Something changed that the window does not show yet.
    bool mDirty = true;
    // The histogram plot drawn for the window.
    LxImage mPlot;
    std::vector<std::string> mStatusLines;
    std::vector<std::string> mOverlayLines;
    Status mStatus;
};

} // namespace LxView
