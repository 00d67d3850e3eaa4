#include <LxSdk/LxGenParameter.h>

#include "Parameters/GenParameterImpl.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

using LxSdkLib::GenCondition;
using LxSdkLib::NotificationScope;

namespace
{

using ParameterImpl = LxGenParameter::Impl;
using DataLock = std::unique_lock<std::mutex>;

DataLock LockData(const ParameterImpl& aImpl)
{
    return DataLock(aImpl.mArray->mDataMutex);
}

LxResult Failure(uint32_t aCode, const ParameterImpl& aImpl, const char* aWhat)
{
    // The name is copied under the data lock: producers may rename nothing,
    // but the text is built from guarded state all the same.
    std::string lName;
    {
        DataLock lLock = LockData(aImpl);
        lName = aImpl.mName;
    }
    return LxResult(aCode, LxString("\"" + lName + "\" " + aWhat));
}

LxResult DenyRead(const ParameterImpl& aImpl)
{
    return Failure(LxResult::ACCESS_DENIED, aImpl, "is not readable.");
}

LxResult DenyWrite(const ParameterImpl& aImpl)
{
    return Failure(LxResult::ACCESS_DENIED, aImpl, "is not writable.");
}

bool ConditionsHold(const std::vector<GenCondition>& aConditions)
{
    for (const GenCondition& lCondition : aConditions)
    {
        int64_t lValue = 0;
        if (!LxSdkLib::ReadConditionValue(lCondition.mParameter, lValue) || lValue != lCondition.mValue)
        {
            return false;
        }
    }
    return true;
}

bool IsAvailableImpl(const ParameterImpl& aImpl)
{
    std::vector<GenCondition> lConditions;
    {
        DataLock lLock = LockData(aImpl);
        if (!aImpl.mAvailable)
        {
            return false;
        }
        lConditions = aImpl.mAvailableWhile;
    }
    return ConditionsHold(lConditions);
}

// The bytes of a chunk feature's value within the attached chunk data, or
// null when no attached chunk holds them. Called with the data lock held.
const uint8_t* FindChunkBytesLocked(const ParameterImpl& aImpl)
{
    const LxGenParameterArray::Impl& lArray = *aImpl.mArray;
    if (!aImpl.mChunkPlace || !lArray.mAttached)
    {
        return nullptr;
    }
    const LxGenChunkPlace& lPlace = *aImpl.mChunkPlace;
    for (const LxSdkLib::AttachedChunk& lChunk : lArray.mChunks)
    {
        if (lChunk.mID == lPlace.mChunkID)
        {
            // The first chunk of the ID decides; one too short for the place
            // leaves the feature without a value.
            const uint64_t lEnd = uint64_t(lPlace.mOffset) + lPlace.mLength;
            return lEnd <= lChunk.mSize ? lChunk.mData + lPlace.mOffset : nullptr;
        }
    }
    return nullptr;
}

bool IsReadableImpl(const ParameterImpl& aImpl)
{
    {
        DataLock lLock = LockData(aImpl);
        if (aImpl.mType == LxGenTypeCommand || aImpl.mAccess == LxGenAccessWriteOnly)
        {
            return false;
        }
        if (aImpl.mChunkPlace && FindChunkBytesLocked(aImpl) == nullptr)
        {
            return false;
        }
    }
    return IsAvailableImpl(aImpl);
}

bool IsWritableImpl(const ParameterImpl& aImpl)
{
    std::vector<GenCondition> lConditions;
    {
        DataLock lLock = LockData(aImpl);
        if (aImpl.mAccess == LxGenAccessReadOnly || aImpl.mChunkPlace)
        {
            return false;
        }
        lConditions = aImpl.mWritableWhile;
    }
    return IsAvailableImpl(aImpl) && ConditionsHold(lConditions);
}

uint64_t DecodeUnsigned(const uint8_t* aBytes, const LxGenChunkPlace& aPlace)
{
    uint64_t lValue = 0;
    for (uint32_t i = 0; i < aPlace.mLength; ++i)
    {
        const uint32_t lIndex = aPlace.mByteOrder == LxGenByteOrderBigEndian ? i : aPlace.mLength - 1 - i;
        lValue = (lValue << 8) | aBytes[lIndex];
    }
    return lValue;
}

int64_t DecodeInteger(const uint8_t* aBytes, const LxGenChunkPlace& aPlace)
{
    uint64_t lValue = DecodeUnsigned(aBytes, aPlace);
    if (aPlace.mSigned && aPlace.mLength < 8)
    {
        const uint64_t lSignBit = uint64_t(1) << (aPlace.mLength * 8 - 1);
        if ((lValue & lSignBit) != 0)
        {
            lValue |= ~((lSignBit << 1) - 1);
        }
    }
    return static_cast<int64_t>(lValue);
}

double DecodeFloat(const uint8_t* aBytes, const LxGenChunkPlace& aPlace)
{
    const uint64_t lBits = DecodeUnsigned(aBytes, aPlace);
    if (aPlace.mLength == 4)
    {
        float lValue;
        const uint32_t lBits32 = static_cast<uint32_t>(lBits);
        std::memcpy(&lValue, &lBits32, sizeof(lValue));
        return lValue;
    }
    double lValue;
    std::memcpy(&lValue, &lBits, sizeof(lValue));
    return lValue;
}

// Reads a value from the bound chunk, through the read hook (kept in aHook)
// or from the stored value (kept in aStored), after checking readability.
// The hook is copied under the data lock and called without it, so that it
// may use the array.
template <typename Value, typename Hook, typename Stored, typename FromChunk>
LxResult ReadValue(const ParameterImpl& aImpl, Hook ParameterImpl::*aHook, Stored ParameterImpl::*aStored,
                   FromChunk&& aFromChunk, Value& aValue)
{
    if (!IsReadableImpl(aImpl))
    {
        return DenyRead(aImpl);
    }
    Hook lHook;
    {
        DataLock lLock = LockData(aImpl);
        if (aImpl.mChunkPlace)
        {
            const uint8_t* lBytes = FindChunkBytesLocked(aImpl);
            if (lBytes == nullptr)
            {
                lLock.unlock();
                return DenyRead(aImpl);
            }
            aValue = aFromChunk(lBytes, *aImpl.mChunkPlace);
            return LxResult();
        }
        if (!(aImpl.*aHook))
        {
            aValue = Value(aImpl.*aStored);
            return LxResult();
        }
        lHook = aImpl.*aHook;
    }
    return lHook(aValue);
}

// Reads an integer-like value (integer, enumeration, boolean as 0/1) from the
// chunk, the read hook or the stored value. Readability is checked first.
LxResult ReadIntegerLike(const ParameterImpl& aImpl, int64_t& aValue)
{
    if (aImpl.mType != LxGenTypeBoolean)
    {
        return ReadValue(aImpl, &ParameterImpl::mIntegerRead, &ParameterImpl::mInteger, DecodeInteger, aValue);
    }
    bool lValue = false;
    LxResult lResult = ReadValue(
        aImpl, &ParameterImpl::mBooleanRead, &ParameterImpl::mBoolean,
        [](const uint8_t* aBytes, const LxGenChunkPlace& aPlace) { return DecodeInteger(aBytes, aPlace) != 0; },
        lValue);
    if (lResult.IsOK())
    {
        aValue = lValue ? 1 : 0;
    }
    return lResult;
}

// Under the data lock, copies a field of the parameter to aValue, or replaces
// it with aValue.
template <typename Field>
LxResult GetLocked(const ParameterImpl& aImpl, const Field ParameterImpl::*aField, Field& aValue)
{
    DataLock lLock = LockData(aImpl);
    aValue = aImpl.*aField;
    return LxResult();
}

template <typename Field>
void SetLocked(ParameterImpl& aImpl, Field ParameterImpl::*aField, Field aValue)
{
    DataLock lLock = LockData(aImpl);
    aImpl.*aField = std::move(aValue);
}

// The store step of a value write: replaces the field and tells whether the
// value changed. Called with the data lock held.
template <typename Field, typename Value>
auto StoreInto(Field ParameterImpl::*aField, const Value& aValue)
{
    return [aField, &aValue](ParameterImpl& aImpl) {
        const bool lChanged = aImpl.*aField != aValue;
        aImpl.*aField = aValue;
        return lChanged;
    };
}

const LxGenEnumEntry* FindEntryLocked(const ParameterImpl& aImpl, int64_t aValue)
{
    for (const auto& lEntry : aImpl.mEntries)
    {
        int64_t lValue = 0;
        lEntry->GetValue(lValue);
        if (lValue == aValue)
        {
            return lEntry.get();
        }
    }
    return nullptr;
}

const LxGenEnumEntry* FindEntryLocked(const ParameterImpl& aImpl, const std::string& aName)
{
    for (const auto& lEntry : aImpl.mEntries)
    {
        LxString lName;
        lEntry->GetName(lName);
        if (lName.GetString() == aName)
        {
            return lEntry.get();
        }
    }
    return nullptr;
}

// Follows the availability conditions from aFrom; true when they reach
// aTarget. Called with the data lock held.
bool AvailabilityReaches(const LxGenParameter* aFrom, const LxGenParameter* aTarget, int aDepth = 0)
{
    if (aFrom == aTarget)
    {
        return true;
    }
    if (aDepth > 64)
    {
        return true; // treat an absurdly deep chain as a cycle
    }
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

namespace LxSdkLib
{

namespace
{

// The writes in progress on this thread and the parameters they changed.
struct PendingNotifications
{
    int mDepth = 0;
    std::vector<LxGenParameter*> mParameters;
};

thread_local PendingNotifications tPending;

void AddPending(LxGenParameter* aParameter)
{
    std::vector<LxGenParameter*>& lList = tPending.mParameters;
    if (std::find(lList.begin(), lList.end(), aParameter) == lList.end())
    {
        lList.push_back(aParameter);
    }
}

} // namespace

NotificationScope::NotificationScope()
{
    ++tPending.mDepth;
}

NotificationScope::~NotificationScope()
{
    if (--tPending.mDepth > 0)
    {
        return;
    }
    // Sinks may write parameters themselves; their writes open scopes of
    // their own and notify on their own, so the list is taken first.
    std::vector<LxGenParameter*> lParameters;
    lParameters.swap(tPending.mParameters);
    for (LxGenParameter* lParameter : lParameters)
    {
        NotifySinks(lParameter);
    }
}

void NotificationScope::Add(LxGenParameter* aParameter, bool aWithDependants)
{
    AddPending(aParameter);
    if (!aWithDependants)
    {
        return;
    }
    std::vector<LxGenParameter*> lDependants;
    {
        LxGenParameter::Impl& lImpl = GenParameterAccess::Of(aParameter);
        DataLock lLock = LockData(lImpl);
        lDependants = lImpl.mDependants;
    }
    for (LxGenParameter* lDependant : lDependants)
    {
        AddPending(lDependant);
    }
}

bool ReadConditionValue(const LxGenParameter* aParameter, int64_t& aValue)
{
    const LxGenParameter::Impl& lImpl = GenParameterAccess::Of(aParameter);
    return ReadIntegerLike(lImpl, aValue).IsOK();
}

void NotifySinks(LxGenParameter* aParameter)
{
    GenParameterAccess::Of(aParameter).mSinks.ForEach(
        [aParameter](LxGenEventSink* aSink) { aSink->OnParameterChanged(aParameter); });
}

} // namespace LxSdkLib

LxGenEventSink::~LxGenEventSink() = default;

LxGenParameter::LxGenParameter()
    : mImpl(std::make_unique<Impl>())
{
    mImpl->mSelf = this;
}

LxGenParameter::~LxGenParameter() = default;

LxGenType LxGenParameter::GetType() const
{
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
    return mImpl->mChunkPlace ? LxGenAccessReadOnly : mImpl->mAccess;
}

bool LxGenParameter::IsAvailable() const
{
    return IsAvailableImpl(*mImpl);
}

bool LxGenParameter::IsReadable() const
{
    return IsReadableImpl(*mImpl);
}

bool LxGenParameter::IsWritable() const
{
    return IsWritableImpl(*mImpl);
}

bool LxGenParameter::IsChunkFeature() const
{
    DataLock lLock = LockData(*mImpl);
    return mImpl->mChunkPlace.has_value();
}

LxString LxGenParameter::ToString() const
{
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
        char lText[400];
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
            return LxString(std::to_string(lValue));
        }
        lEntry->GetName(lName);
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

namespace
{

// Parses a whole text as a signed 64-bit integer, in decimal or after "0x"
// in hexadecimal.
LxResult ParseInteger(const std::string& aText, int64_t& aValue)
{
    const char* lBegin = aText.data();
    const char* lEnd = lBegin + aText.size();
    bool lNegative = false;
    if (lBegin != lEnd && (*lBegin == '-' || *lBegin == '+'))
    {
        lNegative = *lBegin == '-';
        ++lBegin;
    }
    int lBase = 10;
    if (lEnd - lBegin > 2 && lBegin[0] == '0' && (lBegin[1] == 'x' || lBegin[1] == 'X'))
    {
        lBase = 16;
        lBegin += 2;
    }
    uint64_t lMagnitude = 0;
    const std::from_chars_result lResult = std::from_chars(lBegin, lEnd, lMagnitude, lBase);
    if (lBegin == lEnd || lResult.ptr != lEnd)
    {
        return LxResult(LxResult::INVALID_PARAMETER, LxString("\"" + aText + "\" is not an integer."));
    }
    const uint64_t lLimit = lNegative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
    if (lResult.ec == std::errc::result_out_of_range || lMagnitude > lLimit)
    {
        return LxResult(LxResult::ERR_OVERFLOW, LxString("\"" + aText + "\" is outside the 64-bit range."));
    }
    aValue = lNegative ? static_cast<int64_t>(0 - lMagnitude) : static_cast<int64_t>(lMagnitude);
    return LxResult();
}

// Parses a whole text as a number, whatever the process's locale says about
// the decimal point.
LxResult ParseFloat(const std::string& aText, double& aValue)
{
    const char* lBegin = aText.data();
    const char* lEnd = lBegin + aText.size();
    if (lBegin != lEnd && *lBegin == '+')
    {
        ++lBegin;
    }
    double lValue = 0.0;
    const std::from_chars_result lResult = std::from_chars(lBegin, lEnd, lValue);
    if (lBegin == lEnd || lResult.ptr != lEnd)
    {
        return LxResult(LxResult::INVALID_PARAMETER, LxString("\"" + aText + "\" is not a number."));
    }
    if (lResult.ec == std::errc::result_out_of_range)
    {
        return LxResult(LxResult::ERR_OVERFLOW, LxString("\"" + aText + "\" is outside the range of a number."));
    }
    aValue = lValue;
    return LxResult();
}

} // namespace

LxResult LxGenParameter::FromString(const LxString& aValue)
{
    const std::string& lText = aValue.GetString();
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
        return static_cast<LxGenEnum*>(this)->SetValue(aValue);
    case LxGenTypeBoolean:
        if (lText == "true" || lText == "1")
        {
            return static_cast<LxGenBoolean*>(this)->SetValue(true);
        }
        if (lText == "false" || lText == "0")
        {
            return static_cast<LxGenBoolean*>(this)->SetValue(false);
        }
        return LxResult(LxResult::INVALID_PARAMETER, LxString("\"" + lText + "\" is not a boolean."));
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

LxResult AddCondition(LxGenParameter* aSelf, LxGenParameter* aCondition, int64_t aValue, bool aForAvailability)
{
    ParameterImpl& lImpl = LxSdkLib::GenParameterAccess::Of(aSelf);
    if (aCondition == nullptr || aCondition == aSelf)
    {
        return Failure(LxResult::INVALID_PARAMETER, lImpl, "cannot depend on itself or on nothing.");
    }
    ParameterImpl& lConditionImpl = LxSdkLib::GenParameterAccess::Of(aCondition);
    const LxGenType lType = lConditionImpl.mType;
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
            lLock.unlock();
            return Failure(LxResult::INVALID_PARAMETER, lImpl, "would depend on its own availability.");
        }
        (aForAvailability ? lImpl.mAvailableWhile : lImpl.mWritableWhile).push_back(GenCondition{aCondition, aValue});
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
    return mImpl->mArray->mOwner;
}

namespace
{

// The common course of every typed write: the parameter's value writes are
// serialised, the parameter must be writable, aCheck validates the value and fetches the
// write hook under the data lock, the hook runs without it, aStore stores
// the value under it and says whether it changed. The sinks hear of every
// successful write, the dependants only of a changed value.
template <typename Check, typename Hook, typename Store>
LxResult Write(LxGenParameter* aSelf, Check&& aCheck, Hook&& aCallHook, Store&& aStore)
{
    ParameterImpl& lImpl = LxSdkLib::GenParameterAccess::Of(aSelf);
    NotificationScope lScope;
    std::unique_lock<std::recursive_mutex> lWrite(lImpl.mWriteMutex, std::defer_lock);
    if (lImpl.mType != LxGenTypeCommand)
    {
        lWrite.lock();
    }
    if (!IsWritableImpl(lImpl))
    {
        return DenyWrite(lImpl);
    }
    {
        DataLock lLock = LockData(lImpl);
        LxResult lResult = aCheck(lImpl);
        if (lResult.IsFailure())
        {
            return lResult;
        }
    }
    LxResult lResult = aCallHook();
    if (lResult.IsFailure())
    {
        return lResult;
    }
    bool lChanged = false;
    {
        DataLock lLock = LockData(lImpl);
        lChanged = aStore(lImpl);
    }
    NotificationScope::Add(aSelf, false);
    if (lChanged)
    {
        NotificationScope::Add(aSelf, true);
    }
    return LxResult();
}

// A producer's store: no checks, the sinks and dependants hear only of a change.
template <typename Store>
void Update(LxGenParameter* aSelf, Store&& aStore)
{
    ParameterImpl& lImpl = LxSdkLib::GenParameterAccess::Of(aSelf);
    NotificationScope lScope;
    bool lChanged = false;
    {
        DataLock lLock = LockData(lImpl);
        lChanged = aStore(lImpl);
    }
    if (lChanged)
    {
        NotificationScope::Add(aSelf, true);
    }
}

} // namespace

// Integer.

LxGenInteger::LxGenInteger() = default;

LxResult LxGenInteger::GetValue(int64_t& aValue) const
{
    return ReadIntegerLike(*mImpl, aValue);
}

LxResult LxGenInteger::SetValue(int64_t aValue)
{
    WriteHook lHook;
    return Write(
        this,
        [&](ParameterImpl& aImpl) {
            if (aValue < aImpl.mMin || aValue > aImpl.mMax)
            {
                return LxResult(LxResult::ERR_OVERFLOW,
                                LxString("\"" + aImpl.mName + "\": " + std::to_string(aValue) + " is outside [" +
                                         std::to_string(aImpl.mMin) + ", " + std::to_string(aImpl.mMax) + "]."));
            }
            // The difference fits in 64 unsigned bits since aValue >= mMin.
            const uint64_t lSteps = uint64_t(aValue) - uint64_t(aImpl.mMin);
            if (lSteps % uint64_t(aImpl.mIncrement) != 0)
            {
                return LxResult(LxResult::INVALID_PARAMETER,
                                LxString("\"" + aImpl.mName + "\": " + std::to_string(aValue) +
                                         " is not on the increment " + std::to_string(aImpl.mIncrement) + "."));
            }
            lHook = aImpl.mIntegerWrite;
            return LxResult();
        },
        [&] { return lHook ? lHook(aValue) : LxResult(); },
        StoreInto(&ParameterImpl::mInteger, aValue));
}

LxResult LxGenInteger::GetMin(int64_t& aMin) const
{
    return GetLocked(*mImpl, &ParameterImpl::mMin, aMin);
}

LxResult LxGenInteger::GetMax(int64_t& aMax) const
{
    return GetLocked(*mImpl, &ParameterImpl::mMax, aMax);
}

LxResult LxGenInteger::GetIncrement(int64_t& aIncrement) const
{
    return GetLocked(*mImpl, &ParameterImpl::mIncrement, aIncrement);
}

LxResult LxGenInteger::SetRange(int64_t aMin, int64_t aMax, int64_t aIncrement)
{
    if (aMin > aMax || aIncrement < 1)
    {
        return Failure(LxResult::INVALID_PARAMETER, *mImpl, "needs a minimum up to its maximum and an increment of 1 or more.");
    }
    DataLock lLock = LockData(*mImpl);
    mImpl->mMin = aMin;
    mImpl->mMax = aMax;
    mImpl->mIncrement = aIncrement;
    return LxResult();
}

void LxGenInteger::SetReadHook(ReadHook aHook)
{
    SetLocked(*mImpl, &ParameterImpl::mIntegerRead, std::move(aHook));
}

void LxGenInteger::SetWriteHook(WriteHook aHook)
{
    SetLocked(*mImpl, &ParameterImpl::mIntegerWrite, std::move(aHook));
}

void LxGenInteger::Update(int64_t aValue)
{
    ::Update(this, StoreInto(&ParameterImpl::mInteger, aValue));
}

// Float.

LxGenFloat::LxGenFloat() = default;

LxResult LxGenFloat::GetValue(double& aValue) const
{
    return ReadValue(*mImpl, &ParameterImpl::mFloatRead, &ParameterImpl::mFloat, DecodeFloat, aValue);
}

LxResult LxGenFloat::SetValue(double aValue)
{
    WriteHook lHook;
    return Write(
        this,
        [&](ParameterImpl& aImpl) {
            if (std::isnan(aValue))
            {
                return LxResult(LxResult::INVALID_PARAMETER, LxString("\"" + aImpl.mName + "\" cannot be NaN."));
            }
            if (aValue < aImpl.mFloatMin || aValue > aImpl.mFloatMax)
            {
                return LxResult(LxResult::ERR_OVERFLOW, LxString("\"" + aImpl.mName + "\": the value is outside its range."));
            }
            lHook = aImpl.mFloatWrite;
            return LxResult();
        },
        [&] { return lHook ? lHook(aValue) : LxResult(); },
        StoreInto(&ParameterImpl::mFloat, aValue));
}

LxResult LxGenFloat::GetMin(double& aMin) const
{
    return GetLocked(*mImpl, &ParameterImpl::mFloatMin, aMin);
}

LxResult LxGenFloat::GetMax(double& aMax) const
{
    return GetLocked(*mImpl, &ParameterImpl::mFloatMax, aMax);
}

LxResult LxGenFloat::GetUnit(LxString& aUnit) const
{
    DataLock lLock = LockData(*mImpl);
    aUnit = LxString(mImpl->mUnit);
    return LxResult();
}

int32_t LxGenFloat::GetPrecision() const
{
    DataLock lLock = LockData(*mImpl);
    return mImpl->mPrecision;
}

LxResult LxGenFloat::SetRange(double aMin, double aMax)
{
    if (!(aMin <= aMax))
    {
        return Failure(LxResult::INVALID_PARAMETER, *mImpl, "needs a minimum up to its maximum.");
    }
    DataLock lLock = LockData(*mImpl);
    mImpl->mFloatMin = aMin;
    mImpl->mFloatMax = aMax;
    return LxResult();
}

void LxGenFloat::SetUnit(const LxString& aUnit)
{
    DataLock lLock = LockData(*mImpl);
    mImpl->mUnit = aUnit.GetString();
}

void LxGenFloat::SetPrecision(int32_t aPrecision)
{
    DataLock lLock = LockData(*mImpl);
    mImpl->mPrecision = std::clamp(aPrecision, 0, 30);
}

void LxGenFloat::SetReadHook(ReadHook aHook)
{
    SetLocked(*mImpl, &ParameterImpl::mFloatRead, std::move(aHook));
}

void LxGenFloat::SetWriteHook(WriteHook aHook)
{
    SetLocked(*mImpl, &ParameterImpl::mFloatWrite, std::move(aHook));
}

void LxGenFloat::Update(double aValue)
{
    ::Update(this, StoreInto(&ParameterImpl::mFloat, aValue));
}

// Enumeration entries.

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

// Enumeration.

LxGenEnum::LxGenEnum() = default;

LxResult LxGenEnum::GetValue(int64_t& aValue) const
{
    return ReadIntegerLike(*mImpl, aValue);
}

LxResult LxGenEnum::GetValue(LxString& aValue) const
{
    int64_t lValue = 0;
    LxResult lResult = GetValue(lValue);
    if (lResult.IsFailure())
    {
        return lResult;
    }
    DataLock lLock = LockData(*mImpl);
    const LxGenEnumEntry* lEntry = FindEntryLocked(*mImpl, lValue);
    if (lEntry == nullptr)
    {
        return LxResult(LxResult::INVALID_DATA,
                        LxString("\"" + mImpl->mName + "\" has no entry for " + std::to_string(lValue) + "."));
    }
    return lEntry->GetName(aValue);
}

namespace
{

LxResult SetEnumEntry(LxGenParameter* aSelf, const std::function<const LxGenEnumEntry*(const ParameterImpl&)>& aFind,
                      const std::string& aWhat)
{
    int64_t lValue = 0;
    LxGenEnum::WriteHook lHook;
    return Write(
        aSelf,
        [&](ParameterImpl& aImpl) {
            const LxGenEnumEntry* lEntry = aFind(aImpl);
            if (lEntry == nullptr || !lEntry->IsAvailable())
            {
                return LxResult(LxResult::INVALID_PARAMETER,
                                LxString("\"" + aImpl.mName + "\" has no available entry " + aWhat + "."));
            }
            lEntry->GetValue(lValue);
            lHook = aImpl.mIntegerWrite;
            return LxResult();
        },
        [&] { return lHook ? lHook(lValue) : LxResult(); },
        StoreInto(&ParameterImpl::mInteger, lValue));
}

} // namespace

LxResult LxGenEnum::SetValue(int64_t aValue)
{
    return SetEnumEntry(
        this, [aValue](const ParameterImpl& aImpl) { return FindEntryLocked(aImpl, aValue); }, std::to_string(aValue));
}

LxResult LxGenEnum::SetValue(const LxString& aValue)
{
    const std::string& lName = aValue.GetString();
    return SetEnumEntry(
        this, [&lName](const ParameterImpl& aImpl) { return FindEntryLocked(aImpl, lName); }, "\"" + lName + "\"");
}

LxResult LxGenEnum::GetEntriesCount(int64_t& aCount) const
{
    DataLock lLock = LockData(*mImpl);
    aCount = static_cast<int64_t>(mImpl->mEntries.size());
    return LxResult();
}

LxResult LxGenEnum::GetEntryByIndex(int64_t aIndex, const LxGenEnumEntry** aEntry) const
{
    if (aEntry == nullptr)
    {
        return LxResult(LxResult::INVALID_PARAMETER);
    }
    DataLock lLock = LockData(*mImpl);
    if (aIndex < 0 || aIndex >= static_cast<int64_t>(mImpl->mEntries.size()))
    {
        return LxResult(LxResult::NOT_FOUND);
    }
    *aEntry = mImpl->mEntries[static_cast<size_t>(aIndex)].get();
    return LxResult();
}

LxResult LxGenEnum::GetEntryByName(const LxString& aName, const LxGenEnumEntry** aEntry) const
{
    if (aEntry == nullptr)
    {
        return LxResult(LxResult::INVALID_PARAMETER);
    }
    DataLock lLock = LockData(*mImpl);
    *aEntry = FindEntryLocked(*mImpl, aName.GetString());
    return *aEntry != nullptr ? LxResult() : LxResult(LxResult::NOT_FOUND);
}

LxResult LxGenEnum::GetEntryByValue(int64_t aValue, const LxGenEnumEntry** aEntry) const
{
    if (aEntry == nullptr)
    {
        return LxResult(LxResult::INVALID_PARAMETER);
    }
    DataLock lLock = LockData(*mImpl);
    *aEntry = FindEntryLocked(*mImpl, aValue);
    return *aEntry != nullptr ? LxResult() : LxResult(LxResult::NOT_FOUND);
}

LxGenEnumEntry* LxGenEnum::AddEntry(const LxString& aName, int64_t aValue, const LxString& aDisplayName)
{
    DataLock lLock = LockData(*mImpl);
    if (aName.IsEmpty() || FindEntryLocked(*mImpl, aName.GetString()) != nullptr ||
        FindEntryLocked(*mImpl, aValue) != nullptr)
    {
        return nullptr;
    }
    if (mImpl->mEntries.empty())
    {
        mImpl->mInteger = aValue;
    }
    mImpl->mEntries.push_back(std::make_unique<LxGenEnumEntry>(aName, aValue, aDisplayName));
    return mImpl->mEntries.back().get();
}

void LxGenEnum::SetReadHook(ReadHook aHook)
{
    SetLocked(*mImpl, &ParameterImpl::mIntegerRead, std::move(aHook));
}

void LxGenEnum::SetWriteHook(WriteHook aHook)
{
    SetLocked(*mImpl, &ParameterImpl::mIntegerWrite, std::move(aHook));
}

void LxGenEnum::Update(int64_t aValue)
{
    ::Update(this, StoreInto(&ParameterImpl::mInteger, aValue));
}

// Boolean.

LxGenBoolean::LxGenBoolean() = default;

LxResult LxGenBoolean::GetValue(bool& aValue) const
{
    int64_t lValue = 0;
    LxResult lResult = ReadIntegerLike(*mImpl, lValue);
    if (lResult.IsOK())
    {
        aValue = lValue != 0;
    }
    return lResult;
}

LxResult LxGenBoolean::SetValue(bool aValue)
{
    WriteHook lHook;
    return Write(
        this,
        [&](ParameterImpl& aImpl) {
            lHook = aImpl.mBooleanWrite;
            return LxResult();
        },
        [&] { return lHook ? lHook(aValue) : LxResult(); },
        StoreInto(&ParameterImpl::mBoolean, aValue));
}

void LxGenBoolean::SetReadHook(ReadHook aHook)
{
    SetLocked(*mImpl, &ParameterImpl::mBooleanRead, std::move(aHook));
}

void LxGenBoolean::SetWriteHook(WriteHook aHook)
{
    SetLocked(*mImpl, &ParameterImpl::mBooleanWrite, std::move(aHook));
}

void LxGenBoolean::Update(bool aValue)
{
    ::Update(this, StoreInto(&ParameterImpl::mBoolean, aValue));
}

// Command.

LxGenCommand::LxGenCommand() = default;

LxResult LxGenCommand::Execute()
{
    ExecuteHook lHook;
    return Write(
        this,
        [&](ParameterImpl& aImpl) {
            lHook = aImpl.mExecute;
            return LxResult();
        },
        [&] { return lHook ? lHook() : LxResult(); }, [](ParameterImpl&) { return false; });
}

LxResult LxGenCommand::IsDone(bool& aDone) const
{
    // Commands complete inside Execute.
    aDone = true;
    return LxResult();
}

void LxGenCommand::SetExecuteHook(ExecuteHook aHook)
{
    SetLocked(*mImpl, &ParameterImpl::mExecute, std::move(aHook));
}

// String.

LxGenString::LxGenString() = default;

LxResult LxGenString::GetValue(LxString& aValue) const
{
    return ReadValue(*mImpl, &ParameterImpl::mStringRead, &ParameterImpl::mString,
                     [](const uint8_t* aBytes, const LxGenChunkPlace& aPlace) {
                         // The text ends at its first zero byte or at the end of its place.
                         const char* lText = reinterpret_cast<const char*>(aBytes);
                         const void* lZero = std::memchr(lText, 0, aPlace.mLength);
                         const size_t lLength = lZero != nullptr
                                                    ? static_cast<size_t>(static_cast<const char*>(lZero) - lText)
                                                    : aPlace.mLength;
                         return LxString(lText, lLength);
                     },
                     aValue);
}

LxResult LxGenString::SetValue(const LxString& aValue)
{
    WriteHook lHook;
    return Write(
        this,
        [&](ParameterImpl& aImpl) {
            if (aImpl.mMaxLength > 0 && static_cast<int64_t>(aValue.GetLength()) > aImpl.mMaxLength)
            {
                return LxResult(LxResult::ERR_OVERFLOW,
                                LxString("\"" + aImpl.mName + "\" takes at most " + std::to_string(aImpl.mMaxLength) +
                                         " characters."));
            }
            lHook = aImpl.mStringWrite;
            return LxResult();
        },
        [&] { return lHook ? lHook(aValue) : LxResult(); },
        StoreInto(&ParameterImpl::mString, aValue.GetString()));
}

LxResult LxGenString::GetMaxLength(int64_t& aMaxLength) const
{
    return GetLocked(*mImpl, &ParameterImpl::mMaxLength, aMaxLength);
}

void LxGenString::SetMaxLength(int64_t aMaxLength)
{
    DataLock lLock = LockData(*mImpl);
    mImpl->mMaxLength = std::max<int64_t>(aMaxLength, 0);
}

void LxGenString::SetReadHook(ReadHook aHook)
{
    SetLocked(*mImpl, &ParameterImpl::mStringRead, std::move(aHook));
}

void LxGenString::SetWriteHook(WriteHook aHook)
{
    SetLocked(*mImpl, &ParameterImpl::mStringWrite, std::move(aHook));
}

void LxGenString::Update(const LxString& aValue)
{
    ::Update(this, StoreInto(&ParameterImpl::mString, aValue.GetString()));
}
