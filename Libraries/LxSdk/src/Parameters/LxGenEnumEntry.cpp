/*
 * Holds one enumeration choice, whose name, display name and number are fixed at construction,
 * while its availability can be switched later through an atomic flag without a lock.
 */
#include <LxSdk/LxGenParameter.h>

// An empty aDisplayName falls back to aName.
LxGenEnumEntry::LxGenEnumEntry(const LxString& aName, int64_t aValue, const LxString& aDisplayName)
    : mName(aName)
    , mDisplayName(aDisplayName.IsEmpty() ? aName : aDisplayName)
    , mValue(aValue)
    , mAvailable(true)
{
}

LxResult LxGenEnumEntry::GetValue(int64_t& aValue) const
{
    aValue = mValue;
    return LxResult();
}

LxResult LxGenEnumEntry::GetName(LxString& aName) const
{
    aName = mName;
    return LxResult();
}

LxResult LxGenEnumEntry::GetDisplayName(LxString& aDisplayName) const
{
    aDisplayName = mDisplayName;
    return LxResult();
}

bool LxGenEnumEntry::IsAvailable() const
{
    return mAvailable.load();
}

void LxGenEnumEntry::SetAvailable(bool aAvailable)
{
    mAvailable.store(aAvailable);
}
