#include "Settings.h"

#include "ResultText.h"

#include <LxAppUtils/LxDisplayThread.h>
#include <LxSdk/LxConfiguration.h>

namespace LxView
{

namespace
{

constexpr const char* kDisplayList = "displaythread";
constexpr const char* kOptionList = "lxview";

} // namespace

bool Settings::Load(const std::string& aPath, Options& aOptions, std::string& aError)
{
    LxConfigurationReader lReader;
    const LxResult lLoad = lReader.Load(LxString(aPath));
    if (!lLoad.IsOK())
    {
        aError = "cannot load settings from '" + aPath + "' (" + ResultText(lLoad) + ")";
        return false;
    }

    LxPropertyList lOptions;
    if (lReader.Restore(kOptionList, lOptions).IsOK())
    {
        for (uint32_t lIndex = 0; lIndex < lOptions.GetSize(); ++lIndex)
        {
            const LxProperty* lProperty = lOptions.GetProperty(lIndex);
            std::string lProblem;
            if (!ApplyPersistedOption(lProperty->GetName().GetString(), lProperty->GetValue().GetString(), aOptions,
                                      lProblem))
            {
                aError = "settings file '" + aPath + "': " + lProblem;
                return false;
            }
        }
    }
    mHasDisplay = lReader.Restore(kDisplayList, mDisplay).IsOK();
    return true;
}

void Settings::ApplyTo(LxDisplayThread& aDisplay)
{
    if (mHasDisplay)
    {
        aDisplay.Load(mDisplay);
    }
}

bool Settings::Save(const std::string& aPath, const Options& aOptions, LxDisplayThread& aDisplay,
                    std::string& aError)
{
    LxPropertyList lDisplay;
    aDisplay.Save(lDisplay);
    LxPropertyList lOptions;
    for (const auto& [lName, lValue] : aOptions.mPersisted)
    {
        lOptions.Add(LxProperty(LxString(lName), LxString(lValue)));
    }

    LxConfigurationWriter lWriter;
    LxResult lResult = lWriter.Store(lDisplay, kDisplayList);
    if (lResult.IsOK())
    {
        lResult = lWriter.Store(lOptions, kOptionList);
    }
    if (lResult.IsOK())
    {
        lResult = lWriter.Save(LxString(aPath));
    }
    if (!lResult.IsOK())
    {
        aError = "cannot save settings to '" + aPath + "' (" + ResultText(lResult) + ")";
        return false;
    }
    return true;
}

} // namespace LxView
