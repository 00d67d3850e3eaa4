#include "Group/CameraGroup.h"

#include <LxAppUtils/LxAcquisitionStateManager.h>
#include <LxAppUtils/LxCameraRecovery.h>
#include <LxAppUtils/LxDisplayThread.h>
#include <LxSdk/LxBuffer.h>
#include <LxSdk/LxDevice.h>
#include <LxSdk/LxGenParameterArray.h>
#include <LxSdk/LxPipeline.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#if defined(__linux__)
#include <pthread.h>
#endif

namespace LxAppUtilsLib
{

namespace
{

constexpr uint32_t kDefaultWindowUs = 100000;
// How often the watch thread looks at the devices and the open sets.
constexpr std::chrono::milliseconds kWatchPeriod(20);
// How long Trigger waits for the cameras' commands to be executed.
constexpr std::chrono::milliseconds kTriggerWait(500);
// Trigger commands in a row a camera leaves unanswered (each after its
// transport's own retries) before the group takes it for gone.
constexpr uint32_t kSilentAfterTimeouts = 2;
// How often an ended camera with a reconnect ID is tried again.
constexpr uint64_t kReopenPeriodUs = 500000;
constexpr const char* kLostReason = "the camera stopped answering";

uint64_t NowUs()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

LxResult Named(const std::string& aName, const LxResult& aResult)
{
    std::string lText = "camera " + aName + ": ";
    lText += aResult.HasDescription() ? aResult.GetDescription().GetString() : aResult.GetCodeString().GetString();
    return LxResult(aResult.GetCode(), LxString(lText));
}

// "no frame for 5 s", "no frame for 2.5 s".
std::string NoFrameFor(uint32_t aMilliseconds)
{
    char lText[64];
    std::snprintf(lText, sizeof(lText), aMilliseconds % 1000 == 0 ? "no frame for %.0f s" : "no frame for %.1f s",
                  aMilliseconds / 1000.0);
    return lText;
}

} // namespace

struct CameraGroup::Camera : public LxStreamEventSink
{
    Camera(CameraGroup& aGroup, uint32_t aIndex, std::string aName, LxDevice* aDevice, LxStream* aStream,
           LxDisplayThread* aDisplay)
        : mGroup(aGroup), mIndex(aIndex), mName(std::move(aName)), mDevice(aDevice), mStream(aStream),
          mOwnDisplay(aDisplay == nullptr ? std::make_unique<LxDisplayThread>() : nullptr),
          mDisplay(aDisplay != nullptr ? aDisplay : mOwnDisplay.get()), mPipeline(aStream),
          mManager(aDevice, aStream, 0)
    {
    }
    // Stream's thread.
    void OnBufferRetrieved(LxBuffer* aBuffer) override { mGroup.OnFrame(mIndex, aBuffer); }

    CameraGroup& mGroup;
    const uint32_t mIndex;
    const std::string mName;
    LxDevice* const mDevice;
    LxStream* const mStream;
    const std::unique_ptr<LxDisplayThread> mOwnDisplay;
    LxDisplayThread* const mDisplay;
    LxPipeline mPipeline;
    LxAcquisitionStateManager mManager;

    // What runs, under the control lock.
    std::unique_ptr<LxGenStateStack> mTriggerState;
    bool mPipelineStarted = false;
    bool mSinkRegistered = false;
    bool mDisplayStarted = false;
    bool mAcquiring = false;
    // Read without the control lock (Trigger, the stream sink, the getters).
    std::atomic<bool> mStreaming{false};
    std::atomic<LxCameraGroupEnd> mEnd{LxCameraGroupEndNone};
    std::atomic<uint32_t> mReconnects{0};
    // The last frame's reception time (group clock), or when the camera
    // began to stream; and when the first trigger went out that no frame has
    // answered yet (0: none).
    std::atomic<uint64_t> mLastFrameUs{0};
    std::atomic<uint64_t> mUnansweredSinceUs{0};
    // Under the group's mCamerasMutex.
    std::string mEndReason;
    std::string mReconnectID;
    // Whether the ended camera is to be opened again (written under the
    // control lock), and when next (under the control lock).
    std::atomic<bool> mReopen{false};
    uint64_t mNextReopenUs = 0;

