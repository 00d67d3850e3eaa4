/*
 * Turns camera features into ordered JSON objects and carries JSON values back into features.
 * FeatureList passes its non-null entries to FeatureObject, which fills the fields common to all
 * kinds, adds the value as text where it can be read, and lets AddRange append what only one kind
 * has. WriteFeature goes the other way, through the feature's text form. A getter that fails costs
 * its own key or leaves its text empty; the rest of the object is still built. Nothing is kept
 * between calls.
 */
#include "Serve/FeatureJson.h"

#include <LxSdk/LxGenParameter.h>
#include <LxSdk/LxGenParameterArray.h>

namespace LxView
{

namespace
{

using json = nlohmann::ordered_json;

const char* TypeName(LxGenType aType)
{
    switch (aType)
    {
    case LxGenTypeInteger:
        return "integer";
    case LxGenTypeFloat:
        return "float";
    case LxGenTypeEnum:
        return "enumeration";
    case LxGenTypeBoolean:
        return "boolean";
    case LxGenTypeCommand:
        return "command";
    case LxGenTypeString:
        return "string";
    case LxGenTypeRegister:
        return "register";
    }
    return "unknown";
}

std::string Text(LxResult (LxGenParameter::*aGetter)(LxString&) const, const LxGenParameter& aFeature)
{
    // On failure the result is an empty string, so the key it feeds is still present. Taking the
    // getter as a member pointer lets one helper serve display name, tooltip and category.
    LxString lText;
    return (aFeature.*aGetter)(lText).IsOK() ? lText.GetString() : std::string();
}

void AddRange(const LxGenParameter& aFeature, json& aObject)
{
    // The type tag is what makes the static_casts below valid, so a case may cast only to the
    // class that belongs to its tag.
    switch (aFeature.GetType())
    {
    case LxGenTypeInteger: {
        const auto& lInteger = static_cast<const LxGenInteger&>(aFeature);
        int64_t lMin = 0;
        int64_t lMax = 0;
        int64_t lIncrement = 0;
        // Both limits or neither: a range never appears with one end missing.
        if (lInteger.GetMin(lMin).IsOK() && lInteger.GetMax(lMax).IsOK())
        {
            aObject["min"] = lMin;
            aObject["max"] = lMax;
        }
        if (lInteger.GetIncrement(lIncrement).IsOK())
        {
            aObject["increment"] = lIncrement;
        }
        break;
    }
    case LxGenTypeFloat: {
        const auto& lFloat = static_cast<const LxGenFloat&>(aFeature);
        double lMin = 0.0;
        double lMax = 0.0;
        LxString lUnit;
        if (lFloat.GetMin(lMin).IsOK() && lFloat.GetMax(lMax).IsOK())
        {
            aObject["min"] = lMin;
            aObject["max"] = lMax;
        }
        if (lFloat.GetUnit(lUnit).IsOK() && !lUnit.IsEmpty())
        {
            aObject["unit"] = lUnit.GetString();
        }
        break;
    }
    case LxGenTypeEnum: {
        const auto& lEnum = static_cast<const LxGenEnum&>(aFeature);
        int64_t lCount = 0;
        json lEntries = json::array();
        if (lEnum.GetEntriesCount(lCount).IsOK())
        {
            for (int64_t lIndex = 0; lIndex < lCount; ++lIndex)
            {
                const LxGenEnumEntry* lEntry = nullptr;
                LxString lName;
                LxString lDisplay;
                // An entry that cannot be fetched, is not available now or has no name is left
                // out. The array may therefore be shorter than lCount, and a position in it is not
                // an entry index.
                if (!lEnum.GetEntryByIndex(lIndex, &lEntry).IsOK() || lEntry == nullptr || !lEntry->IsAvailable() ||
                    !lEntry->GetName(lName).IsOK())
                {
                    continue;
                }
                (void)lEntry->GetDisplayName(lDisplay);
                // The display name's result is ignored on purpose of the listing: an entry without
                // one still appears under its name.
                lEntries.push_back({{"name", lName.GetString()}, {"displayName", lDisplay.GetString()}});
            }
        }
        aObject["entries"] = std::move(lEntries);
        break;
    }
    case LxGenTypeString: {
        int64_t lMaxLength = 0;
        // A length of 0 is treated like no limit being known, and the key is left out.
        if (static_cast<const LxGenString&>(aFeature).GetMaxLength(lMaxLength).IsOK() && lMaxLength > 0)
        {
            aObject["maxLength"] = lMaxLength;
        }
        break;
    }
    default:
        break;
    }
}

} // namespace

json FeatureObject(const LxGenParameter& aFeature)
{
    // The access text has ReadWrite as its fallback: any access other than read-only and
    // write-only ends there.
    json lObject = {{"name", aFeature.GetName().GetString()},
                    {"displayName", Text(&LxGenParameter::GetDisplayName, aFeature)},
                    {"description", Text(&LxGenParameter::GetToolTip, aFeature)},
                    {"category", Text(&LxGenParameter::GetCategory, aFeature)},
                    {"type", TypeName(aFeature.GetType())},
                    {"access", aFeature.GetAccess() == LxGenAccessReadOnly    ? "ReadOnly"
                               : aFeature.GetAccess() == LxGenAccessWriteOnly ? "WriteOnly"
                                                                              : "ReadWrite"},
                    {"available", aFeature.IsAvailable()},
                    {"readable", aFeature.IsReadable()},
                    {"writable", aFeature.IsWritable()},
                    {"chunk", aFeature.IsChunkFeature()}};
    // A command has no value to show, and an unreadable feature gets no "value" key at all, which
    // a reader can tell from an empty text.
    if (aFeature.GetType() != LxGenTypeCommand && aFeature.IsReadable())
    {
        lObject["value"] = aFeature.ToString().GetString();
    }
    AddRange(aFeature, lObject);
    return lObject;
}

json FeatureList(const LxGenParameterArray& aFeatures)
{
    json lList = json::array();
    for (uint32_t lIndex = 0; lIndex < aFeatures.GetCount(); ++lIndex)
    {
        if (const LxGenParameter* lFeature = aFeatures.Get(lIndex))
        {
            lList.push_back(FeatureObject(*lFeature));
        }
    }
    return lList;
}

LxResult WriteFeature(LxGenParameter& aFeature, const nlohmann::json& aValue)
{
    // Checked before aValue is looked at, so a command runs whatever the JSON holds, null
    // included.
    if (aFeature.GetType() == LxGenTypeCommand)
    {
        return static_cast<LxGenCommand&>(aFeature).Execute();
    }
    std::string lText;
    if (aValue.is_string())
    {
        lText = aValue.get<std::string>();
    }
    else if (aValue.is_boolean())
    {
        lText = aValue.get<bool>() ? "true" : "false";
    }
    else if (aValue.is_number_integer())
    {
        // dump() writes the digits of a 64-bit integer exactly; a detour through double would
        // round values beyond 2^53.
        lText = aValue.dump();
    }
    else if (aValue.is_number_float())
    {
        lText = std::to_string(aValue.get<double>());
    }
    else
    {
        // Null, arrays and objects end here, before the feature is touched.
        return LxResult(LxResult::INVALID_PARAMETER, "the value is to be a string, a number or true/false");
    }
    return aFeature.FromString(LxString(lText));
}

} // namespace LxView
