#pragma once

#include <LxAppUtils/LxAcquisitionStateEventSink.h>
#include <LxAppUtils/LxAppUtilsEnums.h>
#include <LxSdk/LxStream.h>
#include <QxUtils/QxLogger.h>
#include <QxUtils/QxMutex.h>
#include <QxUtils/QxResult.h>

#include <atomic>
#include <cstdint>
#include <vector>

class LxDevice;
class LxGenStateStack;

namespace LxAppUtilsLib
{

// Starts and stops acquisition on one source of a device and publishes the
// resulting state to registered sinks. In the counted acquisition modes it
// counts the buffers the stream hands out and stops by itself when the frame
// target is reached.
//
// Threads: Start, Stop, the sink registration and GetState may be called from
// any thread; OnBufferRetrieved (and the automatic Stop it may run) comes on
// the stream's thread.
//
// How the fields shared by those threads are kept safe:
// - The state is atomic. It is stored before the sinks are told, and each sink
//   is told the state as it stands when that sink is called, so the last
//   notification a sink receives always matches the final state even when a
//   caller's Stop and the automatic stop overlap.
// - The buffer count, the frame target and the counting flag change together
//   under mCountGate, which is held only for those few assignments: never
//   across a device call and never while sinks are told.
//
// Start and Stop (the caller's and the automatic one) are serialised by the
// control lock, held for the whole operation, so that their state stacks on
// "SourceSelector" nest: each puts back what the one before it found, and
// the value from before the first is what remains. The lock is re-entrant:
// a sink told from inside an operation may call Start or Stop on the same
// thread. The automatic stop waits for it only while its holder talks to the
// device; while the holder tells the sinks (application code, which may wait
// for the stream's thread), the holder is left to run the automatic stop
// before it lets go, so that the sinks then hear that stop on the caller's
// thread rather than the stream's.
// Lock order: the control lock, then the sink lock, then mCountGate.
//
// How the sink list survives changes made from inside a notification: the
// sink lock is held for the whole walk (re-entrant, so a sink may call back
// into the manager on the same thread), and while a walk is in progress the
// list is never reshaped. Unregistering blanks the sink's entry at once, so
// that sink is not called again, not even later in the same walk; the blanked
// entries are erased when the outermost walk ends. Registering appends beyond
// the range being walked, so a sink added during a walk is told from the next
// change on. Another thread's registration waits for the walk to end.
class AcquisitionStateManager : public LxStreamEventSink
{
public:
    AcquisitionStateManager(LxDevice* aDevice, LxStream* aStream, unsigned int aSource);
    ~AcquisitionStateManager() override;
    AcquisitionStateManager(const AcquisitionStateManager&) = delete;
    AcquisitionStateManager& operator=(const AcquisitionStateManager&) = delete;

    QxUtilsLib::Result Start();
    QxUtilsLib::Result Stop();
    QxUtilsLib::Result RegisterEventSink(LxAcquisitionStateEventSink* aEventSink);
    QxUtilsLib::Result UnregisterEventSink(LxAcquisitionStateEventSink* aEventSink);
    LxAcquisitionState GetState() const { return mState.load(); }
    unsigned int GetSource() const { return mSource; }

    // Stream's thread.
    void OnBufferRetrieved(LxBuffer* aBuffer) override;

private:
    void ReadOriginalState();
    QxUtilsLib::Result SelectSource(LxGenStateStack& aStack);
    QxUtilsLib::Result ChangeState(LxAcquisitionState aNewState);
    void NotifySinks();
    void NotifySinksLocked();
    // Start after its checks, and Stop, with the control lock held.
    QxUtilsLib::Result StartLocked();
    QxUtilsLib::Result StopLocked();
    // The automatic stop that a buffer asked for while another thread held
    // the control lock; run by that thread before it lets go of the lock.
    void RunPendingAutomaticStop();
    // Both restart the buffer count.
    void SetCounting(bool aCounting, int64_t aTarget);
    void StopCounting();

    // Serialises Start and Stop; see above.
    QxUtilsLib::Mutex mControlLock;
    std::atomic<bool> mAutomaticStopPending{false};
    // The holder of the control lock is telling the sinks.
    std::atomic<bool> mControlNotifying{false};

    // Guards mSinks and mWalkDepth: registering, unregistering and the walk
    // that tells the sinks.
    QxUtilsLib::Mutex mSinkLock;
    // In registration order; entries blanked during a walk are null until the
    // walk ends.
    std::vector<LxAcquisitionStateEventSink*> mSinks LX_GUARDED_BY(mSinkLock);
    int mWalkDepth LX_GUARDED_BY(mSinkLock) = 0;

    std::atomic<LxAcquisitionState> mState{LxAcquisitionStateUnknown};
    LxDevice* const mDevice;
    LxStream* const mStream;
    const unsigned int mSource;

    // Guards mBufferCount, mFrameTarget and mCounting.
    QxUtilsLib::Gate mCountGate;
    int64_t mBufferCount LX_GUARDED_BY(mCountGate) = 0;
    int64_t mFrameTarget LX_GUARDED_BY(mCountGate) = 0;
    bool mCounting LX_GUARDED_BY(mCountGate) = false;

    QxUtilsLib::Logger* mLogger = nullptr;
};

} // namespace LxAppUtilsLib
