/*
 * Implements what the parameter types share: names and other descriptive text, access and
 * availability, conversion to and from text, conditions on other parameters, and change notices.
 * Text conversion picks the typed class from the stored type tag and goes through that class's own
 * GetValue and SetValue, so their checks apply there too. Conditions form links between parameters
 * of one array, and a new availability link is refused when it would close a loop. Changes to the
 * record are made under the data lock, and notices are queued once that lock is released.
 */
#include <LxSdk/LxGenParameter.h>

#include "Parameters/GenValueAccess.h"
#include "Parameters/ValueText.h"

#include <algorithm>
#include <cstdio>

using LxSdkLib::DataLock;
using LxSdkLib::Failure;
using LxSdkLib::FindEntryLocked;
using LxSdkLib::GenCondition;
using LxSdkLib::LockData;
using LxSdkLib::NotificationScope;
using LxSdkLib::ParameterImpl;
using LxSdkLib::ParseBoolean;
using LxSdkLib::ParseFloat;
using LxSdkLib::ParseInteger;

namespace
{


// Follows the availability conditions from aFrom; true when they reach
// aTarget. Called with the data lock held.
bool AvailabilityReaches(const LxGenParameter* aFrom, const LxGenParameter* aTarget, int aDepth = 0)
{
    if (aFrom == aTarget)
    {
        return true;
    }
    // The count starts at 0, so a parameter 65 links away that is not the target ends the search.
    // Answering true makes AddCondition refuse the link, which is the cautious outcome.
    if (aDepth > 64)
    {
        return true; // treat an absurdly deep chain as a cycle
    }
    // If A needs B and B needs C, asking whether A reaches C visits A, B and C and gives true, so
    // C cannot be made to need A.
    for (const GenCondition& lCondition : LxSdkLib::GenParameterAccess::Of(aFrom).mAvailableWhile)
    {
        if (AvailabilityReaches(lCondition.mParameter, aTarget, aDepth + 1))
        {
            return true;
        }
    }
    return false;
}

} // namespace

LxGenEventSink::~LxGenEventSink() = default;

LxGenParameter::LxGenParameter()
    : mImpl(std::make_unique<Impl>())
{
    mImpl->mSelf = this;
}

LxGenParameter::~LxGenParameter() = default;

LxGenType LxGenParameter::GetType() const
{
    // Read without the lock because AddParameter sets the type before the parameter can be found
    // by others.
    return mImpl->mType;
}

LxString LxGenParameter::GetName() const
{
    DataLock lLock = LockData(*mImpl);
    return LxString(mImpl->mName);
}

LxResult LxGenParameter::GetName(LxString& aName) const
{
    aName = GetName();
    return LxResult();
}

LxResult LxGenParameter::GetDisplayName(LxString& aDisplayName) const
{
    DataLock lLock = LockData(*mImpl);
    aDisplayName = LxString(mImpl->mDisplayName);
    return LxResult();
}

LxResult LxGenParameter::GetToolTip(LxString& aToolTip) const
{
    DataLock lLock = LockData(*mImpl);
    aToolTip = LxString(mImpl->mToolTip);
    return LxResult();
}

LxResult LxGenParameter::GetCategory(LxString& aCategory) const
{
    DataLock lLock = LockData(*mImpl);
    aCategory = LxString(mImpl->mCategory);
    return LxResult();
}

LxGenAccess LxGenParameter::GetAccess() const
{
    DataLock lLock = LockData(*mImpl);
    // A chunk place overrides the stored access: a parameter set up as read-write reports
    // read-only once BindToChunk has succeeded.
    return mImpl->mChunkPlace ? LxGenAccessReadOnly : mImpl->mAccess;
}

bool LxGenParameter::IsAvailable() const
{
    return LxSdkLib::IsAvailableImpl(*mImpl);
}

bool LxGenParameter::IsReadable() const
{
    return LxSdkLib::IsReadableImpl(*mImpl);
}

bool LxGenParameter::IsWritable() const
{
    return LxSdkLib::IsWritableImpl(*mImpl);
}

bool LxGenParameter::IsChunkFeature() const
{
    DataLock lLock = LockData(*mImpl);
    return mImpl->mChunkPlace.has_value();
}

