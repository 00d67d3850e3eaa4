#pragma once

// lxapputils.devices(), lxapputils.open() and lxapputils.Device: the cameras
// of every backend (the virtual camera, Aravis), opened by what lxview's
// --device takes.

#include "Features.h"

#include <LxSdk/LxDevice.h>
#include <LxSdk/LxDeviceEnumeration.h>

#include <pybind11/pybind11.h>

#include <memory>
#include <mutex>
#include <vector>

namespace LxPython
{

class Stream;

// An open camera. Python holds it through a shared pointer, as do its
// streams, features and frames, so that it outlives them all.
class Device : public ParameterSource, public std::enable_shared_from_this<Device>
{
public:
    Device(std::unique_ptr<LxDevice> aDevice, const LxDeviceInfo& aInfo);
    // Closes what is still open.
    ~Device() override;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // The connected device; NotConnectedError once closed. GIL held.
    LxDevice& Get();
    // The device also once closed, for code that runs without the GIL after
    // checking Get() (its calls then answer NOT_CONNECTED by themselves).
    LxDevice& Native() const { return *mDevice; }
    LxGenParameterArray& Parameters() override;
    const LxDeviceInfo& Info() const { return mInfo; }
    bool IsOpen() const;

    // A new stream on the device (opened, not started): buffers is the
    // pipeline's buffer count. GIL held; released while the stream opens.
    std::shared_ptr<Stream> CreateStream(uint32_t aBuffers);
    // Closes the device's streams (their frames stay valid), then
    // disconnects. Idempotent. GIL held; released while it waits.
    void Close();

private:
    std::unique_ptr<LxDevice> mDevice;
    LxDeviceInfo mInfo;
    mutable std::mutex mMutex; // guards mOpen and mStreams
    bool mOpen = true;
    std::vector<std::weak_ptr<Stream>> mStreams;
};

// Registers devices(), open(), DeviceInfo and Device.
void BindDevices(pybind11::module_& aModule);

} // namespace LxPython
