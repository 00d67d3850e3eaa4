#pragma once

#include <LxSdk/LxGenParameterArray.h>
#include <LxSdk/LxResult.h>
#include <LxSdk/LxSdkExport.h>
#include <LxSdk/LxString.h>

#include <cstdint>

// A camera. Device backends (the virtual camera, real transports) derive from
// it. The device owns its parameter array. Any thread; the backend serialises.
class LXSDK_EXPORT LxDevice
{
public:
    LxDevice();
    virtual ~LxDevice();
    LxDevice(const LxDevice&) = delete;
    LxDevice& operator=(const LxDevice&) = delete;

    // aConnectionID names the device within its backend.
    virtual LxResult Connect(const LxString& aConnectionID) = 0;
    virtual LxResult Disconnect() = 0;
    virtual bool IsConnected() const = 0;

    // The device's features (GenICam parameters). Never null.
    virtual LxGenParameterArray* GetParameters() = 0;

    // Enables / disables the stream channel aChannel: locks / unlocks the
    // transport-layer parameters ("TLParamsLocked" 1 / 0), so that Width,
    // Height, PixelFormat and PayloadSize cannot change while streaming.
    virtual LxResult StreamEnable(uint32_t aChannel = 0) = 0;
    virtual LxResult StreamDisable(uint32_t aChannel = 0) = 0;

    // Bytes one payload of the current configuration needs ("PayloadSize").
    virtual LxResult GetPayloadSize(uint32_t& aSize);
};
