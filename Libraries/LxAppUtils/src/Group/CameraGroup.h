#pragma once

#include "Group/SetMatcher.h"

#include <LxAppUtils/LxCameraGroup.h>
#include <LxAppUtils/LxCameraRecovery.h>
#include <LxSdk/LxStream.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LxGenStateStack;

namespace LxAppUtilsLib
{

// The work behind LxCameraGroup (see there for the behaviour).
//
// Threads and locks:
// - mControlMutex serialises Start, Stop, AddCamera and the watch thread's
//   ending of a camera; it is held while cameras start and stop, and while
//   the sinks hear of an ended camera (a sink never takes it: it must not
//   call Start or Stop). Stop lets it go while it waits for the watch thread.
// - mCamerasMutex guards the shape of mCameras (AddCamera appends while
//   stopped); the getters take it alone. Inner to mControlMutex, a leaf:
//   never held while a device is called.
// - mTriggerMutex serialises Trigger, so that sets open in trigger order.
//   Outer to mMatchMutex; never taken by Start or Stop.
// - mMatchMutex guards the matcher: taken by the stream sinks (each
//   camera's stream thread), Trigger, the watch thread, Start and Stop; a
//   leaf, never held while a device, a sink or another lock is called.
// - mSinkMutex (re-entrant) guards the sink list and is held while sinks are
//   told, so that an unregistered sink is never called afterwards.
// Each camera's streaming flag, end, frame times and reconnection count are
// atomic: the stream sinks, Trigger and the getters read them without the
// control lock. Its end reason and reconnect ID are guarded by mCamerasMutex.
// The watch thread holds the control lock while it opens an ended camera
// again, which may take the transport's time-outs: Stop waits for that
// attempt, and the sets' windows are looked at again after it.
class CameraGroup
{
public:
    CameraGroup();
    ~CameraGroup();
    CameraGroup(const CameraGroup&) = delete;
    CameraGroup& operator=(const CameraGroup&) = delete;

    LxResult AddCamera(const LxString& aName, LxDevice* aDevice, LxStream* aStream, LxDisplayThread* aDisplay,
                       uint32_t* aIndex);
    uint32_t GetCameraCount() const;
    LxString GetCameraName(uint32_t aCamera) const;
    LxPipeline* GetPipeline(uint32_t aCamera) const;
    LxDisplayThread* GetDisplayThread(uint32_t aCamera) const;
    LxAcquisitionStateManager* GetStateManager(uint32_t aCamera) const;

    LxResult SetTrigger(LxCameraGroupTrigger aTrigger);
    LxCameraGroupTrigger GetTrigger() const { return mTrigger.load(); }
    LxResult SetMatchWindow(uint32_t aMicroseconds);
    uint32_t GetMatchWindow() const { return mWindowUs.load(); }
    LxResult SetFrameTimeout(uint32_t aMilliseconds);
    uint32_t GetFrameTimeout() const { return mFrameTimeoutMs.load(); }
    LxResult SetReconnectID(uint32_t aCamera, const LxString& aConnectionID);
    LxString GetReconnectID(uint32_t aCamera) const;

    LxResult Start();
    LxResult Stop();
    bool IsStarted() const { return mStarted.load(); }
    LxResult Trigger();
    bool IsCameraStreaming(uint32_t aCamera) const;
    bool HasCameraEnded(uint32_t aCamera) const;
    LxCameraGroupEnd GetCameraEnd(uint32_t aCamera, LxString* aReason) const;
    uint32_t GetCameraReconnects(uint32_t aCamera) const;
    bool IsCameraReopening(uint32_t aCamera) const;
    LxNoFramesCause DiagnoseNoFrames(uint32_t aCamera, LxString* aReason) const;
    LxCameraGroupStatistics GetStatistics() const;

    LxResult RegisterEventSink(LxCameraGroupEventSink* aEventSink);
    LxResult UnregisterEventSink(LxCameraGroupEventSink* aEventSink);

private:
    struct Camera;

    Camera* Find(uint32_t aCamera) const;
    // The cameras as they stand (the list only grows, and only while stopped).
    std::vector<Camera*> Cameras() const;
    // Stops the camera's acquisition if it runs; the first failure, named,
    // goes to aFirstFailure. Control lock held.
    void StopAcquisition(Camera& aCamera, LxResult& aFirstFailure);
    // Brings everything of aCamera that runs to a halt, in the stop order,
    // and puts back its trigger settings. Control lock held.
    void StopCamera(Camera& aCamera, LxResult& aFirstFailure);
    // The steps of starting one camera, in the order Start takes them for
    // all (and a reopened camera for itself). Control lock held.
    LxResult SetUpTrigger(Camera& aCamera);
    LxResult StartPipeline(Camera& aCamera);
    LxResult StartDisplay(Camera& aCamera);
    LxResult StartAcquisition(Camera& aCamera);
    void OnFrame(uint32_t aCamera, LxBuffer* aBuffer);
    void Watch();
    // Looks at one streaming camera: ends it when it is gone or has sent
    // nothing for the frame timeout.
    void Check(Camera& aCamera, uint64_t aNowUs);
    // LxDiagnoseNoFrames, for the trigger mode the group set itself too.
    LxNoFramesCause Diagnose(Camera& aCamera, LxString* aReason) const;
    // aReopen: the camera is worth opening again (when it has a reconnect ID).
    void EndCamera(Camera& aCamera, LxCameraGroupEnd aEnd, const std::string& aReason, bool aReopen);
    // One attempt to open an ended camera again and bring it back into the group.
    void Reopen(Camera& aCamera);
    // Whether Stop has begun (the watch thread leaves the cameras to it).
    bool IsStopping();
    void Tell(const std::vector<LxCameraGroupSet>& aClosed);

    std::mutex mControlMutex;
    mutable std::mutex mCamerasMutex;
    std::vector<std::unique_ptr<Camera>> mCameras;
    std::atomic<bool> mStarted{false};
    std::atomic<LxCameraGroupTrigger> mTrigger{LxCameraGroupTriggerNone};
    std::atomic<uint32_t> mWindowUs;
    std::atomic<uint32_t> mFrameTimeoutMs{0};

    std::mutex mTriggerMutex;

    mutable std::mutex mMatchMutex;
    std::unique_ptr<SetMatcher> mMatcher;

    std::recursive_mutex mSinkMutex;
    std::vector<LxCameraGroupEventSink*> mSinks;

    // The watch thread: ends cameras whose device stopped answering and
    // closes sets whose window has passed. mWatchMutex guards mWatchStop.
    std::thread mWatch;
    std::mutex mWatchMutex;
    std::condition_variable mWatchWake;
    bool mWatchStop = false;
};

} // namespace LxAppUtilsLib
