#pragma once

#include "Group/SetMatcher.h"

#include <LxAppUtils/LxCameraGroup.h>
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
// Each camera's streaming and ended flags are atomic: the stream sinks and
// Trigger read them without the control lock.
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

    LxResult Start();
    LxResult Stop();
    bool IsStarted() const { return mStarted.load(); }
    LxResult Trigger();
    bool IsCameraStreaming(uint32_t aCamera) const;
    bool HasCameraEnded(uint32_t aCamera) const;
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
    // Start's trigger settings for one camera. Control lock held.
    LxResult SetUpTrigger(Camera& aCamera);
    void OnFrame(uint32_t aCamera, LxBuffer* aBuffer);
    void Watch();
    void EndCamera(Camera& aCamera);
    void Tell(const std::vector<LxCameraGroupSet>& aClosed);

    std::mutex mControlMutex;
    mutable std::mutex mCamerasMutex;
    std::vector<std::unique_ptr<Camera>> mCameras;
    std::atomic<bool> mStarted{false};
    std::atomic<LxCameraGroupTrigger> mTrigger{LxCameraGroupTriggerNone};
    std::atomic<uint32_t> mWindowUs;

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
