#pragma once

// The common course of every parameter kind's reads and writes: the data
// lock, the rights, the read from chunk, hook or stored value, and the write
// with its hook, its store and its notifications. Internal to the SDK.

#include "Parameters/ChunkValue.h"
#include "Parameters/GenParameterImpl.h"
#include "Parameters/NotificationScope.h"

#include <mutex>
#include <string>
#include <utility>

namespace LxSdkLib
{

using ParameterImpl = LxGenParameter::Impl;
using DataLock = std::unique_lock<std::mutex>;

inline DataLock LockData(const ParameterImpl& aImpl)
{
    return DataLock(aImpl.mArray->mDataMutex);
}

// A failure whose text starts with the parameter's quoted name.
LxResult Failure(uint32_t aCode, const ParameterImpl& aImpl, const char* aWhat);
LxResult DenyRead(const ParameterImpl& aImpl);
LxResult DenyWrite(const ParameterImpl& aImpl);

bool IsAvailableImpl(const ParameterImpl& aImpl);
bool IsReadableImpl(const ParameterImpl& aImpl);
bool IsWritableImpl(const ParameterImpl& aImpl);

// Reads a parameter's value as an integer (integers, enumerations, booleans
// as 0/1), for dependencies and chunk features. False when not readable.
bool ReadConditionValue(const LxGenParameter* aParameter, int64_t& aValue);

// The enumeration entry with aValue or aName, or null. Called with the data
// lock held.
const LxGenEnumEntry* FindEntryLocked(const ParameterImpl& aImpl, int64_t aValue);
const LxGenEnumEntry* FindEntryLocked(const ParameterImpl& aImpl, const std::string& aName);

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
LxResult ReadIntegerLike(const ParameterImpl& aImpl, int64_t& aValue);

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

// The common course of every typed write: the parameter's value writes are
// serialised, the parameter must be writable, aCheck validates the value and fetches the
// write hook under the data lock, the hook runs without it, aStore stores
// the value under it and says whether it changed. The sinks hear of every
// successful write, the dependants only of a changed value.
template <typename Check, typename Hook, typename Store>
LxResult WriteValue(LxGenParameter* aSelf, Check&& aCheck, Hook&& aCallHook, Store&& aStore)
{
    ParameterImpl& lImpl = GenParameterAccess::Of(aSelf);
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
void UpdateValue(LxGenParameter* aSelf, Store&& aStore)
{
    ParameterImpl& lImpl = GenParameterAccess::Of(aSelf);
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

} // namespace LxSdkLib
