#pragma once

#include "Options.h"

#include <LxSdk/LxDevice.h>
#include <LxSdk/LxDeviceEnumeration.h>
#include <LxSdk/LxStream.h>

#include <memory>
#include <string>
#include <vector>

namespace LxView
{

// The device and stream lxview works on, opened through the device
// enumeration by the --device name. Nothing else in lxview knows which
// backend a camera comes from.
class Camera
{
public:
    // How opening a camera went wrong.
    enum class Failure
    {
        None,
        Unknown,  // no camera has that name: a usage error
        Refused,  // the camera is there but cannot be opened or streamed
    };

    // An enumeration with every backend lxview knows.
    static std::unique_ptr<LxDeviceEnumeration> CreateEnumeration();
    // Connects the device named by aOptions.mDevice, presents it as the
    // transport asked for and opens its stream; null with a one-line aError
    // and the kind of failure in aFailure.
    static std::unique_ptr<Camera> Open(const Options& aOptions, std::string& aError, Failure& aFailure);
    // Closes the stream and disconnects the device.
    ~Camera();
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    LxDevice& GetDevice() { return *mDevice; }
    LxStream& GetStream() { return *mStream; }
    const LxDeviceInfo& GetInfo() const { return mInfo; }

    // Writes the camera options of aOptions to the device's features, then
    // the --set features in order. False with a one-line aError naming the
    // feature and why the camera refused it, or the option a camera without
    // the feature behind it (a real camera has no test patterns) cannot take.
    bool Configure(const Options& aOptions, std::string& aError);
    // What the start line says of the camera: "virtual camera 640x480 Mono8
    // at 30.00 FPS, Continuous, GigEVision, ..." for the virtual camera; the
    // vendor, model, serial number, transport and address, then the size,
    // pixel format, rate and mode for a real one.
    std::string Describe();
    // The camera's feature of that name, else the stream's parameter of
    // that name (a real camera's packet resend, packet size, time-outs and
    // statistics, say); null when neither has one.
    LxGenParameter* FindFeature(const std::string& aName);
    // What the device is connected to again once lost (LxReopenCamera): its
    // address, "u3v://SERIAL" for a USB3 Vision camera, the ID of one
    // without an address (the virtual camera).
    std::string GetConnectionID() const;
    // Whether aDevice is open for reading only (another program controls it).
    static bool IsReadOnly(LxDevice& aDevice);
    static constexpr const char* kReadOnlyText = " (open for reading only: another program controls it)";
    // The device's "TLParamsLocked" as text ("0", "1"), empty when absent.
    std::string GetLockedText();

private:
    Camera(std::unique_ptr<LxDevice> aDevice, std::unique_ptr<LxStream> aStream, const LxDeviceInfo& aInfo);
    bool SetFeature(const std::string& aName, const std::string& aValue, std::string& aError);
    // SetFeature for an option that needs a feature only some cameras have.
    bool SetOptionFeature(const char* aOption, const std::string& aName, const std::string& aValue,
                          std::string& aError);

    std::unique_ptr<LxDevice> mDevice;
    std::unique_ptr<LxStream> mStream;
    LxDeviceInfo mInfo;
};

// The entry of aEntries that aValue names: the entry spelled exactly so, else
// the only one that differs in letter case alone; aValue itself otherwise.
std::string MatchEntry(const std::vector<std::string>& aEntries, const std::string& aValue);
// "Mono8, Mono16, RGB8".
std::string JoinEntries(const std::vector<std::string>& aEntries);
// The enumeration's entries, one line each, for --list.
std::string CameraListLine(const LxDeviceInfo& aInfo);

} // namespace LxView