    // The camera's trigger thread, which executes "TriggerSoftware" for the
    // trigger posted to it, so that a camera slow to answer (or gone, until
    // the watch thread finds it so) holds up no other. At most one trigger is
    // on its way at a time: a camera still busy with the last one is left
    // out of the next. mTriggerMutex guards the fields below it.
    std::thread mTriggerThread;
    std::mutex mTriggerMutex;
    std::condition_variable mTriggerWake;
    bool mTriggerPosted = false; // posted, or being executed
    bool mTriggerStop = false;
    LxResult mTriggerFailure; // the first refusal since Trigger last asked
    uint32_t mTriggerTimeouts = 0; // commands in a row that went unanswered

    // Whether the camera has left its last commands unanswered: a camera
    // whose control channel is gone, even before its device says so.
    bool IsSilent()
    {
        std::lock_guard<std::mutex> lLock(mTriggerMutex);
        return mTriggerTimeouts >= kSilentAfterTimeouts;
    }

    void StartTriggers()
    {
        {
            std::lock_guard<std::mutex> lLock(mTriggerMutex);
            mTriggerPosted = false;
            mTriggerStop = false;
            mTriggerFailure = LxResult();
            mTriggerTimeouts = 0;
        }
        mTriggerThread = std::thread([this] { RunTriggers(); });
    }

    // Waits for the command under way, if any.
    void StopTriggers()
    {
        if (!mTriggerThread.joinable())
        {
            return;
        }
        {
            std::lock_guard<std::mutex> lLock(mTriggerMutex);
            mTriggerStop = true;
        }
        mTriggerWake.notify_all();
        mTriggerThread.join();
    }

    // Posts a trigger unless the last one is still on its way (false).
    // aFailure receives the refusal the thread met since the last call.
    bool PostTrigger(LxResult& aFailure)
    {
        std::lock_guard<std::mutex> lLock(mTriggerMutex);
        aFailure = mTriggerFailure;
        mTriggerFailure = LxResult();
        if (mTriggerPosted)
        {
            return false;
        }
        uint64_t lNone = 0;
        (void)mUnansweredSinceUs.compare_exchange_strong(lNone, NowUs()); // kept when one waits already
        mTriggerPosted = true;
        mTriggerWake.notify_all();
        return true;
    }

    // Waits until the posted trigger has been executed, at most until aDeadline.
    void WaitForTrigger(std::chrono::steady_clock::time_point aDeadline)
    {
        std::unique_lock<std::mutex> lLock(mTriggerMutex);
        mTriggerWake.wait_until(lLock, aDeadline, [this] { return !mTriggerPosted; });
    }