LxString LxGenParameter::ToString() const
{
    // Each cast relies on the type tag matching the real class, a pairing made by the array's Add
    // methods. A failed read gives empty text, which looks the same as an empty string value.
    switch (mImpl->mType)
    {
    case LxGenTypeInteger:
    {
        int64_t lValue = 0;
        if (static_cast<const LxGenInteger*>(this)->GetValue(lValue).IsFailure())
        {
            return LxString();
        }
        return LxString(std::to_string(lValue));
    }
    case LxGenTypeFloat:
    {
        double lValue = 0.0;
        if (static_cast<const LxGenFloat*>(this)->GetValue(lValue).IsFailure())
        {
            return LxString();
        }
        const int lPrecision = std::clamp(static_cast<const LxGenFloat*>(this)->GetPrecision(), 0, 30);
        // The longest finite double has 309 digits before the point; with a sign, the point, 30
        // decimals and the terminator that makes 342 characters, so 400 is enough as long as the
        // precision stays clamped.
        char lText[400];
        // With a precision of 2, 3.14159 becomes "3.14".
        std::snprintf(lText, sizeof(lText), "%.*f", lPrecision, lValue);
        return LxString(lText);
    }
    case LxGenTypeEnum:
    {
        int64_t lValue = 0;
        if (static_cast<const LxGenEnum*>(this)->GetValue(lValue).IsFailure())
        {
            return LxString();
        }
        DataLock lLock = LockData(*mImpl);
        const LxGenEnumEntry* lEntry = FindEntryLocked(*mImpl, lValue);
        LxString lName;
        if (lEntry == nullptr)
        {
            // A number without an entry is still shown, as digits, where LxGenEnum's GetValue for
            // names would fail.
            return LxString(std::to_string(lValue));
        }
        // On failure the value keeps its default, which the checks that follow treat as absent.
        (void)lEntry->GetName(lName);
        return lName;
    }
    case LxGenTypeBoolean:
    {
        bool lValue = false;
        if (static_cast<const LxGenBoolean*>(this)->GetValue(lValue).IsFailure())
        {
            return LxString();
        }
        return LxString(lValue ? "true" : "false");
    }
    case LxGenTypeString:
    {
        LxString lValue;
        if (static_cast<const LxGenString*>(this)->GetValue(lValue).IsFailure())
        {
            return LxString();
        }
        return lValue;
    }
    case LxGenTypeCommand:
    case LxGenTypeRegister:
        break;
    }
    return LxString();
}

LxResult LxGenParameter::FromString(const LxString& aValue)
{
    const std::string& lText = aValue.GetString();
    // Parsed text goes to the typed SetValue, so limits, increments and write hooks apply as for a
    // direct call. When parsing fails, its result is returned and nothing is written.
    switch (mImpl->mType)
    {
    case LxGenTypeInteger:
    {
        int64_t lValue = 0;
        LxResult lResult = ParseInteger(lText, lValue);
        return lResult.IsOK() ? static_cast<LxGenInteger*>(this)->SetValue(lValue) : lResult;
    }
    case LxGenTypeFloat:
    {
        double lValue = 0.0;
        LxResult lResult = ParseFloat(lText, lValue);
        return lResult.IsOK() ? static_cast<LxGenFloat*>(this)->SetValue(lValue) : lResult;
    }
    case LxGenTypeEnum:
        // The text must be an entry name; it is not parsed as a number.
        return static_cast<LxGenEnum*>(this)->SetValue(aValue);
    case LxGenTypeBoolean:
    {
        bool lValue = false;
        LxResult lResult = ParseBoolean(lText, lValue);
        return lResult.IsOK() ? static_cast<LxGenBoolean*>(this)->SetValue(lValue) : lResult;
    }
    case LxGenTypeString:
        return static_cast<LxGenString*>(this)->SetValue(aValue);
    case LxGenTypeCommand:
    case LxGenTypeRegister:
        break;
    }
    return Failure(LxResult::NOT_SUPPORTED, *mImpl, "has no value to set from text.");
}

LxResult LxGenParameter::RegisterEventSink(LxGenEventSink* aEventSink)
{
    return mImpl->mSinks.Add(aEventSink);
}

LxResult LxGenParameter::UnregisterEventSink(LxGenEventSink* aEventSink)
{
    return mImpl->mSinks.Remove(aEventSink);
}

void LxGenParameter::SetDisplayName(const LxString& aDisplayName)
{
    DataLock lLock = LockData(*mImpl);
    mImpl->mDisplayName = aDisplayName.GetString();
}

void LxGenParameter::SetToolTip(const LxString& aToolTip)
{
    DataLock lLock = LockData(*mImpl);
    mImpl->mToolTip = aToolTip.GetString();
}

void LxGenParameter::SetCategory(const LxString& aCategory)
{
    DataLock lLock = LockData(*mImpl);
    mImpl->mCategory = aCategory.GetString();
}

void LxGenParameter::SetAccess(LxGenAccess aAccess)
{
    // Declared before the lock's block, so it is destroyed after the lock has been released.
    // Setting the access the parameter already has queues nothing.
    NotificationScope lScope;
    bool lChanged = false;
    {
        DataLock lLock = LockData(*mImpl);
        lChanged = mImpl->mAccess != aAccess;
        mImpl->mAccess = aAccess;
    }
    if (lChanged)
    {
        // A condition that becomes write-only can no longer be read, which
        // takes their rights from the parameters that depend on it.
        NotificationScope::Add(this, true);
    }
}

