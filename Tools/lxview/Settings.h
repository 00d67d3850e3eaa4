#pragma once

#include "Options.h"

#include <LxSdk/LxConfiguration.h>
#include <LxSdk/LxProperty.h>

#include <string>
#include <vector>

class LxDisplayThread;
class LxImageAnalysisMono;
class LxRangeFilter;

namespace LxView
{

// lxview's settings file: an SDK configuration file holding the display
// thread's own settings list under "displaythread", lxview's persisted
// options under "lxview", and the range filter's and the analysis' own keys.
class Settings
{
public:
    // Reads aPath; the persisted options the command line did not give are
    // applied to aOptions, and the display thread's list is kept for
    // ApplyTo. False with a one-line aError for a missing or malformed file
    // or a value that does not parse.
    bool Load(const std::string& aPath, Options& aOptions, std::string& aError);
    // Gives the loaded settings to the objects that keep them (nothing when
    // no file was loaded). aCamera, a camera of a group: its own display
    // settings where the file has them, else the common ones.
    void ApplyTo(LxDisplayThread& aDisplay, LxRangeFilter& aRangeFilter, LxImageAnalysisMono& aAnalysis,
                 const std::string& aCamera = std::string());
    // A camera of a group whose display settings are saved under its name.
    struct CameraSettings
    {
        std::string mName;
        LxDisplayThread* mDisplay = nullptr;
    };
    // Writes the settings in effect, and each of aCameras' display settings
    // under "displaythread.NAME". False with a one-line aError.
    static bool Save(const std::string& aPath, const Options& aOptions, LxDisplayThread& aDisplay,
                     LxRangeFilter& aRangeFilter, LxImageAnalysisMono& aAnalysis, std::string& aError,
                     const std::vector<CameraSettings>& aCameras = {});

private:
    bool mLoaded = false;
    bool mHasDisplay = false;
    LxPropertyList mDisplay;
    LxConfigurationReader mReader;
};

} // namespace LxView
