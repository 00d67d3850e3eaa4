// The display thread's persisted settings.

#include "Display/DisplayThread.h"

#include <LxSdk/LxProperty.h>

#include <iterator>
#include <string>

namespace LxAppUtilsLib
{
namespace
{

// The texts under which the deinterlacing modes are persisted, by value.
const char* const kDeinterlacingNames[] = {
    "deinterlacingdisabled", "deinterlacingweavinghalf",  "deinterlacingweavingfull",
    "deinterlacingblending", "deinterlacinglinedoubling",
};

} // namespace

// Writes five settings as name and value texts, each read through its getter. The tap geometry and
// the log switches are not among them, so a caller that wants those kept must store them itself.
LxResult DisplayThread::Save(LxPropertyList& aList) const
{
    // Whatever the caller had in the list is dropped, so the result holds nothing but this
    // thread's settings.
    aList.Clear();
    LxProperty lProperty;
    lProperty.SetName("vsyncenabled");
    lProperty.SetValue(GetVSyncEnabled() ? "1" : "0");
    aList.Add(lProperty);
    lProperty.SetName("keeppartialimagesenabled");
    lProperty.SetValue(GetKeepPartialImagesEnabled() ? "1" : "0");
    aList.Add(lProperty);
    lProperty.SetName("displaychunkdata");
    lProperty.SetValue(GetDisplayChunkDataEnabled() ? "1" : "0");
    aList.Add(lProperty);
    lProperty.SetName("targetframerate");
    lProperty.SetValue(LxString(std::to_string(GetTargetFPS())));
    aList.Add(lProperty);
    const uint32_t lMode = GetDeinterlacing();
    // A mode beyond the table has no text and is left out, and a later Load then keeps the mode it
    // finds.
    if (lMode < std::size(kDeinterlacingNames))
    {
        lProperty.SetName("deinterlacing");
        lProperty.SetValue(kDeinterlacingNames[lMode]);
        aList.Add(lProperty);
    }
    return LxResult(LxResult::OK);
}

// Applies just the entries that are present and readable; a missing or unreadable one leaves its
// setting as it was. The result is OK in either case, so it does not tell the caller what was
// applied.
LxResult DisplayThread::Load(LxPropertyList& aList)
{
    // lValue is shared by the reads below, so it may be used only after this returned true.
    const auto lReadInteger = [&aList](const char* aName, int64_t& aValue)
    {
        const LxProperty* lProperty = aList.GetProperty(LxString(aName));
        return lProperty != nullptr && lProperty->GetValue(aValue).IsOK();
    };
    int64_t lValue = 0;
    if (lReadInteger("vsyncenabled", lValue))
    {
        SetVSyncEnabled(lValue != 0);
    }
    if (lReadInteger("keeppartialimagesenabled", lValue))
    {
        SetKeepPartialImagesEnabled(lValue != 0);
    }
    if (lReadInteger("displaychunkdata", lValue))
    {
        SetDisplayChunkDataEnabled(lValue != 0);
    }
    if (lReadInteger("targetframerate", lValue))
    {
        SetTargetFPS(static_cast<uint32_t>(lValue));
    }
    if (const LxProperty* lProperty = aList.GetProperty(LxString("deinterlacing")); lProperty != nullptr)
    {
        const std::string& lText = lProperty->GetValue().GetString();
        // The index of the matching text is the mode's value: "deinterlacingblending" matches at
        // index 3 and sets mode 3. The comparison is exact, case included, and an unknown text
        // changes nothing.
        for (uint32_t lMode = 0; lMode < std::size(kDeinterlacingNames); lMode++)
        {
            if (lText == kDeinterlacingNames[lMode])
            {
                SetDeinterlacing(static_cast<LxDeinterlacingType>(lMode));
                break;
            }
        }
    }
    return LxResult(LxResult::OK);
}

} // namespace LxAppUtilsLib