void LxGenParameter::SetAvailable(bool aAvailable)
{
    NotificationScope lScope;
    bool lChanged = false;
    {
        DataLock lLock = LockData(*mImpl);
        lChanged = mImpl->mAvailable != aAvailable;
        mImpl->mAvailable = aAvailable;
    }
    if (lChanged)
    {
        // Parameters available only while this one has a value lose their
        // condition's readability with it.
        NotificationScope::Add(this, true);
    }
}

namespace
{

// Each call adds a condition beside the earlier ones rather than replacing them. Nothing is stored
// until every check has passed.
LxResult AddCondition(LxGenParameter* aSelf, LxGenParameter* aCondition, int64_t aValue, bool aForAvailability)
{
    ParameterImpl& lImpl = LxSdkLib::GenParameterAccess::Of(aSelf);
    if (aCondition == nullptr || aCondition == aSelf)
    {
        return Failure(LxResult::INVALID_PARAMETER, lImpl, "cannot depend on itself or on nothing.");
    }
    ParameterImpl& lConditionImpl = LxSdkLib::GenParameterAccess::Of(aCondition);
    const LxGenType lType = lConditionImpl.mType;
    // aValue is an int64_t, which is why only types with a whole-number or true/false value can
    // serve as a condition.
    if (lConditionImpl.mArray != lImpl.mArray ||
        (lType != LxGenTypeInteger && lType != LxGenTypeEnum && lType != LxGenTypeBoolean))
    {
        return Failure(LxResult::INVALID_PARAMETER, lImpl,
                       "can depend only on an integer, enumeration or boolean of its own array.");
    }
    {
        DataLock lLock = LockData(lImpl);
        // Reading a value asks for its availability, so a chain of
        // availability conditions back to this parameter would never end.
        if (aForAvailability && AvailabilityReaches(aCondition, aSelf))
        {
            // Failure is called without the lock held throughout this file, so the lock is given
            // up first.
            lLock.unlock();
            return Failure(LxResult::INVALID_PARAMETER, lImpl, "would depend on its own availability.");
        }
        (aForAvailability ? lImpl.mAvailableWhile : lImpl.mWritableWhile).push_back(GenCondition{aCondition, aValue});
        // This is the reverse link, from the condition to the parameters that depend on it. Two
        // conditions on the same parameter, say one for writing and one for availability, leave
        // aSelf listed once.
        std::vector<LxGenParameter*>& lDependants = lConditionImpl.mDependants;
        if (std::find(lDependants.begin(), lDependants.end(), aSelf) == lDependants.end())
        {
            lDependants.push_back(aSelf);
        }
    }
    return LxResult();
}

} // namespace

LxResult LxGenParameter::SetWritableWhile(LxGenParameter* aCondition, int64_t aValue)
{
    // Passing false skips the loop check, so two parameters may each be writable only while the
    // other has a given value.
    return AddCondition(this, aCondition, aValue, false);
}

LxResult LxGenParameter::SetAvailableWhile(LxGenParameter* aCondition, int64_t aValue)
{
    return AddCondition(this, aCondition, aValue, true);
}

LxResult LxGenParameter::BindToChunk(const LxGenChunkPlace& aPlace)
{
    const uint32_t lLength = aPlace.mLength;
    bool lValid = false;
    // Whole numbers need a length of 1, 2, 4 or 8 bytes and floats 4 or 8, the sizes of the
    // standard types; a 3-byte integer is refused, while a 3-byte string is accepted.
    switch (mImpl->mType)
    {
    case LxGenTypeInteger:
    case LxGenTypeEnum:
    case LxGenTypeBoolean:
        lValid = lLength == 1 || lLength == 2 || lLength == 4 || lLength == 8;
        break;
    case LxGenTypeFloat:
        lValid = lLength == 4 || lLength == 8;
        break;
    case LxGenTypeString:
        lValid = lLength > 0;
        break;
    case LxGenTypeCommand:
    case LxGenTypeRegister:
        return Failure(LxResult::NOT_SUPPORTED, *mImpl, "cannot be a chunk feature.");
    }
    if (!lValid)
    {
        return Failure(LxResult::INVALID_PARAMETER, *mImpl, "cannot take a chunk value of that length.");
    }
    NotificationScope lScope;
    {
        DataLock lLock = LockData(*mImpl);
        mImpl->mChunkPlace = aPlace;
    }
    // Queued on every successful bind, even to the place it already had, since no comparison is
    // made.
    NotificationScope::Add(this, true);
    return LxResult();
}

void LxGenParameter::NotifyChanged()
{
    NotificationScope lScope;
    NotificationScope::Add(this, true);
}

LxGenParameterArray* LxGenParameter::GetArray() const
{
    // mArray is set by AddParameter, so the parameter must have been created through an array.
    return mImpl->mArray->mOwner;
}
