/*
 * Forwards the public device interface to DeviceCore, which does the locking and holds the
 * connection's state. Decided here are only the stream class that fits the camera's transport and
 * the restriction to stream channel 0. Enabling and disabling the stream lock and unlock the
 * transport-layer parameters.
 */
#include <LxAravis/LxAravisDevice.h>

#include <LxAravis/LxAravisStream.h>

#include "Device/DeviceCore.h"

LxAravisDevice::LxAravisDevice() : mCore(std::make_unique<LxAravisLib::DeviceCore>()) {}

// Defined here, where DeviceCore is a complete type, as unique_ptr needs to delete it.
LxAravisDevice::~LxAravisDevice() = default;

LxResult LxAravisDevice::Connect(const LxString& aConnectionID)
{
    return mCore->Connect(aConnectionID.GetString());
}

LxResult LxAravisDevice::Disconnect()
{
    return mCore->Disconnect();
}

bool LxAravisDevice::IsConnected() const
{
    return mCore->IsConnected();
}

LxGenParameterArray* LxAravisDevice::GetParameters()
{
    // The core has an array in every state, so this pointer is not null even before the first
    // Connect.
    return &mCore->GetParameters();
}

std::unique_ptr<LxStream> LxAravisDevice::CreateStream() const
{
    // The stream is returned unopened; the caller still has to open it on this device.
    if (!mCore->IsConnected())
    {
        return nullptr;
    }
    if (mCore->GetStreamKind() == LxStreamKindU3V)
    {
        return std::make_unique<LxAravisStreamU3V>();
    }
    return std::make_unique<LxAravisStreamGEV>();
}

LxResult LxAravisDevice::StreamEnable(uint32_t aChannel)
{
    if (aChannel != 0)
    {
        return LxResult(LxResult::INVALID_PARAMETER, "The camera is used through stream channel 0.");
    }
    return mCore->SetTransportLocked(true);
}

LxResult LxAravisDevice::StreamDisable(uint32_t aChannel)
{
    if (aChannel != 0)
    {
        return LxResult(LxResult::INVALID_PARAMETER, "The camera is used through stream channel 0.");
    }
    return mCore->SetTransportLocked(false);
}

LxDeviceInfo LxAravisDevice::GetInfo() const
{
    return mCore->GetInfo();
}

bool LxAravisDevice::IsReadOnly() const
{
    return mCore->IsReadOnly();
}

bool LxAravisDevice::IsControlLost() const
{
    return mCore->IsControlLost();
}

LxAravisLib::DeviceCore& LxAravisDevice::GetCore() const
{
    return *mCore;
}
