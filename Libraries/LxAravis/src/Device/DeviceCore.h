#pragma once

#include "Features/FeatureTree.h"
#include "Glib/GlibSupport.h"
#include "Stream/PacketGuard.h"

#include <LxSdk/LxDeviceEnumeration.h>
#include <LxSdk/LxGenParameterArray.h>
#include <LxSdk/LxStream.h>

#include <arv.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace LxAravisLib
{

// One Aravis camera behind an LxAravisDevice: the ArvDevice, its feature
// tree, the lock of the transport-layer parameters and what is known of the
// camera. Any thread.
class DeviceCore
{
public:
    DeviceCore();
    ~DeviceCore();
    DeviceCore(const DeviceCore&) = delete;
    DeviceCore& operator=(const DeviceCore&) = delete;

    LxResult Connect(const std::string& aConnectionID);
    LxResult Disconnect();
    // Connected, and the camera still answers.
    bool IsConnected() const;
    bool IsControlLost() const { return mControlLost.load(); }
    // Another program held the camera's control channel at Connect.
    bool IsReadOnly() const { return mReadOnly.load(); }
    LxGenParameterArray& GetParameters();
    LxStreamKind GetStreamKind() const;
    LxDeviceInfo GetInfo() const;

    // Writes "TLParamsLocked" and refreshes what depends on it; remembers
    // the payload size when locking.
    LxResult SetTransportLocked(bool aLocked);
    // Bytes the camera's payload took when the stream was last enabled.
    uint32_t GetLockedPayloadSize() const { return mLockedPayloadSize.load(); }

    // A stream on the camera's first channel, reporting to aCallback on
    // Aravis's stream thread and receiving as aPath says (a GigE Vision
    // camera's). Null with aResult when it cannot be had.
    ArvStream* CreateStream(ArvStreamCallback aCallback, void* aUserData, ReceivePath aPath, LxResult& aResult);
    // Runs aCall(ArvDevice*) with the device's lock held; NOT_CONNECTED
    // without a device.
    template <typename Call>
    LxResult WithDevice(Call&& aCall)
    {
        std::lock_guard<std::recursive_mutex> lLock(mMutex);
        if (!mDevice)
        {
            return LxResult(LxResult::NOT_CONNECTED, "The camera is not connected.");
        }
        return aCall(mDevice.Get());
    }

private:
    static void OnControlLost(ArvDevice* aDevice, gpointer aUserData);
    void Release();

    // Guards every call into the ArvDevice and its GenICam nodes (the
    // feature tree's hooks take it too), and the fields below.
    mutable std::recursive_mutex mMutex;
    ObjectRef<ArvDevice> mDevice;
    gulong mControlLostHandler = 0;
    std::unique_ptr<FeatureTree> mTree;
    // The trees of earlier connections: applications may still hold their
    // parameters.
    std::vector<std::unique_ptr<FeatureTree>> mRetired;
    // The array before the first connection.
    LxGenParameterArray mNoFeatures;
    LxDeviceInfo mInfo;
    std::atomic<bool> mControlLost{false};
    std::atomic<bool> mReadOnly{false};
    std::atomic<uint32_t> mLockedPayloadSize{0};
};

// Whether aText is a dotted IPv4 address.
bool IsIPv4Address(const std::string& aText);

} // namespace LxAravisLib
