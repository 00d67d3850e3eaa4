// lxview's command line: NUL-separated arguments, parsed as the tool parses
// them, and each persisted option read back as a settings file gives it.

#include "Options.h"

#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize)
{
    std::vector<std::string> lArguments = {"lxview"};
    std::string lCurrent;
    for (size_t lIndex = 0; lIndex < aSize; ++lIndex)
    {
        if (aData[lIndex] == '\0')
        {
            lArguments.push_back(lCurrent);
            lCurrent.clear();
        }
        else
        {
            lCurrent += static_cast<char>(aData[lIndex]);
        }
    }
    lArguments.push_back(lCurrent);
    std::vector<const char*> lArgv;
    for (const std::string& lArgument : lArguments)
    {
        lArgv.push_back(lArgument.c_str());
    }

    LxView::Options lOptions;
    std::string lError;
    const LxView::ParseOutcome lOutcome =
        LxView::ParseOptions(static_cast<int>(lArgv.size()), lArgv.data(), lOptions, lError);
    if ((lOutcome == LxView::ParseOutcome::Error) == lError.empty())
    {
        std::abort(); // a refusal always says why, and only a refusal does
    }
    if (lOutcome != LxView::ParseOutcome::Run)
    {
        return 0;
    }
    // What --save-settings would write must load back into fresh options.
    LxView::Options lReloaded;
    for (const auto& [lName, lValue] : lOptions.mPersisted)
    {
        if (!LxView::ApplyPersistedOption(lName, lValue, lReloaded, lError))
        {
            std::abort();
        }
    }
    for (size_t lIndex = 0; lIndex < lOptions.mFeatures.size(); ++lIndex)
    {
        const auto& [lFeature, lValue] = lOptions.mFeatures[lIndex];
        if (!LxView::ApplyPersistedOption(LxView::FeatureKey(lIndex), lFeature + "=" + lValue, lReloaded, lError))
        {
            std::abort();
        }
    }
    return 0;
}
