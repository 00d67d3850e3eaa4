#pragma once

#include <LxSdk/LxGenParameterArray.h>
#include <LxSdk/LxResult.h>
#include <LxSdk/LxSdkExport.h>
#include <LxSdk/LxStream.h>
#include <LxSdk/LxString.h>

#include <cstdint>
#include <memory>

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

    // A new, closed stream object of the kind this device serves, to open on
    // it. The default answers null: a device without streams of its own.
    virtual std::unique_ptr<LxStream> CreateStream() const;

    // Enables / disables the stream channel aChannel: locks / unlocks the
    // transport-layer parameters ("TLParamsLocked" 1 / 0), so that Width,
    // Height, PixelFormat and PayloadSize cannot change while streaming.
    // The defaults serve a device with one channel: NOT_CONNECTED while not
    // connected, INVALID_PARAMETER for a channel other than 0, NOT_SUPPORTED
    // when the device has no integer or boolean "TLParamsLocked"; otherwise
    // they store 1 / 0 in it (also when it is read-only to the application),
    // which notifies its sinks and the parameters that depend on it.
    virtual LxResult StreamEnable(uint32_t aChannel = 0);
    virtual LxResult StreamDisable(uint32_t aChannel = 0);

    // Bytes one payload of the current configuration needs. The default reads
    // the integer "PayloadSize": NOT_FOUND without one, INVALID_DATA for a
    // value below 0 or above 0xFFFFFFFF, else that read's result.
    virtual LxResult GetPayloadSize(uint32_t& aSize);
};
