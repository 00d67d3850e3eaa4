/*
 * Prints the cameras that can be found, or the parameters of one camera, as plain text for the
 * command line. ListCameras needs only an enumeration, while InspectFeatures opens and configures
 * a camera before reading, so that what it prints reflects the options given. For the full listing
 * it runs PrintFeatureTree on the device's parameters and then on the stream's, with AccessText
 * and RangeText supplying parts of each line. Listings and values go to stdout, errors and notices
 * to stderr, and the return value is the exit status.
 */
#include "Inspect.h"

#include "Camera.h"
#include "ResultText.h"
#include "TerminalText.h"
#include "Viewer.h"

#include <LxSdk/LxGenParameterArray.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace LxView
{

namespace
{

// "RW", "RO", "WO", with what takes rights away at this moment.
std::string AccessText(const LxGenParameter& aParameter)
{
    // Comes first, so an unavailable parameter is never described by its access mode.
    if (!aParameter.IsAvailable())
    {
        return "NA";
    }
    const LxGenAccess lAccess = aParameter.GetAccess();
    std::string lText = lAccess == LxGenAccessReadOnly ? "RO" : lAccess == LxGenAccessWriteOnly ? "WO" : "RW";
    // The access mode allows writing but the parameter refuses it now, which gives for example "RW
    // (locked)". Read-only ones are left out, as they can never be written anyway.
    if (lAccess != LxGenAccessReadOnly && !aParameter.IsWritable())
    {
        lText += " (locked)";
    }
    return lText;
}

// The range of a number, the entries of an enumeration; empty for the rest.
std::string RangeText(const LxGenParameter& aParameter)
{
    // The type reported here is what makes the static_casts below valid, so each case must cast to
    // the class of its own type.
    switch (aParameter.GetType())
    {
    case LxGenTypeInteger:
    {
        const auto& lInteger = static_cast<const LxGenInteger&>(aParameter);
        // The getters' results are ignored, so these starting values stand for whatever a getter
        // does not set.
        int64_t lMin = 0;
        int64_t lMax = 0;
        int64_t lIncrement = 1;
        (void)lInteger.GetMin(lMin);
        (void)lInteger.GetMax(lMax);
        (void)lInteger.GetIncrement(lIncrement);
        // The full 64-bit range means no real limit and is not worth printing; a limit on one side
        // alone is still shown.
        if (lMin == INT64_MIN && lMax == INT64_MAX)
        {
            return std::string();
        }
        // A step of 1 goes without saying: "[0, 100]", but "[0, 100] step 4".
        return "[" + std::to_string(lMin) + ", " + std::to_string(lMax) + "]" +
               (lIncrement > 1 ? " step " + std::to_string(lIncrement) : std::string());
    }
    case LxGenTypeFloat:
    {
        const auto& lFloat = static_cast<const LxGenFloat&>(aParameter);
        double lMin = 0.0;
        double lMax = 0.0;
        LxString lUnit;
        (void)lFloat.GetMin(lMin);
        (void)lFloat.GetMax(lMax);
        (void)lFloat.GetUnit(lUnit);
        char lText[128];
        // %g keeps six significant digits, so 1000000 prints as 1e+06. A text too long for the
        // buffer is cut, not overrun.
        std::snprintf(lText, sizeof(lText), "[%g, %g]%s%s", lMin, lMax, lUnit.IsEmpty() ? "" : " ", lUnit.GetAscii());
        return lText;
    }
    case LxGenTypeEnum:
    {
        const auto& lEnum = static_cast<const LxGenEnum&>(aParameter);
        int64_t lCount = 0;
        (void)lEnum.GetEntriesCount(lCount);
        std::string lText;
        for (int64_t lIndex = 0; lIndex < lCount; ++lIndex)
        {
            const LxGenEnumEntry* lEntry = nullptr;
            LxString lName;
            // lEntry is used only after the lookup succeeded. An entry that cannot be read or
            // named is skipped without ending the list.
            if (lEnum.GetEntryByIndex(lIndex, &lEntry).IsOK() && lEntry->GetName(lName).IsOK())
            {
                // An empty lText means that this is the first entry, so it opens the brace. The
                // result looks like "{Mono8, Mono10 (NA)}".
                lText += (lText.empty() ? "{" : ", ") + lName.GetString() + (lEntry->IsAvailable() ? "" : " (NA)");
            }
        }
        // Without any entry there is no opening brace to close, and the empty text makes the
        // caller leave the range out.
        return lText.empty() ? lText : lText + "}";
    }
    default:
        return std::string();
    }
}

// Works in two passes: it gathers the distinct category names, then walks all parameters again for
// each name and prints those that report it. Each parameter is thus printed once, without a map
// from category to features.
void PrintFeatureTree(LxGenParameterArray& aParameters)
{
    // Categories in the order their first feature comes; features outside
    // the camera's category tree last.
    std::vector<std::string> lCategories;
    for (uint32_t lIndex = 0; lIndex < aParameters.GetCount(); ++lIndex)
    {
        LxString lCategory;
        (void)aParameters.Get(lIndex)->GetCategory(lCategory);
        bool lKnown = false;
        // A linear search in a vector, because a sorted set would lose the order of first
        // appearance.
        for (const std::string& lSeen : lCategories)
        {
            lKnown = lKnown || lSeen == lCategory.GetString();
        }
        if (!lKnown)
        {
            lCategories.push_back(lCategory.GetString());
        }
    }
    for (const std::string& lCategory : lCategories)
    {
        std::printf("%s\n", lCategory.empty() ? "(not in a category)" : TerminalText(lCategory).c_str());
        for (uint32_t lIndex = 0; lIndex < aParameters.GetCount(); ++lIndex)
        {
            const LxGenParameter* lParameter = aParameters.Get(lIndex);
            LxString lOwn;
            (void)lParameter->GetCategory(lOwn);
            if (lOwn.GetString() != lCategory)
            {
                continue;
            }
            std::string lLine = "    " + lParameter->GetName().GetString() + "  " + LxGenTypeName(lParameter->GetType()) +
                                "  " + AccessText(*lParameter);
            // A value is shown only if it can be read now; a write-only parameter still gets its
            // line, without one.
            if (lParameter->IsReadable())
            {
                lLine += "  = " + lParameter->ToString().GetString();
            }
            const std::string lRange = RangeText(*lParameter);
            if (!lRange.empty())
            {
                lLine += "  " + lRange;
            }
            // Applied to the finished line, so that names, values, units and enumeration entries
            // all pass through it.
            std::printf("%s\n", TerminalText(lLine).c_str());
        }
    }
}

} // namespace

int ListCameras()
{
    std::unique_ptr<LxDeviceEnumeration> lEnumeration = Camera::CreateEnumeration();
    // The result is kept until the end, because a failed update can still have found cameras.
    const LxResult lResult = lEnumeration->Update();
    for (uint32_t lIndex = 0; lIndex < lEnumeration->GetCount(); ++lIndex)
    {
        std::printf("%s\n", TerminalText(CameraListLine(*lEnumeration->GetDeviceInfo(lIndex))).c_str());
    }
    if (lEnumeration->GetCount() == 0)
    {
        std::printf("no cameras found\n");
    }
    if (!lResult.IsOK())
    {
        // The cameras of the backends that answered are listed all the same.
        std::fprintf(stderr, "lxview: camera discovery incomplete (%s)\n", TerminalText(ResultText(lResult)).c_str());
    }
    // Finding no camera, or only some, also ends with this status, so a script has to look at the
    // output.
    return kExitOK;
}

int InspectFeatures(const Options& aOptions)
{
    std::string lError;
    Camera::Failure lFailure = Camera::Failure::None;
    std::unique_ptr<Camera> lCamera = Camera::Open(aOptions, lError, lFailure);
    if (!lCamera)
    {
        std::fprintf(stderr, "lxview: %s\n", TerminalText(lError).c_str());
        // Only the failure Unknown counts as a usage error; any other failure to open gives
        // kExitFailure.
        return lFailure == Camera::Failure::Unknown ? kExitUsage : kExitFailure;
    }
    // Must come before anything is printed, since the settings can change values, ranges and
    // access.
    if (!lCamera->Configure(aOptions, lError))
    {
        std::fprintf(stderr, "lxview: %s (see lxview --help)\n", TerminalText(lError).c_str());
        return kExitUsage;
    }
    // Belongs to the device, so it may be used only while lCamera lives.
    LxGenParameterArray& lParameters = *lCamera->GetDevice().GetParameters();
    // Only a notice: reading goes on as usual.
    if (Camera::IsReadOnly(lCamera->GetDevice()))
    {
        std::fprintf(stderr, "lxview: %s%s\n", lCamera->GetInfo().mID.GetString().c_str(), Camera::kReadOnlyText);
    }
    if (aOptions.mPrintFeatures)
    {
        PrintFeatureTree(lParameters);
        std::printf("The stream's parameters (--get and --set reach them too):\n");
        PrintFeatureTree(*lCamera->GetStream().GetParameters());
    }
    // Values are printed bare, one per line, in the order asked for. The first name that fails
    // ends the run, with the earlier values already printed.
    for (const std::string& lName : aOptions.mGet)
    {
        const LxGenParameter* lParameter = lCamera->FindFeature(lName);
        if (lParameter == nullptr)
        {
            std::fprintf(stderr, "lxview: --get: the camera has no feature '%s'\n", TerminalText(lName).c_str());
            // A name that does not exist is a usage error, while a feature that is merely
            // unreadable at the moment is a failure.
            return kExitUsage;
        }
        if (!lParameter->IsReadable())
        {
            std::fprintf(stderr, "lxview: --get: the feature '%s' is not readable now\n", TerminalText(lName).c_str());
            return kExitFailure;
        }
        std::printf("%s\n", TerminalText(lParameter->ToString().GetString()).c_str());
    }
    return kExitOK;
}

} // namespace LxView
