#pragma once

#include <LxAppUtils/LxAppUtilsEnums.h>
#include <LxSdk/LxGenParameter.h>
#include <LxSdk/LxPayloadType.h>
#include <LxSdk/LxPipeline.h>
#include <LxSdk/LxResult.h>
#include <LxSdk/LxTapFilter.h>
#include <QxUtils/QxLogger.h>
#include <QxUtils/QxMutex.h>
#include <QxUtils/QxResult.h>
#include <QxUtils/QxThread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class LxBuffer;
class LxDeInterlacer;
class LxFPSStabilizer;
class LxGenEnum;
class LxGenInteger;
class LxGenParameterArray;
class LxPropertyList;

namespace LxAppUtilsLib
{

// The worker behind LxDisplayThread. Its body takes every buffer a pipeline
// delivers, logs it, drops failed buffers, binds chunk data, rebuilds the
// image (chunk-data image, deinterlacing, taps), decides at the target rate
// whether the frame is shown, and hands each buffer to the five callbacks,
// all of which run on the display thread. Pipeline buffers go back to the
// pipeline one pass of the loop late, so that the frame the application sees
// stays valid until the next one is ready.
//
// Public operations may be called from any thread at any time unless their
// comment says otherwise; control operations are serialised. A class that
// derives from this one calls Shutdown() in its own destructor, so that the
// body never calls a callback of a part of the object that is already
// destroyed.
class DisplayThread : public QxUtilsLib::Thread, private LxGenEventSink, private LxPipelineEventSink
{
public:
    DisplayThread();
    ~DisplayThread() override;
    DisplayThread(const DisplayThread&) = delete;
    DisplayThread& operator=(const DisplayThread&) = delete;

    // Registers with the pipeline, watches the chunk features of aParameters
    // (may be null) and starts the body. Any thread but the display thread.
    QxUtilsLib::Result Start(LxPipeline* aPipeline, LxGenParameterArray* aParameters);
    // Asks the body to end; with aWait, waits until it has given every buffer
    // back and unregistered. Any thread but the display thread.
    QxUtilsLib::Result Stop(bool aWait);
    // Waits until the body has ended. Any thread but the display thread.
    QxUtilsLib::Result WaitComplete();

    // The achieved display rate in frames per second. Any thread.
    unsigned int GetFPS() const;
    // Forgets the block-ID history and restarts the rate decision. Any thread.
    void ResetStatistics();

    // Settings: any thread; each takes effect from the next buffer.
    unsigned int GetTargetFPS() const { return mTargetFPS.load(std::memory_order_relaxed); }
    void SetTargetFPS(unsigned int aTargetFPS) { mTargetFPS.store(aTargetFPS, std::memory_order_relaxed); }
    bool GetVSyncEnabled() const { return mVSync.load(std::memory_order_relaxed); }
    void SetVSyncEnabled(bool aEnabled) { mVSync.store(aEnabled, std::memory_order_relaxed); }
    bool GetKeepPartialImagesEnabled() const { return mKeepPartialImages.load(std::memory_order_relaxed); }
    void SetKeepPartialImagesEnabled(bool aEnabled)
    {
        mKeepPartialImages.store(aEnabled, std::memory_order_relaxed);
    }
    bool GetBufferLogErrorEnabled() const { return mBufferLogError.load(std::memory_order_relaxed); }
    void SetBufferLogErrorEnabled(bool aEnabled)
    {
        mBufferLogError.store(aEnabled, std::memory_order_relaxed);
    }
    bool GetBufferLogAllEnabled() const { return mBufferLogAll.load(std::memory_order_relaxed); }
    void SetBufferLogAllEnabled(bool aEnabled) { mBufferLogAll.store(aEnabled, std::memory_order_relaxed); }
    bool GetChunkLogEnabled() const { return mChunkLog.load(std::memory_order_relaxed); }
    void SetChunkLogEnabled(bool aEnabled) { mChunkLog.store(aEnabled, std::memory_order_relaxed); }
    bool GetDisplayChunkDataEnabled() const { return mDisplayChunkData.load(std::memory_order_relaxed); }
    void SetDisplayChunkDataEnabled(bool aEnabled)
    {
        mDisplayChunkData.store(aEnabled, std::memory_order_relaxed);
    }
    LxDeinterlacingType GetDeinterlacing() const { return mDeinterlacing.load(std::memory_order_relaxed); }
    void SetDeinterlacing(LxDeinterlacingType aMode)
    {
        mDeinterlacing.store(aMode, std::memory_order_relaxed);
    }
    LxTapGeometryEnum GetTapGeometry() const;
    void SetTapGeometry(LxTapGeometryEnum aGeometry);

