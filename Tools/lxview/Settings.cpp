#include "Settings.h"

#include "ResultText.h"

#include <LxAppUtils/LxDisplayThread.h>
#include <LxAppUtils/LxImageAnalysisMono.h>
#include <LxAppUtils/LxRangeFilter.h>

namespace LxView
{

namespace
{

// These keys are shared by Load and Save; changing one makes lists in existing settings files
// impossible to find.
constexpr const char* kDisplayList = "displaythread";
constexpr const char* kOptionList = "lxview";

// Where a group's camera keeps its own display settings.
std::string CameraListName(const std::string& aCamera)
{
    return std::string(kDisplayList) + "." + aCamera;
}

} // namespace

bool Settings::Load(const std::string& aPath, Options& aOptions, std::string& aError)
{
    const LxResult lLoad = mReader.Load(LxString(aPath));
    if (!lLoad.IsOK())
    {
        aError = "cannot load settings from '" + aPath + "' (" + ResultText(lLoad) + ")";
        return false;
    }

    LxPropertyList lOptions;
    // A file without this list is accepted and leaves the options as they are.
    if (mReader.Restore(kOptionList, lOptions).IsOK())
    {
        for (uint32_t lIndex = 0; lIndex < lOptions.GetSize(); ++lIndex)
        {
            const LxProperty* lProperty = lOptions.GetProperty(lIndex);
            std::string lProblem;
            // The first option that fails ends the load; those before it have already been applied
            // to aOptions.
            if (!ApplyPersistedOption(lProperty->GetName().GetString(), lProperty->GetValue().GetString(), aOptions,
                                      lProblem))
            {
                aError = "settings file '" + aPath + "': " + lProblem;
                return false;
            }
        }
    }
    // A missing display list is no error either; the flag makes ApplyTo skip it.
    mHasDisplay = mReader.Restore(kDisplayList, mDisplay).IsOK();
    mLoaded = true;
    return true;
}

void Settings::ApplyTo(LxDisplayThread& aDisplay, LxRangeFilter& aRangeFilter, LxImageAnalysisMono& aAnalysis,
                       const std::string& aCamera)
{
    if (!mLoaded)
    {
        return;
    }
    LxPropertyList lCameraDisplay;
    if (!aCamera.empty() && mReader.Restore(LxString(CameraListName(aCamera)), lCameraDisplay).IsOK())
    {
        // A settings file that does not fit keeps the defaults; lxview goes on with them.
        (void)aDisplay.Load(lCameraDisplay);
    }
    else if (mHasDisplay)
    {
        // A settings file that does not fit keeps the defaults; lxview goes on with them.
        (void)aDisplay.Load(mDisplay);
    }
    // A settings file that does not fit keeps the defaults; lxview goes on with them.
    (void)aRangeFilter.Load(&mReader);
    (void)aAnalysis.Load(&mReader);
}

bool Settings::Save(const std::string& aPath, const Options& aOptions, LxDisplayThread& aDisplay,
                    LxRangeFilter& aRangeFilter, LxImageAnalysisMono& aAnalysis, std::string& aError,
                    const std::vector<CameraSettings>& aCameras)
{
    LxPropertyList lDisplay;
    // Saving the display settings into a property list cannot fail.
    (void)aDisplay.Save(lDisplay);
    LxPropertyList lOptions;
    for (const auto& [lName, lValue] : aOptions.mPersisted)
    {
        lOptions.Add(LxProperty(LxString(lName), LxString(lValue)));
    }
    for (size_t lIndex = 0; lIndex < aOptions.mFeatures.size(); ++lIndex)
    {
        const auto& [lFeature, lValue] = aOptions.mFeatures[lIndex];
        lOptions.Add(LxProperty(LxString(FeatureKey(lIndex)), LxString(lFeature + "=" + lValue)));
    }

    LxConfigurationWriter lWriter;
    LxResult lResult = lWriter.Store(lDisplay, kDisplayList);
    if (lResult.IsOK())
    {
        lResult = lWriter.Store(lOptions, kOptionList);
    }
    for (size_t lIndex = 0; lResult.IsOK() && lIndex < aCameras.size(); ++lIndex)
    {
        LxPropertyList lCameraDisplay;
        // Saving the display settings into a property list cannot fail.
        (void)aCameras[lIndex].mDisplay->Save(lCameraDisplay);
        lResult = lWriter.Store(lCameraDisplay, LxString(CameraListName(aCameras[lIndex].mName)));
    }
    if (lResult.IsOK())
    {
        lResult = aRangeFilter.Save(&lWriter);
    }
    if (lResult.IsOK())
    {
        lResult = aAnalysis.Save(&lWriter);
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
