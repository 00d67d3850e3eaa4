#pragma once

#include "Options.h"

#include <LxSdk/LxDevice.h>
#include <LxSdk/LxStream.h>

#include <memory>
#include <string>
#include <vector>

namespace LxView
{

// The device and stream lxview works on, chosen by the --device name. Each
// backend adds its names here; nothing else in lxview knows which backend
// is in use.
class Camera
{
public:
    // Whether aName names a device lxview can open, and the list of names.
    static bool IsKnown(const std::string& aName);
    static std::string KnownNames();
    // Connects the device named by aOptions.mDevice, presents it as the
    // transport asked for and opens its stream; null with a one-line aError.
    static std::unique_ptr<Camera> Open(const Options& aOptions, std::string& aError);
    // Closes the stream and disconnects the device.
    ~Camera();
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    LxDevice& GetDevice() { return *mDevice; }
    LxStream& GetStream() { return *mStream; }

    // Writes the camera options of aOptions to the device's features, then
    // the --set features in order. False with a one-line aError naming the
    // feature and why the camera refused it.
    bool Configure(const Options& aOptions, std::string& aError);
    // "640x480 Mono8 at 30.00 FPS, Continuous, GigEVision, Image, ..." from
    // the device's features.
    std::string Describe();
    // The device's "TLParamsLocked" as text ("0", "1"), empty when absent.
    std::string GetLockedText();

private:
    Camera(std::unique_ptr<LxDevice> aDevice, std::unique_ptr<LxStream> aStream);
    bool SetFeature(const std::string& aName, const std::string& aValue, std::string& aError);

    std::unique_ptr<LxDevice> mDevice;
    std::unique_ptr<LxStream> mStream;
};

// The entry of aEntries that aValue names: the entry spelled exactly so, else
// the only one that differs in letter case alone; aValue itself otherwise.
std::string MatchEntry(const std::vector<std::string>& aEntries, const std::string& aValue);
// "Mono8, Mono16, RGB8".
std::string JoinEntries(const std::vector<std::string>& aEntries);

} // namespace LxView