    // Borrows the latest frame: returns it holding the display mutex until
    // ReleaseLatestBuffer on the same thread, or returns null holding nothing.
    // Any thread; the display thread itself only from OnBufferTextOverlay.
    // The lock passes from one call to the other, which the analysis cannot
    // follow: it sees neither.
    LxBuffer* RetrieveLatestBuffer() LX_NO_THREAD_SAFETY_ANALYSIS;
    void ReleaseLatestBuffer() LX_NO_THREAD_SAFETY_ANALYSIS;

    // Persisted settings. Any thread.
    LxResult Save(LxPropertyList& aList) const;
    LxResult Load(LxPropertyList& aList);

protected:
    // The callbacks, all called on the display thread.
    virtual void OnBufferRetrieved(LxBuffer* aBuffer) = 0;
    virtual void OnBufferDisplay(LxBuffer* aBuffer) = 0;
    virtual void OnBufferDone(LxBuffer* aBuffer) = 0;
    virtual void OnBufferLog(const std::string& aLog) = 0;
    virtual void OnBufferTextOverlay(const std::string& aOverlay) = 0;

    // Ends the body and waits for it; no start succeeds afterwards. Derived
    // classes call it first in their destructor; it is harmless when nothing
    // runs.
    void Shutdown();

    QxUtilsLib::Result Function() override;

private:
    void OnParameterChanged(LxGenParameter* aParameter) override;
    void OnStop(LxPipeline* aPipeline) override;
    void OnReset(LxPipeline* aPipeline) override;

    // Asks the body to end and wakes it when it backs off after a failed retrieval.
    QxUtilsLib::Result RequestStop();
    // Whether the run numbered aRun (counted by Start) has done its end step.
    bool HasRunEnded(uint64_t aRun);
    // Waits until it has; the display thread itself gets the runtime's error.
    QxUtilsLib::Result WaitForRunEnd(uint64_t aRun);
    // The end step's last act: the current run has ended.
    void EndRun();
    // Waits at most one retrieval slice, or until a stop is requested.
    void BackOff();

    void ProcessBuffer(LxBuffer* aBuffer);
    bool PassesImageCheck(LxBuffer* aLatest) const;
    // Called with the mutex held: asks the stabilizer whether the frame is
    // due and, when it is, hands the overlay text to the application. True
    // when the frame is to be shown (after the mutex is given back).
    // aPayloadType is the retrieved buffer's.
    bool IsDueLocked(LxBuffer* aLatest, LxPayloadType aPayloadType) LX_REQUIRES(mMutex);
    // After the callbacks of aBuffer: makes it the previous buffer and gives
    // back the one before it. aQuick, decided at the end of the buffer's hold,
    // says that no stage keeps the previous buffer and that nothing older
    // waits: then the hand-over needs no lock.
    void FinishBuffer(LxBuffer* aBuffer, bool aQuick);
    // Called with the mutex held.
    void ReleasePendingBuffersLocked() LX_REQUIRES(mMutex);
    void ResetDisplayState();

    // Image stages. Those that replace the frame take the current frame by
    // reference and update it together with the latest buffer.
    void CacheChunkParameters();
    bool AttachChunkData(LxBuffer* aBuffer, LxBuffer*& aLatest) LX_REQUIRES(mMutex);
    void DetachChunkData() LX_REQUIRES(mMutex);
    void ProcessChunkDataImage(LxBuffer* aBuffer, LxBuffer*& aLatest) LX_REQUIRES(mMutex);
    bool ProcessDeinterlacing(LxBuffer*& aLatest) LX_REQUIRES(mMutex);
    bool ProcessDeinterlacingWeavingHalf(LxBuffer*& aLatest) LX_REQUIRES(mMutex);
    bool ProcessDeinterlacingWeavingFull(LxBuffer*& aLatest) LX_REQUIRES(mMutex);
    bool ProcessDeinterlacingBlending(LxBuffer*& aLatest) LX_REQUIRES(mMutex);
    bool ProcessDeinterlacingLineDoubling(LxBuffer*& aLatest) LX_REQUIRES(mMutex);
    void ProcessTapGeometry(LxBuffer*& aLatest) LX_REQUIRES(mMutex);
    void SetLatest(LxBuffer*& aLatest, LxBuffer* aBuffer) LX_REQUIRES(mMutex);

    // The pipeline and the parameters read without the display lock, by the
    // thread that alone may change them at that time: Start sets them before
    // the body runs, and the body clears them as it ends. Other threads (a
    // pipeline reset) read them under the lock.
    LxPipeline* OwnPipeline() const LX_NO_THREAD_SAFETY_ANALYSIS { return mPipeline; }
    LxGenParameterArray* OwnParameters() const LX_NO_THREAD_SAFETY_ANALYSIS { return mParameters; }

