#pragma once

#include <LxAppUtils/LxDisplayThread.h>
#include <LxSdk/LxBufferConverter.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace LxView
{

class FrameHandOver;
class FrameWorker;
class LatencyMeter;
class RawFrameTap;

// lxview's display thread. Its callbacks run on the display thread and only
// count and keep texts: printing and everything slow happen on the main
// thread, which reads the counters and takes the texts.
class ViewerDisplayThread : public LxDisplayThread
{
public:
    struct Counters
    {
        uint64_t mReceived = 0; // buffers retrieved, aborted ones left out
        uint64_t mFailed = 0;   // retrieved with an operation result other than OK
        uint64_t mMissing = 0;  // block IDs skipped between retrieved buffers
        uint64_t mShown = 0;    // frames handed out for display
    };

    ViewerDisplayThread();
    ~ViewerDisplayThread() override;

    // Any thread.
    Counters GetCounters() const;
    // Main thread: the buffer log lines written since the last call (kept
    // only while aKeep was set by KeepLogs).
    std::vector<std::string> TakeLogs();
    void KeepLogs(bool aKeep) { mKeepLogs = aKeep; }
    // Any thread: the last overlay text the display thread built.
    std::string GetOverlay() const;
    // Before Start: the worker that gets the frames it wants (null: none).
    void SetWorker(FrameWorker* aWorker) { mWorker = aWorker; }
    // Before Start: one more place that shows the frames (the window, the
    // web server). The display thread converts each shown frame for it,
    // except those the worker changes and hands over itself.
    void AddHandOver(FrameHandOver* aHandOver) { mHandOvers.push_back(aHandOver); }
    // Before Start: where the web page's snapshots take their frames (null: none).
    void SetRawTap(RawFrameTap* aTap) { mRawTap = aTap; }
    // Before Start: the meter that learns when each frame is displayed (null: none).
    void SetLatencyMeter(LatencyMeter* aMeter) { mLatency = aMeter; }
    // Before Start: the frames to take in (0: no limit). Buffers that arrive
    // after the last of them, while the run is being stopped, are given back
    // unseen: not counted, shown or handed to the worker.
    void SetFrameLimit(uint64_t aLimit) { mFrameLimit = aLimit; }

    // The camera was opened again and counts its block IDs from the start:
    // the next frame's ID follows none. Any thread.
    void RestartBlockCount() { mRestartBlockCount.store(true); }

protected:
    void OnBufferRetrieved(LxBuffer* aBuffer) override;
    void OnBufferDisplay(LxBuffer* aBuffer) override;
    void OnBufferDone(LxBuffer* aBuffer) override;
    void OnBufferLog(const LxString& aLog) override;
    void OnBufferTextOverlay(const LxString& aOverlay) override;

private:
    std::atomic<uint64_t> mReceived{0};
    std::atomic<uint64_t> mFailed{0};
    std::atomic<uint64_t> mMissing{0};
    std::atomic<uint64_t> mShown{0};
    std::atomic<bool> mRestartBlockCount{false};
    // Written and read on the display thread only.
    uint64_t mPreviousBlockID = 0;
    LxBuffer* mShownBuffer = nullptr;
    uint64_t mFrameLimit = 0;
    bool mPastLimit = false; // the current buffer came after the last frame
    FrameWorker* mWorker = nullptr;
    std::vector<FrameHandOver*> mHandOvers;
    RawFrameTap* mRawTap = nullptr;
    LxBufferConverter mWindowConverter;
    LatencyMeter* mLatency = nullptr;
    std::atomic<bool> mKeepLogs{false};

    // Guards mLogs and mOverlay.
    mutable std::mutex mTextMutex;
    std::vector<std::string> mLogs;
    std::string mOverlay;
};

} // namespace LxView
