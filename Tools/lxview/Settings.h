#pragma once

#include "Options.h"

#include <LxSdk/LxProperty.h>

#include <string>

class LxDisplayThread;

namespace LxView
{

// lxview's settings file: an SDK configuration file holding the display
// thread's own settings list under "displaythread" and lxview's persisted
// options under "lxview".
class Settings
{
public:
    // Reads aPath; the persisted options the command line did not give are
    // applied to aOptions, and the display thread's list is kept for
    // ApplyTo. False with a one-line aError for a missing or malformed file
    // or a value that does not parse.
    bool Load(const std::string& aPath, Options& aOptions, std::string& aError);
    // Gives the loaded display settings to aDisplay (nothing when none were
    // loaded).
    void ApplyTo(LxDisplayThread& aDisplay);
    // Writes the settings in effect. False with a one-line aError.
    static bool Save(const std::string& aPath, const Options& aOptions, LxDisplayThread& aDisplay,
                     std::string& aError);

private:
    bool mHasDisplay = false;
    LxPropertyList mDisplay;
};

} // namespace LxView