    // Texts.
    // The buffer log of one buffer, called only while one of the two log
    // flags is set; aLogAll says whether it is the log of every buffer.
    void LogBuffer(LxBuffer* aBuffer, uint64_t aPrevious, bool aLogAll);
    void RegisterInvalidators();
    void UnregisterInvalidators();

    QxUtilsLib::Logger* mLogger;

    // The display lock. It guards the latest buffer, the held odd field, the
    // chunk-attached buffer, the three output buffers and what
    // the stages write into them, the deinterlacer, the tap filter, the FPS
    // stabilizer's state, the overlay text, the pending buffers and the
    // pipeline and parameter pointers while a reset may use them from
    // another thread. Re-entrant: parameter notifications fired by an attach
    // take it again on the display thread, and the application may borrow the
    // latest buffer from inside OnBufferTextOverlay.
    mutable QxUtilsLib::Mutex mMutex;

    LxBuffer* mHeldOddField LX_GUARDED_BY(mMutex);
    LxBuffer* mChunkAttachedBuffer LX_GUARDED_BY(mMutex);
    // The last processed buffer, which stays with the thread until the next
    // one is done. Only the display thread stores a buffer here, after that
    // buffer's callbacks; a reset takes it out (under the display lock) to
    // give it back. Whoever takes a buffer out of this slot with an atomic
    // exchange owns its release, so that the display thread can hand the
    // slot on without the lock while a reset on another thread cannot lose
    // or double a buffer.
    std::atomic<LxBuffer*> mPreviousBuffer;
    LxBuffer* mLatestBuffer LX_GUARDED_BY(mMutex);
    // Owned; the pointers never change, what they point to is guarded.
    LxBuffer* const mDeinterlacingOutput LX_PT_GUARDED_BY(mMutex);
    LxBuffer* const mTapOutput LX_PT_GUARDED_BY(mMutex);
    LxBuffer* const mChunkDataImage LX_PT_GUARDED_BY(mMutex);
    LxPipeline* mPipeline LX_GUARDED_BY(mMutex);
    LxGenParameterArray* mParameters LX_GUARDED_BY(mMutex);

    std::atomic<bool> mKeepPartialImages;
    std::atomic<bool> mBufferLogError;
    std::atomic<bool> mBufferLogAll;
    std::atomic<bool> mChunkLog;
    std::atomic<bool> mVSync;
    std::atomic<bool> mDisplayChunkData;

    // Changed under the display lock; GetAverage is read from any thread
    // without it, as the stabilizer allows.
    LxFPSStabilizer* const mFPSStabilizer;
    LxDeInterlacer* const mDeInterlacer LX_PT_GUARDED_BY(mMutex);
    LxTapFilter* const mTapFilter LX_PT_GUARDED_BY(mMutex);

    std::atomic<uint32_t> mTargetFPS;
    std::atomic<uint64_t> mPreviousBlockID;
    std::atomic<LxDeinterlacingType> mDeinterlacing;

    std::string mOverlayText LX_GUARDED_BY(mMutex);
    std::vector<LxGenParameter*> mMonitoredParameters;
    // Processed buffers older than the previous one that a stage still
    // keeps (the chunk-attached buffer, the held odd field), in the order
    // they were processed; they go back as soon as no stage needs them.
    std::vector<LxBuffer*> mPendingBuffers LX_GUARDED_BY(mMutex);

    LxGenInteger* mChunkWidth;
    LxGenInteger* mChunkHeight;
    LxGenEnum* mChunkPixelFormat;
    LxGenInteger* mChunkStride;
    LxGenInteger* mChunkOffsetX;
    LxGenInteger* mChunkOffsetY;
    LxGenInteger* mChunkTimestamp;

    // Lock order, outermost first: mControlMutex, mMutex, mWakeMutex; the
    // pipeline's and the parameters' locks are taken inside mMutex (a buffer
    // given back, a chunk attach). mControlMutex and mWakeMutex are never
    // held while a callback runs or while another thread is waited for, save
    // the collection of a body that has done its end step (Start).
    //
    // Serialises the control operations (Start, the stop request of Stop and
    // Shutdown), so that a start and a stop never interleave and a start
    // never stores its pipeline under a running body. Guards mShutDown; the
    // per-buffer path never takes it.
    std::mutex mControlMutex;
    bool mShutDown = false;
    // Runs started, counted by Start under mControlMutex.
    std::atomic<uint64_t> mRunGeneration{0};

    // Guards the wake-up of a body that backs off after a failed retrieval
    // (the stop request itself is the thread's own flag) and mEndedGeneration,
    // the last run whose body has done its end step.
    std::mutex mWakeMutex;
    std::condition_variable mWake;
    uint64_t mEndedGeneration = 0;
    // Signalled when mEndedGeneration changes.
    std::condition_variable mRunEnded;
};

} // namespace LxAppUtilsLib
