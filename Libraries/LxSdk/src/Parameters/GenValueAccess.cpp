/*
 * Decides whether a parameter can be read or written now, and reads integer-like values for the
 * typed classes and for conditions. The two depend on each other: a right may hang on conditions,
 * and testing one reads another parameter, which checks that parameter's rights in turn. The data
 * mutex is shared by the whole array and not recursive, so conditions are copied under the lock
 * and tested after its release.
 */
#include "Parameters/GenValueAccess.h"

namespace LxSdkLib
{

namespace
{

// An empty list holds. A parameter that cannot be read fails its condition. Availability
// conditions must not form a circle, as the reads would then recurse without end.
bool ConditionsHold(const std::vector<GenCondition>& aConditions)
{
    for (const GenCondition& lCondition : aConditions)
    {
        int64_t lValue = 0;
        if (!ReadConditionValue(lCondition.mParameter, lValue) || lValue != lCondition.mValue)
        {
            return false;
        }
    }
    return true;
}

} // namespace

// Takes the data lock itself, so it must not be called by anyone holding it; ReadValue unlocks
// first for this reason.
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

bool IsReadableImpl(const ParameterImpl& aImpl)
{
    {
        DataLock lLock = LockData(aImpl);
        if (aImpl.mType == LxGenTypeCommand || aImpl.mAccess == LxGenAccessWriteOnly)
        {
            return false;
        }
        // The chunk can be detached once the lock is released, so ReadValue looks for the bytes
        // again.
        if (aImpl.mChunkPlace && FindChunkBytesLocked(aImpl) == nullptr)
        {
            return false;
        }
    }
    // Called outside the block above, because it takes the same lock.
    return IsAvailableImpl(aImpl);
}

bool IsWritableImpl(const ParameterImpl& aImpl)
{
    std::vector<GenCondition> lConditions;
    {
        DataLock lLock = LockData(aImpl);
        // A value bound to a chunk comes from the attached data, so it is never writable, whatever
        // its access says.
        if (aImpl.mAccess == LxGenAccessReadOnly || aImpl.mChunkPlace)
        {
            return false;
        }
        lConditions = aImpl.mWritableWhile;
    }
    return IsAvailableImpl(aImpl) && ConditionsHold(lConditions);
}

LxResult ReadIntegerLike(const ParameterImpl& aImpl, int64_t& aValue)
{
    if (aImpl.mType != LxGenTypeBoolean)
    {
        // Enumerations take this way too, since they share the integer's field and read hook.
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

bool ReadConditionValue(const LxGenParameter* aParameter, int64_t& aValue)
{
    const LxGenParameter::Impl& lImpl = GenParameterAccess::Of(aParameter);
    return ReadIntegerLike(lImpl, aValue).IsOK();
}

} // namespace LxSdkLib
