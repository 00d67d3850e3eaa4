#pragma once

#include "Options.h"
#include "Snapshots.h"

#include <LxAppUtils/LxH264Decoder.h>
#include <LxAppUtils/LxMp4Writer.h>
#include <LxSdk/LxBuffer.h>
#include <LxSdk/LxBufferConverter.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LxImageAnalysisMono;
class LxRangeFilter;

namespace LxView
{

class FrameHandOver;

// Copies a frame's image (or, for H.264, its access unit) and the attributes
// the worker reads: reception time, timestamp, block ID. False when the
// buffer has nothing the worker can use. Any thread.
bool CopyFrame(LxBuffer& aSource, LxBuffer& aCopy);

// Does the slow work on frames away from the display thread: decoding H.264
// payloads, the contrast stretch, the grey-level analysis and recording. The
// display thread only copies each frame it hands over into a buffer from a
// small pool; when every pooled buffer is waiting, the frame is dropped and
// counted rather than holding the display thread up.
class FrameWorker
{
public:
    struct Status
    {
        uint64_t mProcessed = 0; // frames the worker has finished
        uint64_t mDropped = 0;   // frames the queue had no room for
        uint64_t mDecoded = 0;   // pictures decoded from H.264 payloads
        uint64_t mRecorded = 0;  // frames handed to the MP4 writer
        uint64_t mRecordedBytes = 0;
        uint64_t mAnalysed = 0;         // frames the analysis measured
        uint64_t mAnalysisRefused = 0;  // frames whose image the region did not fit
        uint64_t mSnapshots = 0;        // snapshot files written
        std::string mLastSnapshot;      // the name of the last one
        bool mStopRequested = false;    // a failure that ends the run (a snapshot or a frame not written)
        std::string mError;      // the first failure of decoding or recording
        bool mRecordingOn = false;   // frames are being recorded (or will be from the next one)
        std::string mRecordingFile;  // the file of the current (or last) recording
    };

    // aRangeFilter and aAnalysis belong to the caller and must outlive the
    // worker; the worker uses them only while it runs. aH264Payload: the
    // camera sends H.264 access units, which the worker decodes.
    FrameWorker(const Options& aOptions, LxRangeFilter& aRangeFilter, LxImageAnalysisMono& aAnalysis,
                bool aH264Payload);
    ~FrameWorker();
    FrameWorker(const FrameWorker&) = delete;
    FrameWorker& operator=(const FrameWorker&) = delete;

    // Main thread, before Start: one more place (the window, the web
    // server) that shows the frames the worker changes (stretched by the
    // range filter, decoded from H.264).
    void AddHandOver(FrameHandOver* aHandOver) { mHandOvers.push_back(aHandOver); }
    // Main thread. Whether anything is to be done at all (always with a
    // window, whose keys switch the work on and off), and whether the media
    // backend can do what the options ask (false with aError).
    bool IsNeeded() const;
    bool CheckAvailable(std::string& aError) const;
    void Start();
    // Works off what is queued, completes the recording and ends the thread.
    void Finish();

    // Display thread: whether a processed buffer is wanted (every H.264
    // access unit, every frame when recording all, else the shown frames),
    // and handing it over; aShownNumber counts the displayed frames from 1,
    // 0 for a frame that was not displayed. Submit copies what the worker
    // needs and returns.
    bool Wants(const LxBuffer& aBuffer, uint64_t aShownNumber) const;
    void Submit(LxBuffer* aBuffer, uint64_t aShownNumber);

    // Display thread: whether the worker hands this shown frame to the
    // window itself, changed, rather than the display thread as it is.
    bool FeedsWindow(const LxBuffer& aBuffer) const;

    // Any thread: whether the shown frames are analysed (from --analyze at
    // first), and whether the range filter's thresholds follow each frame's
    // histogram (from --range-filter auto at first).
    void SetAnalyzing(bool aAnalyzing) { mAnalyzing.store(aAnalyzing); }
    bool IsAnalyzing() const { return mAnalyzing.load(); }
    void SetAutoThresholds(bool aAuto) { mAutoThresholds.store(aAuto); }
    // Main thread: switches the range filter (the r key). Unless the command
    // line or the settings gave thresholds, the filter then follows each
    // frame's histogram.
    void ToggleRangeFilter();
    // Any thread, with --record: ends the recording (the file is completed)
    // or starts a new one. The first recording goes to --record's file, each
    // later one to a numbered name beside it ("run-2.mp4"). False without
    // --record.
    bool SetRecording(bool aOn);

    // Any thread.
    Status GetStatus() const;

private:
    struct Job
    {
        std::unique_ptr<LxBuffer> mBuffer;
        uint64_t mShownNumber = 0;
    };

    void Run();
    void Handle(Job& aJob);
    void HandleFrame(LxBuffer& aFrame, uint64_t aShownNumber);
    void WriteSnapshot(const LxBuffer& aFrame, uint64_t aShownNumber);
    void Fail(const std::string& aError);
    // A failure after which the run cannot go on as asked.
    void FailAndStop(const std::string& aError);
    bool IsStopRequested() const;
    // The likely cause of a recording failure that lxview can tell;
    // aOpeningFrame is the frame the file was to be opened with, null for a
    // later frame.
    std::string RecordingCause(const LxImage* aOpeningFrame) const;
    std::unique_ptr<LxBuffer> TakeFreeBuffer();
    // Worker thread: gives the writer the options' rate and layout, and
    // completes the open recording.
    void ConfigureWriter();
    void EndRecording();
    std::string RecordingName() const;

    const Options& mOptions;
    LxRangeFilter& mRangeFilter;
    LxImageAnalysisMono& mAnalysis;
    std::vector<FrameHandOver*> mHandOvers;
    std::atomic<bool> mAnalyzing;
    std::atomic<bool> mAutoThresholds;

    // Used on the worker thread only (and by CheckAvailable before it starts).
    // Each exists only when it is needed.
    std::unique_ptr<LxH264Decoder> mDecoder;
    std::unique_ptr<LxMp4Writer> mWriter;
    std::unique_ptr<SnapshotWriter> mSnapshots;
    bool mRecording = false;
    bool mRecordingFailed = false;
    // Recordings opened so far.
    unsigned int mRecordings = 0;
    std::string mRecordingFile; // the file being recorded (the worker thread's copy)
    LxBuffer mDecoded;
    // Turns the frames the worker shows into the window's form.
    LxBufferConverter mWindowConverter;

    // Guards mQueue, mFree, mStopping, mRecordWanted, mRecordChanged and mStatus.
    mutable std::mutex mMutex;
    std::condition_variable mWake;
    std::deque<Job> mQueue;
    std::vector<std::unique_ptr<LxBuffer>> mFree;
    bool mStopping = false;
    bool mRecordWanted = true;
    bool mRecordChanged = false;
    Status mStatus;
    std::thread mThread;
};

} // namespace LxView
