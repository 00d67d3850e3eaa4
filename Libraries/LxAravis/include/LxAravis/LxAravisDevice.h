#pragma once

#include <LxAravis/LxAravisExport.h>
#include <LxSdk/LxDevice.h>
#include <LxSdk/LxDeviceEnumeration.h>
#include <LxSdk/LxStream.h>

#include <cstdint>
#include <memory>

namespace LxAravisLib
{
class DeviceCore;
}

// A GigE Vision or USB3 Vision camera through Aravis.
//
// Features: the parameter array is built, on Connect, from the camera's own
// GenICam description: every integer, float, enumeration (with its entries),
// boolean, command and string feature of the camera's category tree, under
// its category path ("Root\ImageFormatControl"), then the features that the
// description holds outside that tree (with no category), such as
// "TLParamsLocked" or "AcquisitionFrameRate" on some cameras. Values are read
// from and written to the camera on every access. Availability, access,
// ranges, increments and enumeration entries are read from the camera when
// the device connects and again, for the features that depend on it, after
// every write and command made through the array and whenever the stream is
// enabled or disabled; each change notifies the feature's sinks, so sinks
// hear of features that change because another was written (PayloadSize
// after PixelFormat). A write the camera refuses fails with a result code and
// the reason Aravis gives. The features the payload size depends on (Width,
// Height, PixelFormat, ...) are writable only while "TLParamsLocked" is 0,
// like the features the camera itself locks with it.
//
// The parameter array of a connection stays valid until the device is
// destroyed; after Disconnect its features fail with NOT_CONNECTED.
//
// Thread safety: every method may be called from any thread; calls into the
// camera are serialised.
class LXARAVIS_EXPORT LxAravisDevice : public LxDevice
{
public:
    LxAravisDevice();
    ~LxAravisDevice() override;

    // aConnectionID: an Aravis device ID as the enumeration lists it,
    // "gev://ADDRESS", a bare IPv4 address or "u3v://SERIAL". ALREADY_OPEN
    // when connected; NOT_FOUND when no such camera answers;
    // INVALID_PARAMETER for an address that does not parse. A camera that
    // another program controls is opened for reading only (IsReadOnly):
    // its features read, writes and commands fail with ACCESS_DENIED, and
    // it has no stream.
    LxResult Connect(const LxString& aConnectionID) override;
    // Closes the camera; a stream open on it stops receiving.
    LxResult Disconnect() override;
    bool IsConnected() const override;
    LxGenParameterArray* GetParameters() override;
    // An LxAravisStreamGEV or LxAravisStreamU3V for the connected camera's
    // transport; null while not connected.
    std::unique_ptr<LxStream> CreateStream() const override;
    // Writes "TLParamsLocked" 1 / 0 to the camera (where it has one) and
    // refreshes the features that depend on it.
    LxResult StreamEnable(uint32_t aChannel = 0) override;
    LxResult StreamDisable(uint32_t aChannel = 0) override;

    // The connected camera as the enumeration lists it (empty while not
    // connected).
    LxDeviceInfo GetInfo() const;
    // True once the camera stopped answering (its control channel was lost).
    bool IsControlLost() const;
    // True when another program controlled the camera at Connect.
    bool IsReadOnly() const;

    // The device's implementation, for the Aravis streams.
    LxAravisLib::DeviceCore& GetCore() const;

private:
    std::unique_ptr<LxAravisLib::DeviceCore> mCore;
};
