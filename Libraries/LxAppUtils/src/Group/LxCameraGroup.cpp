/*
 * Forwards the public camera group calls unchanged to a CameraGroup that each LxCameraGroup
 * creates and deletes, and gives the event sink its default handlers. Nothing is checked or locked
 * here: argument checks, locking and state belong to the CameraGroup, and its results come back as
 * they are.
 */
#include <LxAppUtils/LxCameraGroup.h>

#include "Group/CameraGroup.h"

LxCameraGroupEventSink::~LxCameraGroupEventSink() = default;

// Empty defaults let a sink override just the events it needs. An override runs with the sink lock
// held, so a slow one holds up the telling of other sinks.
void LxCameraGroupEventSink::OnSetClosed(const LxCameraGroupSet&) {}

void LxCameraGroupEventSink::OnCameraEnded(uint32_t, const LxString&) {}

LxResult LxCameraGroupEventSink::OnCameraReopened(uint32_t, const LxString&, uint64_t)
{
    return LxResult();
}

LxResult LxCameraGroup::SetFrameTimeout(uint32_t aMilliseconds)
{
    return mThis->SetFrameTimeout(aMilliseconds);
}

// Reads an atomic, so it does not wait for a Start, Stop or reopening in progress.
uint32_t LxCameraGroup::GetFrameTimeout() const
{
    return mThis->GetFrameTimeout();
}

LxResult LxCameraGroup::SetReconnectID(uint32_t aCamera, const LxString& aConnectionID)
{
    return mThis->SetReconnectID(aCamera, aConnectionID);
}

LxString LxCameraGroup::GetReconnectID(uint32_t aCamera) const
{
    return mThis->GetReconnectID(aCamera);
}

LxCameraGroupEnd LxCameraGroup::GetCameraEnd(uint32_t aCamera, LxString* aReason) const
{
    return mThis->GetCameraEnd(aCamera, aReason);
}

uint32_t LxCameraGroup::GetCameraReconnects(uint32_t aCamera) const
{
    return mThis->GetCameraReconnects(aCamera);
}

bool LxCameraGroup::IsCameraReopening(uint32_t aCamera) const
{
    return mThis->IsCameraReopening(aCamera);
}

LxNoFramesCause LxCameraGroup::DiagnoseNoFrames(uint32_t aCamera, LxString* aReason) const
{
    return mThis->DiagnoseNoFrames(aCamera, aReason);
}

LxCameraGroup::LxCameraGroup() : mThis(new LxAppUtilsLib::CameraGroup()) {}

// Deleting the CameraGroup also destroys its watch thread member, which must have been joined by
// then: destroying a joinable std::thread terminates the process.
LxCameraGroup::~LxCameraGroup()
{
    delete mThis;
    mThis = nullptr;
}

// Cameras are only ever appended, and only while the group is stopped, so an index stays good for
// the group's lifetime.
LxResult LxCameraGroup::AddCamera(const LxString& aName, LxDevice* aDevice, LxStream* aStream,
                                  LxDisplayThread* aDisplay, uint32_t* aIndex)
{
    return mThis->AddCamera(aName, aDevice, aStream, aDisplay, aIndex);
}

uint32_t LxCameraGroup::GetCameraCount() const
{
    return mThis->GetCameraCount();
}

LxString LxCameraGroup::GetCameraName(uint32_t aCamera) const
{
    return mThis->GetCameraName(aCamera);
}

LxPipeline* LxCameraGroup::GetPipeline(uint32_t aCamera) const
{
    return mThis->GetPipeline(aCamera);
}

LxDisplayThread* LxCameraGroup::GetDisplayThread(uint32_t aCamera) const
{
    return mThis->GetDisplayThread(aCamera);
}

LxAcquisitionStateManager* LxCameraGroup::GetStateManager(uint32_t aCamera) const
{
    return mThis->GetStateManager(aCamera);
}

LxResult LxCameraGroup::SetTrigger(LxCameraGroupTrigger aTrigger)
{
    return mThis->SetTrigger(aTrigger);
}

LxCameraGroupTrigger LxCameraGroup::GetTrigger() const
{
    return mThis->GetTrigger();
}

LxResult LxCameraGroup::SetMatchWindow(uint32_t aMicroseconds)
{
    return mThis->SetMatchWindow(aMicroseconds);
}

uint32_t LxCameraGroup::GetMatchWindow() const
{
    return mThis->GetMatchWindow();
}

LxResult LxCameraGroup::Start()
{
    return mThis->Start();
}

// Can block for as long as the transport's time-outs when the watch thread is in the middle of
// reopening a camera.
LxResult LxCameraGroup::Stop()
{
    return mThis->Stop();
}

bool LxCameraGroup::IsStarted() const
{
    return mThis->IsStarted();
}

// Does not take the control lock, so a camera being reopened does not delay a trigger; concurrent
// callers take turns.
LxResult LxCameraGroup::Trigger()
{
    return mThis->Trigger();
}

bool LxCameraGroup::IsCameraStreaming(uint32_t aCamera) const
{
    return mThis->IsCameraStreaming(aCamera);
}

bool LxCameraGroup::HasCameraEnded(uint32_t aCamera) const
{
    return mThis->HasCameraEnded(aCamera);
}

LxCameraGroupStatistics LxCameraGroup::GetStatistics() const
{
    return mThis->GetStatistics();
}

LxResult LxCameraGroup::RegisterEventSink(LxCameraGroupEventSink* aEventSink)
{
    return mThis->RegisterEventSink(aEventSink);
}

// The group holds plain pointers, so a sink must be unregistered before it is destroyed. The sink
// lock is re-entrant, so a handler can make this call on its own thread.
LxResult LxCameraGroup::UnregisterEventSink(LxCameraGroupEventSink* aEventSink)
{
    return mThis->UnregisterEventSink(aEventSink);
}
