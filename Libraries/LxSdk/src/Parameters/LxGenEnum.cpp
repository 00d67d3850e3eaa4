/*
 * Gives an enumeration parameter its value, held as a plain integer in the shared parameter
 * record, and a list of entries that tie integers to names. Reads go through the integer path and
 * then look the entry up when a name is wanted; writes by name or by number meet in one helper
 * that finds the entry first and hands its integer on. Adding entries keeps names and values
 * unique, which both lookups count on. The lookups take no lock themselves, so the data lock must
 * be held around them.
 */
#include <LxSdk/LxGenParameter.h>

#include "Parameters/GenValueAccess.h"

#include <functional>

using LxSdkLib::DataLock;
using LxSdkLib::LockData;
using LxSdkLib::ParameterImpl;
using LxSdkLib::ReadIntegerLike;
using LxSdkLib::SetLocked;
using LxSdkLib::StoreInto;
using LxSdkLib::UpdateValue;
using LxSdkLib::WriteValue;

namespace LxSdkLib
{

// Walks mEntries without locking, so the caller must hold the data lock. Null means that no entry
// has the value; a found entry stays owned by mEntries.
const LxGenEnumEntry* FindEntryLocked(const ParameterImpl& aImpl, int64_t aValue)
{
    for (const auto& lEntry : aImpl.mEntries)
    {
        int64_t lValue = 0;
        // On failure the value keeps its default, which the checks that follow treat as absent.
        (void)lEntry->GetValue(lValue);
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
        // On failure the value keeps its default, which the checks that follow treat as absent.
        (void)lEntry->GetName(lName);
        // The match is exact and case-sensitive, so "on" does not find "On".
        if (lName.GetString() == aName)
        {
            return lEntry.get();
        }
    }
    return nullptr;
}

} // namespace LxSdkLib

using LxSdkLib::FindEntryLocked;

LxGenEnum::LxGenEnum() = default;

LxResult LxGenEnum::GetValue(int64_t& aValue) const
{
    return ReadIntegerLike(*mImpl, aValue);
}

LxResult LxGenEnum::GetValue(LxString& aValue) const
{
    int64_t lValue = 0;
    // The number is read before the lock is taken; a failed read returns its own result and leaves
    // aValue untouched.
    LxResult lResult = GetValue(lValue);
    if (lResult.IsFailure())
    {
        return lResult;
    }
    DataLock lLock = LockData(*mImpl);
    const LxGenEnumEntry* lEntry = FindEntryLocked(*mImpl, lValue);
    // A number can be current without having an entry, for instance 7 when no entry stands for 7.
    // That gives INVALID_DATA here, while ToString falls back to the text "7".
    if (lEntry == nullptr)
    {
        return LxResult(LxResult::INVALID_DATA,
                        LxString("\"" + mImpl->mName + "\" has no entry for " + std::to_string(lValue) + "."));
    }
    return lEntry->GetName(aValue);
}

namespace
{

// Both setters end here and differ only in aFind, which picks the entry, and aWhat, which names it
// in the error. The check fills lValue and lHook and the hook call reads them, so the check has to
// run first.
LxResult SetEnumEntry(LxGenParameter* aSelf, const std::function<const LxGenEnumEntry*(const ParameterImpl&)>& aFind,
                      const std::string& aWhat)
{
    int64_t lValue = 0;
    LxGenEnum::WriteHook lHook;
    return WriteValue(
        aSelf,
        [&](ParameterImpl& aImpl) {
            const LxGenEnumEntry* lEntry = aFind(aImpl);
            // An entry switched off by SetAvailable(false) is refused just like a missing one.
            if (lEntry == nullptr || !lEntry->IsAvailable())
            {
                return LxResult(LxResult::INVALID_PARAMETER,
                                LxString("\"" + aImpl.mName + "\" has no available entry " + aWhat + "."));
            }
            // On failure the value keeps its default, which the checks that follow treat as absent.
            (void)lEntry->GetValue(lValue);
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
    // The lambda keeps a reference to lName, which lives until this call returns.
    return SetEnumEntry(
        this, [&lName](const ParameterImpl& aImpl) { return FindEntryLocked(aImpl, lName); }, "\"" + lName + "\"");
}

LxResult LxGenEnum::GetEntriesCount(int64_t& aCount) const
{
    DataLock lLock = LockData(*mImpl);
    aCount = static_cast<int64_t>(mImpl->mEntries.size());
    return LxResult();
}

// The index follows the order in which entries were added. A bad index gives NOT_FOUND and leaves
// *aEntry as it was, unlike the lookups by name and value, which set it to null.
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
    // An empty name, or a name or value already taken, adds nothing and gives null.
    if (aName.IsEmpty() || FindEntryLocked(*mImpl, aName.GetString()) != nullptr ||
        FindEntryLocked(*mImpl, aValue) != nullptr)
    {
        return nullptr;
    }
    if (mImpl->mEntries.empty())
    {
        // The first entry supplies the starting value: after adding "Off" as 3 and then "On" as 1,
        // the stored value is 3.
        mImpl->mInteger = aValue;
    }
    mImpl->mEntries.push_back(std::make_unique<LxGenEnumEntry>(aName, aValue, aDisplayName));
    // Each entry has its own allocation, so the returned pointer survives later growth of the
    // vector.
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
    // The value is passed on without an entry lookup, unlike in SetValue.
    UpdateValue(this, StoreInto(&ParameterImpl::mInteger, aValue));
}