    void RunTriggers()
    {
#if defined(__linux__)
        pthread_setname_np(pthread_self(), "Group Trigger");
#endif
        std::unique_lock<std::mutex> lLock(mTriggerMutex);
        for (;;)
        {
            mTriggerWake.wait(lLock, [this] { return mTriggerStop || mTriggerPosted; });
            if (mTriggerStop)
            {
                return;
            }
            lLock.unlock();
            const LxResult lResult = mDevice->GetParameters()->ExecuteCommand("TriggerSoftware");
            lLock.lock();
            if (!lResult.IsOK() && mTriggerFailure.IsOK())
            {
                mTriggerFailure = lResult;
            }
            mTriggerTimeouts = lResult.GetCode() == LxResult::TIMEOUT ? mTriggerTimeouts + 1 : 0;
            mTriggerPosted = false;
            mTriggerWake.notify_all();
        }
    }
};

CameraGroup::CameraGroup() : mWindowUs(kDefaultWindowUs) {}

CameraGroup::~CameraGroup()
{
    // Best effort on the way out: nobody is left to hear a failure.
    (void)Stop();
}

std::vector<CameraGroup::Camera*> CameraGroup::Cameras() const
{
    std::lock_guard<std::mutex> lLock(mCamerasMutex);
    std::vector<Camera*> lCameras;
    for (const std::unique_ptr<Camera>& lCamera : mCameras)
    {
        lCameras.push_back(lCamera.get());
    }
    return lCameras;
}

CameraGroup::Camera* CameraGroup::Find(uint32_t aCamera) const
{
    std::lock_guard<std::mutex> lLock(mCamerasMutex);
    return aCamera < mCameras.size() ? mCameras[aCamera].get() : nullptr;
}

LxResult CameraGroup::AddCamera(const LxString& aName, LxDevice* aDevice, LxStream* aStream,
                                LxDisplayThread* aDisplay, uint32_t* aIndex)
{
    if (aDevice == nullptr || aStream == nullptr)
    {
        return LxResult(LxResult::INVALID_PARAMETER, "A camera needs a device and a stream");
    }
    if (aName.GetString().empty())
    {
        return LxResult(LxResult::INVALID_PARAMETER, "A camera needs a name");
    }
    if (!aStream->IsOpen() || (aStream->GetDevice() != nullptr && aStream->GetDevice() != aDevice))
    {
        return LxResult(LxResult::INVALID_PARAMETER, "The stream is not open on the device");
    }
    std::lock_guard<std::mutex> lControl(mControlMutex);
    if (mStarted.load())
    {
        return LxResult(LxResult::STATE_ERROR, "Cameras are added while the group is stopped");
    }
    std::lock_guard<std::mutex> lLock(mCamerasMutex);
    for (const std::unique_ptr<Camera>& lCamera : mCameras)
    {
        if (lCamera->mName == aName.GetString())
        {
            return LxResult(LxResult::INVALID_PARAMETER, "Another camera of the group has that name");
        }
        if (lCamera->mDevice == aDevice || lCamera->mStream == aStream ||
            (aDisplay != nullptr && lCamera->mDisplay == aDisplay))
        {
            return LxResult(LxResult::INVALID_PARAMETER,
                            "Another camera of the group has that device, stream or display thread");
        }
    }
    const uint32_t lIndex = static_cast<uint32_t>(mCameras.size());
    mCameras.push_back(std::make_unique<Camera>(*this, lIndex, aName.GetString(), aDevice, aStream, aDisplay));
    if (aIndex != nullptr)
    {
        *aIndex = lIndex;
    }
    return LxResult();
}

uint32_t CameraGroup::GetCameraCount() const
{
    std::lock_guard<std::mutex> lLock(mCamerasMutex);
    return static_cast<uint32_t>(mCameras.size());
}

LxString CameraGroup::GetCameraName(uint32_t aCamera) const
{
    const Camera* lCamera = Find(aCamera);
    return lCamera != nullptr ? LxString(lCamera->mName) : LxString();
}

LxPipeline* CameraGroup::GetPipeline(uint32_t aCamera) const
{
    Camera* lCamera = Find(aCamera);
    return lCamera != nullptr ? &lCamera->mPipeline : nullptr;
}

LxDisplayThread* CameraGroup::GetDisplayThread(uint32_t aCamera) const
{
    const Camera* lCamera = Find(aCamera);
    return lCamera != nullptr ? lCamera->mDisplay : nullptr;
}

LxAcquisitionStateManager* CameraGroup::GetStateManager(uint32_t aCamera) const
{
    Camera* lCamera = Find(aCamera);
    return lCamera != nullptr ? &lCamera->mManager : nullptr;
}

LxResult CameraGroup::SetTrigger(LxCameraGroupTrigger aTrigger)
{
    if (aTrigger != LxCameraGroupTriggerNone && aTrigger != LxCameraGroupTriggerSoftware)
    {
        return LxResult(LxResult::INVALID_PARAMETER, "No such trigger");
    }
    std::lock_guard<std::mutex> lControl(mControlMutex);
    if (mStarted.load())
    {
        return LxResult(LxResult::STATE_ERROR, "The trigger is chosen while the group is stopped");
    }
    mTrigger.store(aTrigger);
    return LxResult();
}

LxResult CameraGroup::SetMatchWindow(uint32_t aMicroseconds)
{
    if (aMicroseconds == 0)
    {
        return LxResult(LxResult::INVALID_PARAMETER, "The match window must be longer than 0");
    }
    std::lock_guard<std::mutex> lControl(mControlMutex);
    if (mStarted.load())
    {
        return LxResult(LxResult::STATE_ERROR, "The match window is set while the group is stopped");
    }
    mWindowUs.store(aMicroseconds);
    return LxResult();
}

LxResult CameraGroup::SetFrameTimeout(uint32_t aMilliseconds)
{
    std::lock_guard<std::mutex> lControl(mControlMutex);
    if (mStarted.load())
    {
        return LxResult(LxResult::STATE_ERROR, "The frame timeout is set while the group is stopped");
    }
    mFrameTimeoutMs.store(aMilliseconds);
    return LxResult();
}

LxResult CameraGroup::SetReconnectID(uint32_t aCamera, const LxString& aConnectionID)
{
    std::lock_guard<std::mutex> lControl(mControlMutex);
    if (mStarted.load())
    {
        return LxResult(LxResult::STATE_ERROR, "The reconnect ID is set while the group is stopped");
    }
    std::lock_guard<std::mutex> lLock(mCamerasMutex);
    if (aCamera >= mCameras.size())
    {
        return LxResult(LxResult::INVALID_PARAMETER, "The group has no camera of that index");
    }
    mCameras[aCamera]->mReconnectID = aConnectionID.GetString();
    return LxResult();
}

LxString CameraGroup::GetReconnectID(uint32_t aCamera) const
{
    std::lock_guard<std::mutex> lLock(mCamerasMutex);
    return aCamera < mCameras.size() ? LxString(mCameras[aCamera]->mReconnectID) : LxString();
}

LxResult CameraGroup::SetUpTrigger(Camera& aCamera)
{
    LxGenParameterArray* lParameters = aCamera.mDevice->GetParameters();
    aCamera.mTriggerState = std::make_unique<LxGenStateStack>(lParameters);
    LxResult lResult;
    if (lParameters->GetEnum("TriggerSelector") != nullptr)
    {
        lResult = aCamera.mTriggerState->SetEnumValue("TriggerSelector", "FrameStart");
    }
    if (lResult.IsOK())
    {
        lResult = aCamera.mTriggerState->SetEnumValue("TriggerMode", "On");
    }
    if (lResult.IsOK())
    {
        lResult = aCamera.mTriggerState->SetEnumValue("TriggerSource", "Software");
    }
    return lResult;
}

LxResult CameraGroup::StartPipeline(Camera& aCamera)
{
    const LxResult lResult = aCamera.mPipeline.Start();
    aCamera.mPipelineStarted = lResult.IsOK();
    return lResult;
}

LxResult CameraGroup::StartDisplay(Camera& aCamera)
{
    LxResult lResult = aCamera.mStream->RegisterEventSink(&aCamera);
    aCamera.mSinkRegistered = lResult.IsOK();
    if (aCamera.mSinkRegistered)
    {
        lResult = aCamera.mDisplay->Start(&aCamera.mPipeline, aCamera.mDevice->GetParameters());
        aCamera.mDisplayStarted = lResult.IsOK();
    }
    return lResult;
}

LxResult CameraGroup::StartAcquisition(Camera& aCamera)
{
    if (mTrigger.load() == LxCameraGroupTriggerSoftware)
    {
        aCamera.StartTriggers();
    }
    aCamera.mLastFrameUs.store(NowUs());
    aCamera.mUnansweredSinceUs.store(0);
    aCamera.mStreaming.store(true);
    aCamera.mAcquiring = true;
    return aCamera.mManager.Start();
}

LxResult CameraGroup::Start()
{
    std::lock_guard<std::mutex> lControl(mControlMutex);
    if (mStarted.load())
    {
        return LxResult(LxResult::STATE_ERROR, "The group is started already");
    }
    const std::vector<Camera*> lCameras = Cameras();
    if (lCameras.empty())
    {
        return LxResult(LxResult::INVALID_PARAMETER, "The group has no camera");
    }
    const bool lTriggered = mTrigger.load() == LxCameraGroupTriggerSoftware;
    {
        std::lock_guard<std::mutex> lMatch(mMatchMutex);
        mMatcher = std::make_unique<SetMatcher>(static_cast<uint32_t>(lCameras.size()), lTriggered,
                                                mWindowUs.load());
    }

    // Every camera one step at a time, so that all are ready before any acquires.
    LxResult lFailure;
    Camera* lFailed = nullptr;
    auto lStep = [&lFailure, &lFailed](Camera& aCamera, const LxResult& aResult)
    {
        if (!aResult.IsOK() && lFailed == nullptr)
        {
            lFailure = aResult;
            lFailed = &aCamera;
        }
        return aResult.IsOK();
    };
    for (Camera* lCamera : lCameras)
    {
        lCamera->mEnd.store(LxCameraGroupEndNone);
        lCamera->mReconnects.store(0);
        lCamera->mReopen.store(false);
        {
            std::lock_guard<std::mutex> lLock(mCamerasMutex);
            lCamera->mEndReason.clear();
        }
        if (lTriggered && !lStep(*lCamera, SetUpTrigger(*lCamera)))
        {
            break;
        }
    }
    for (size_t lIndex = 0; lFailed == nullptr && lIndex < lCameras.size(); ++lIndex)
    {
        lStep(*lCameras[lIndex], StartPipeline(*lCameras[lIndex]));
    }
    for (size_t lIndex = 0; lFailed == nullptr && lIndex < lCameras.size(); ++lIndex)
    {
        lStep(*lCameras[lIndex], StartDisplay(*lCameras[lIndex]));
    }
    for (size_t lIndex = 0; lFailed == nullptr && lIndex < lCameras.size(); ++lIndex)
    {
        lStep(*lCameras[lIndex], StartAcquisition(*lCameras[lIndex]));
    }
    if (lFailed != nullptr)
    {
        LxResult lIgnored;
        for (Camera* lCamera : lCameras)
        {
            StopCamera(*lCamera, lIgnored);
        }
        return Named(lFailed->mName, lFailure);
    }

    mStarted.store(true);
    {
        std::lock_guard<std::mutex> lLock(mWatchMutex);
        mWatchStop = false;
    }
    mWatch = std::thread([this] { Watch(); });
    return LxResult();
}

void CameraGroup::StopAcquisition(Camera& aCamera, LxResult& aFirstFailure)
{
    aCamera.mStreaming.store(false);
    aCamera.StopTriggers();
    if (aCamera.mAcquiring)
    {
        aCamera.mAcquiring = false;
        const LxResult lResult = aCamera.mManager.Stop();
        if (!lResult.IsOK() && aFirstFailure.IsOK())
        {
            aFirstFailure = Named(aCamera.mName, lResult);
        }
    }
}

void CameraGroup::StopCamera(Camera& aCamera, LxResult& aFirstFailure)
{
    StopAcquisition(aCamera, aFirstFailure);
    // As for a single camera: the display thread is asked to end, and
    // stopping the pipeline wakes its wait for a buffer and brings every
    // buffer home. Failures here have no one to hear them: the thread ends
    // with the pipeline in any case.
    if (aCamera.mDisplayStarted)
    {
        (void)aCamera.mDisplay->Stop(false);
    }
    if (aCamera.mPipelineStarted)
    {
        (void)aCamera.mPipeline.Stop();
        aCamera.mPipelineStarted = false;
    }
    if (aCamera.mDisplayStarted)
    {
        (void)aCamera.mDisplay->WaitComplete();
        aCamera.mDisplayStarted = false;
    }
    if (aCamera.mSinkRegistered)
    {
        // Registered by Start, so it is there to unregister.
        (void)aCamera.mStream->UnregisterEventSink(&aCamera);
        aCamera.mSinkRegistered = false;
    }
    // Puts back the trigger settings the camera had before Start.
    aCamera.mTriggerState.reset();
}

LxResult CameraGroup::Stop()
{
    std::thread lWatch;
    {
        std::lock_guard<std::mutex> lControl(mControlMutex);
        if (!mStarted.load())
        {
            return LxResult();
        }
        lWatch = std::move(mWatch);
    }
    {
        std::lock_guard<std::mutex> lLock(mWatchMutex);
        mWatchStop = true;
    }
    mWatchWake.notify_all();
    if (lWatch.joinable())
    {
        lWatch.join();
    }

    LxResult lFailure;
    {
        std::lock_guard<std::mutex> lControl(mControlMutex);
        if (!mStarted.load())
        {
            return LxResult(); // another thread's Stop came first
        }
        const std::vector<Camera*> lCameras = Cameras();
        // Every camera stops sending first, then each stops the rest.
        for (Camera* lCamera : lCameras)
        {
            StopAcquisition(*lCamera, lFailure);
        }
        for (Camera* lCamera : lCameras)
        {
            StopCamera(*lCamera, lFailure);
        }
        mStarted.store(false);
    }
    std::vector<LxCameraGroupSet> lClosed;
    {
        std::lock_guard<std::mutex> lMatch(mMatchMutex);
        if (mMatcher)
        {
            mMatcher->Flush(lClosed);
        }
    }
    Tell(lClosed);
    return lFailure;
}

LxResult CameraGroup::Trigger()
{
    if (mTrigger.load() != LxCameraGroupTriggerSoftware)
    {
        return LxResult(LxResult::STATE_ERROR, "The group is not triggered by software");
    }
    if (!mStarted.load())
    {
        return LxResult(LxResult::STATE_ERROR, "The group is not started");
    }
    std::lock_guard<std::mutex> lTrigger(mTriggerMutex);
    std::vector<Camera*> lCameras = Cameras();
    lCameras.erase(std::remove_if(lCameras.begin(), lCameras.end(),
                                  [](const Camera* aCamera) { return !aCamera->mStreaming.load(); }),
                   lCameras.end());
    // The set opens before the first command goes out, so that no frame of
    // this trigger can come before it.
    std::vector<LxCameraGroupSet> lClosed;
    {
        std::lock_guard<std::mutex> lMatch(mMatchMutex);
        if (mMatcher)
        {
            mMatcher->OnTrigger(NowUs(), lClosed);
        }
    }
    LxResult lFailure;
    std::vector<Camera*> lPosted;
    for (Camera* lCamera : lCameras)
    {
        LxResult lResult;
        if (lCamera->PostTrigger(lResult))
        {
            lPosted.push_back(lCamera);
        }
        if (!lResult.IsOK() && lFailure.IsOK())
        {
            lFailure = Named(lCamera->mName, lResult);
        }
    }
    // The call returns once the commands are out, so that triggers follow
    // each other as the caller spaces them; a camera that takes longer is
    // left to its thread.
    const auto lDeadline = std::chrono::steady_clock::now() + kTriggerWait;
    for (Camera* lCamera : lPosted)
    {
        lCamera->WaitForTrigger(lDeadline);
    }
    Tell(lClosed);
    return lFailure;
}

void CameraGroup::OnFrame(uint32_t aCamera, LxBuffer* aBuffer)
{
    const uint64_t lNowUs = NowUs();
    if (aBuffer == nullptr || aBuffer->GetOperationResult().GetCode() == LxResult::ABORTED)
    {
        return; // a buffer a stop took back, no frame of the camera's
    }
    Camera* lCamera = Find(aCamera);
    if (lCamera == nullptr || !lCamera->mStreaming.load())
    {
        return;
    }
    lCamera->mLastFrameUs.store(lNowUs);
    lCamera->mUnansweredSinceUs.store(0);
    LxCameraGroupFrame lFrame;
    lFrame.mComplete = aBuffer->GetOperationResult().IsOK();
    lFrame.mBlockID = aBuffer->GetBlockID();
    lFrame.mTimestamp = aBuffer->GetTimestamp();
    lFrame.mReceptionUs = lNowUs;
    std::vector<LxCameraGroupSet> lClosed;
    {
        std::lock_guard<std::mutex> lMatch(mMatchMutex);
        if (mMatcher)
        {
            mMatcher->OnFrame(aCamera, lFrame, aBuffer->IsExtendedID(), lClosed);
        }
    }
    Tell(lClosed);
}

bool CameraGroup::IsCameraStreaming(uint32_t aCamera) const
{
    const Camera* lCamera = Find(aCamera);
    return lCamera != nullptr && lCamera->mStreaming.load();
}

bool CameraGroup::HasCameraEnded(uint32_t aCamera) const
{
    const Camera* lCamera = Find(aCamera);
    return lCamera != nullptr && lCamera->mEnd.load() != LxCameraGroupEndNone;
}

LxCameraGroupEnd CameraGroup::GetCameraEnd(uint32_t aCamera, LxString* aReason) const
{
    std::lock_guard<std::mutex> lLock(mCamerasMutex);
    const Camera* lCamera = aCamera < mCameras.size() ? mCameras[aCamera].get() : nullptr;
    const LxCameraGroupEnd lEnd = lCamera != nullptr ? lCamera->mEnd.load() : LxCameraGroupEndNone;
    if (aReason != nullptr)
    {
        *aReason = LxString(lEnd != LxCameraGroupEndNone ? lCamera->mEndReason : std::string());
    }
    return lEnd;
}

uint32_t CameraGroup::GetCameraReconnects(uint32_t aCamera) const
{
    const Camera* lCamera = Find(aCamera);
    return lCamera != nullptr ? lCamera->mReconnects.load() : 0;
}

LxCameraGroupStatistics CameraGroup::GetStatistics() const
{
    std::lock_guard<std::mutex> lMatch(mMatchMutex);
    return mMatcher ? mMatcher->GetStatistics() : LxCameraGroupStatistics();
}

void CameraGroup::Watch()
{
#if defined(__linux__)
    pthread_setname_np(pthread_self(), "Camera Group");
#endif
    for (;;)
    {
        {
            std::unique_lock<std::mutex> lLock(mWatchMutex);
            if (mWatchWake.wait_for(lLock, kWatchPeriod, [this] { return mWatchStop; }))
            {
                return;
            }
        }
        // The devices are asked without the camera list's lock: a device
        // busy with a command to a camera that does not answer may keep the
        // caller waiting for as long as its time-outs.
        for (Camera* lCamera : Cameras())
        {
            if (lCamera->mStreaming.load())
            {
                Check(*lCamera, NowUs());
            }
            else if (lCamera->mEnd.load() != LxCameraGroupEndNone)
            {
                Reopen(*lCamera);
            }
        }
        std::vector<LxCameraGroupSet> lClosed;
        {
            std::lock_guard<std::mutex> lMatch(mMatchMutex);
            if (mMatcher)
            {
                mMatcher->Expire(NowUs(), lClosed);
            }
        }
        Tell(lClosed);
    }
}

bool CameraGroup::IsStopping()
{
    std::lock_guard<std::mutex> lLock(mWatchMutex);
    return mWatchStop;
}

LxNoFramesCause CameraGroup::Diagnose(Camera& aCamera, LxString* aReason) const
{
    const LxNoFramesCause lCause = LxDiagnoseNoFrames(*aCamera.mDevice, aCamera.mManager.GetState(), aReason);
    if (lCause == LxNoFramesTriggerMode && mTrigger.load() == LxCameraGroupTriggerSoftware && aReason != nullptr)
    {
        // The group put the camera in trigger mode itself.
        *aReason = LxString("the camera answers, but sends no frame for the software triggers");
    }
    return lCause;
}

LxNoFramesCause CameraGroup::DiagnoseNoFrames(uint32_t aCamera, LxString* aReason) const
{
    Camera* lCamera = Find(aCamera);
    if (lCamera == nullptr)
    {
        if (aReason != nullptr)
        {
            *aReason = LxString();
        }
        return LxNoFramesUnknown;
    }
    return Diagnose(*lCamera, aReason);
}

bool CameraGroup::IsCameraReopening(uint32_t aCamera) const
{
    const Camera* lCamera = Find(aCamera);
    return lCamera != nullptr && lCamera->mEnd.load() != LxCameraGroupEndNone && lCamera->mReopen.load();
}

void CameraGroup::Check(Camera& aCamera, uint64_t aNowUs)
{
    if (aCamera.IsSilent() || !aCamera.mDevice->IsConnected())
    {
        EndCamera(aCamera, LxCameraGroupEndLost, kLostReason, true);
        return;
    }
    const uint64_t lTimeoutUs = uint64_t{mFrameTimeoutMs.load()} * 1000;
    const bool lTriggered = mTrigger.load() == LxCameraGroupTriggerSoftware;
    // With triggers, the wait counts from the first one left unanswered.
    const uint64_t lSinceUs = lTriggered ? aCamera.mUnansweredSinceUs.load() : aCamera.mLastFrameUs.load();
    if (lTimeoutUs == 0 || lSinceUs == 0 || aNowUs < lSinceUs + lTimeoutUs)
    {
        return;
    }
    LxString lWhy;
    const LxNoFramesCause lCause = Diagnose(aCamera, &lWhy);
    if (lCause == LxNoFramesLinkDown)
    {
        EndCamera(aCamera, LxCameraGroupEndLost, kLostReason, true);
        return;
    }
    const std::string lReason = NoFrameFor(mFrameTimeoutMs.load()) + ": " + lWhy.GetString();
    // A camera that waits for triggers of its own would wait again once
    // reopened; one that answers but streams to nobody may have restarted.
    EndCamera(aCamera, LxCameraGroupEndNoFrames, lReason, lTriggered || lCause != LxNoFramesTriggerMode);
}

void CameraGroup::EndCamera(Camera& aCamera, LxCameraGroupEnd aEnd, const std::string& aReason, bool aReopen)
{
    std::lock_guard<std::mutex> lControl(mControlMutex);
    if (IsStopping())
    {
        return; // Stop is under way and stops it with the others
    }
    // The sets stop waiting for the camera, and the application hears of
    // it, before its acquisition is stopped, which may take the device's
    // time-outs.
    aCamera.mStreaming.store(false);
    {
        std::lock_guard<std::mutex> lLock(mCamerasMutex);
        aCamera.mEndReason = aReason;
        aCamera.mReopen.store(aReopen && !aCamera.mReconnectID.empty());
    }
    aCamera.mEnd.store(aEnd);
    aCamera.mNextReopenUs = NowUs() + kReopenPeriodUs;
    std::vector<LxCameraGroupSet> lClosed;
    {
        std::lock_guard<std::mutex> lMatch(mMatchMutex);
        if (mMatcher)
        {
            mMatcher->OnCameraEnded(aCamera.mIndex, lClosed);
        }
    }
    Tell(lClosed);
    {
        std::lock_guard<std::recursive_mutex> lSinks(mSinkMutex);
        for (LxCameraGroupEventSink* lSink : mSinks)
        {
            lSink->OnCameraEnded(aCamera.mIndex, LxString(aCamera.mName));
        }
    }
    // A device that is gone cannot stop its acquisition cleanly; the rest
    // still comes to a halt.
    LxResult lIgnored;
    StopCamera(aCamera, lIgnored);
}

void CameraGroup::Reopen(Camera& aCamera)
{
    std::lock_guard<std::mutex> lControl(mControlMutex);
    if (!aCamera.mReopen.load() || NowUs() < aCamera.mNextReopenUs || IsStopping())
    {
        return;
    }
    std::string lID;
    {
        std::lock_guard<std::mutex> lLock(mCamerasMutex);
        lID = aCamera.mReconnectID;
    }
    LxResult lResult = LxReopenCamera(*aCamera.mDevice, *aCamera.mStream, LxString(lID));
    if (lResult.IsOK())
    {
        // The stop at the loss reached no camera: the acquisition the lost
        // session left, if any, ends now, and the state manager starts afresh.
        (void)aCamera.mManager.Stop();
        const uint64_t lGapUs = NowUs() - aCamera.mLastFrameUs.load();
        std::lock_guard<std::recursive_mutex> lSinks(mSinkMutex);
        for (size_t lIndex = 0; lResult.IsOK() && lIndex < mSinks.size(); ++lIndex)
        {
            lResult = mSinks[lIndex]->OnCameraReopened(aCamera.mIndex, LxString(aCamera.mName), lGapUs);
        }
    }
    // As Start does it, for this camera alone; it rejoins the sets opened
    // from its acquisition on.
    if (lResult.IsOK() && mTrigger.load() == LxCameraGroupTriggerSoftware)
    {
        lResult = SetUpTrigger(aCamera);
    }
    if (lResult.IsOK())
    {
        lResult = StartPipeline(aCamera);
    }
    if (lResult.IsOK())
    {
        lResult = StartDisplay(aCamera);
    }
    const bool lRejoined = lResult.IsOK();
    if (lRejoined)
    {
        std::lock_guard<std::mutex> lMatch(mMatchMutex);
        mMatcher->OnCameraRejoined(aCamera.mIndex);
    }
    if (lResult.IsOK())
    {
        lResult = StartAcquisition(aCamera);
    }
    if (!lResult.IsOK())
    {
        // Not yet: everything of it stops again, and the next attempt
        // begins afresh.
        aCamera.mStreaming.store(false);
        std::vector<LxCameraGroupSet> lClosed;
        if (lRejoined)
        {
            std::lock_guard<std::mutex> lMatch(mMatchMutex);
            mMatcher->OnCameraEnded(aCamera.mIndex, lClosed);
        }
        Tell(lClosed);
        LxResult lIgnored;
        StopCamera(aCamera, lIgnored);
        aCamera.mNextReopenUs = NowUs() + kReopenPeriodUs;
        return;
    }
    aCamera.mReopen.store(false);
    {
        std::lock_guard<std::mutex> lLock(mCamerasMutex);
        aCamera.mEndReason.clear();
    }
    aCamera.mEnd.store(LxCameraGroupEndNone);
    ++aCamera.mReconnects;
}

void CameraGroup::Tell(const std::vector<LxCameraGroupSet>& aClosed)
{
    if (aClosed.empty())
    {
        return;
    }
    std::lock_guard<std::recursive_mutex> lSinks(mSinkMutex);
    for (const LxCameraGroupSet& lSet : aClosed)
    {
        for (LxCameraGroupEventSink* lSink : mSinks)
        {
            lSink->OnSetClosed(lSet);
        }
    }
}

LxResult CameraGroup::RegisterEventSink(LxCameraGroupEventSink* aEventSink)
{
    if (aEventSink == nullptr)
    {
        return LxResult(LxResult::INVALID_PARAMETER, "The sink is null");
    }
    std::lock_guard<std::recursive_mutex> lSinks(mSinkMutex);
    if (std::find(mSinks.begin(), mSinks.end(), aEventSink) != mSinks.end())
    {
        return LxResult(LxResult::GENERIC_ERROR, "The sink is registered already");
    }
    mSinks.push_back(aEventSink);
    return LxResult();
}

LxResult CameraGroup::UnregisterEventSink(LxCameraGroupEventSink* aEventSink)
{
    if (aEventSink == nullptr)
    {
        return LxResult(LxResult::INVALID_PARAMETER, "The sink is null");
    }
    std::lock_guard<std::recursive_mutex> lSinks(mSinkMutex);
    const auto lIt = std::find(mSinks.begin(), mSinks.end(), aEventSink);
    if (lIt == mSinks.end())
    {
        return LxResult(LxResult::NOT_FOUND, "The sink is not registered");
    }
    mSinks.erase(lIt);
    return LxResult();
}

} // namespace LxAppUtilsLib
