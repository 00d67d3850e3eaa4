#pragma once

#include <LxSdk/LxDevice.h>
#include <LxSdk/LxResult.h>
#include <LxSdk/LxSdkExport.h>
#include <LxSdk/LxString.h>

#include <cstdint>
#include <memory>
#include <vector>

// How a camera reaches the host.
enum class LxTransportType : int32_t
{
    Virtual = 0,
    GigEVision = 1,
    USB3Vision = 2,
};

// "virtual", "GigE Vision", "USB3 Vision".
LXSDK_EXPORT const char* LxTransportTypeName(LxTransportType aTransport);

// One camera as its backend found it. Texts a camera does not report are empty.
struct LxDeviceInfo
{
    // Unique among the cameras of every backend; what LxDeviceEnumeration::Open
    // takes first ("virtual", "Aravis-Fake-GV01").
    LxString mID;
    LxString mVendor;
    LxString mModel;
    LxString mSerialNumber;
    // The name the user gave the camera ("DeviceUserID"), where it has one.
    LxString mUserName;
    LxTransportType mTransport = LxTransportType::Virtual;
    // The IP address of a GigE Vision camera, the bus address of a USB3
    // Vision one; empty for the virtual camera.
    LxString mAddress;
};

// A source of cameras: the virtual camera, Aravis. Each backend library gives
// one through a function of its own; the application adds it to an
// LxDeviceEnumeration. Called on one thread at a time (the enumeration's).
class LXSDK_EXPORT ILxDeviceBackend
{
public:
    virtual ~ILxDeviceBackend();

    // Appends the backend's cameras to aDevices. A backend that finds none
    // appends nothing and answers OK; a failure of the discovery itself is
    // its result.
    virtual LxResult Enumerate(std::vector<LxDeviceInfo>& aDevices) = 0;
    // Whether aName is an address form this backend opens without an
    // enumeration ("gev://192.168.1.10", "u3v://SERIAL", a bare IPv4
    // address; the virtual backend's own ID).
    virtual bool ClaimsAddress(const LxString& aName) const = 0;
    // Opens and connects the camera that aName names: an ID this backend
    // enumerated, or an address form it claims. On success aDevice holds the
    // connected device and aInfo what is known of it. NOT_FOUND when no such
    // camera answers, ACCESS_DENIED when another program controls it,
    // INVALID_PARAMETER for an address that does not parse; the description
    // says which camera and why.
    virtual LxResult Open(const LxString& aName, std::unique_ptr<LxDevice>& aDevice, LxDeviceInfo& aInfo) = 0;
};

// Every camera of the backends it is given, listed and opened by name. Not
// thread-safe: use an enumeration from one thread at a time.
class LXSDK_EXPORT LxDeviceEnumeration
{
public:
    LxDeviceEnumeration();
    ~LxDeviceEnumeration();
    LxDeviceEnumeration(const LxDeviceEnumeration&) = delete;
    LxDeviceEnumeration& operator=(const LxDeviceEnumeration&) = delete;

    // Backends are asked in the order they were added. INVALID_PARAMETER for null.
    LxResult AddBackend(std::unique_ptr<ILxDeviceBackend> aBackend);

    // Asks every backend for its cameras and replaces the list. The list
    // holds what the backends that answered found; the result is the first
    // failure of a backend, OK when all answered.
    LxResult Update();
    uint32_t GetCount() const;
    // Null for an index out of range.
    const LxDeviceInfo* GetDeviceInfo(uint32_t aIndex) const;

    // Opens the camera aName names, tried in this order: an address form a
    // backend claims (opened directly, without discovery); then, over the
    // list (updated first when it was never updated), an ID, a serial number,
    // an address ("192.168.1.10", "gev://192.168.1.10", "u3v://SERIAL") or a
    // user name. NOT_FOUND, with the known IDs in the description, when no
    // camera matches; INVALID_PARAMETER when a serial number, address or user
    // name matches several; otherwise the backend's result. aInfo, when not
    // null, receives the opened camera's entry.
    LxResult Open(const LxString& aName, std::unique_ptr<LxDevice>& aDevice, LxDeviceInfo* aInfo = nullptr);

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};
