/*
 * Presents the virtual camera as an SDK device by forwarding to one DeviceCore, made in the
 * constructor and kept as long as the device. The core holds the state and does the locking.
 * CreateStream reads the core's stream kind and builds the matching stream class.
 */
#include <LxVirtualCamera/LxVirtualDevice.h>

#include <LxVirtualCamera/LxVirtualStream.h>

#include "DeviceCore.h"

LxVirtualDevice::LxVirtualDevice() : mCore(std::make_unique<LxVirtualCameraLib::DeviceCore>()) {}

LxVirtualDevice::~LxVirtualDevice() = default;

// The connection string is ignored, so any string connects to this object's own camera.
LxResult LxVirtualDevice::Connect(const LxString&)
{
    return mCore->Connect();
}

LxResult LxVirtualDevice::Disconnect()
{
    return mCore->Disconnect();
}

bool LxVirtualDevice::IsConnected() const
{
    return mCore->IsConnected();
}

LxGenParameterArray* LxVirtualDevice::GetParameters()
{
    return &mCore->GetParameters();
}

LxStreamKind LxVirtualDevice::GetStreamKind() const
{
    return mCore->GetStreamKind();
}

std::unique_ptr<LxStream> LxVirtualDevice::CreateStream() const
{
    switch (mCore->GetStreamKind())
    {
    case LxStreamKindU3V:
        return std::make_unique<LxVirtualStreamU3V>();
    case LxStreamKindRTP:
        return std::make_unique<LxVirtualStreamRTP>();
    case LxStreamKindGEV:
    // A kind without its own case also gets a GEV stream.
    default:
        return std::make_unique<LxVirtualStreamGEV>();
    }
}

LxResult LxVirtualDevice::SetNextBlockID(uint64_t aBlockID)
{
    return mCore->SetNextBlockID(aBlockID);
}

LxVirtualCameraLib::DeviceCore& LxVirtualDevice::GetCore() const
{
    return *mCore;
}
