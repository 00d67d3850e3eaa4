/*
 * Owns a set of parameters, finds them by index, name or type, and attaches the chunk data that
 * chunk features take their values from. One list owns the parameters in the order they were added
 * and a map points at the same objects by name; both grow together under one mutex. The by-name
 * getters and setters look up the typed parameter and then hand over to it. Attaching parses a
 * buffer first, swaps the chunks in only on success, and queues notices for the features
 * concerned.
 */
#include <LxSdk/LxGenParameterArray.h>

#include "Buffers/ChunkLayout.h"
#include "Parameters/GenParameterImpl.h"
#include "Parameters/NotificationScope.h"

#include <algorithm>

using LxSdkLib::AttachedChunk;
using LxSdkLib::GenParameterAccess;
using LxSdkLib::NotificationScope;

namespace
{

using DataLock = std::unique_lock<std::mutex>;

LxResult NotFound(const LxString& aName, const char* aKind)
{
    return LxResult(LxResult::NOT_FOUND, LxString(std::string("No ") + aKind + " parameter \"" + aName.GetString() + "\"."));
}

} // namespace

LxGenParameterArray::LxGenParameterArray()
    : mImpl(std::make_unique<Impl>())
{
    // Parameters hold a pointer to this record, and their GetArray comes back to the array through
    // mOwner.
    mImpl->mOwner = this;
}

LxGenParameterArray::~LxGenParameterArray() = default;

uint32_t LxGenParameterArray::GetCount() const
{
    // A std::mutex cannot be locked twice by one thread, so nothing that takes mDataMutex may be
    // called while this is held.
    DataLock lLock(mImpl->mDataMutex);
    return static_cast<uint32_t>(mImpl->mParameters.size());
}

LxGenParameter* LxGenParameterArray::Get(uint32_t aIndex) const
{
    DataLock lLock(mImpl->mDataMutex);
    // The parameter stays owned by the array, and because each has its own allocation the pointer
    // survives later additions. An index past the end gives null.
    return aIndex < mImpl->mParameters.size() ? mImpl->mParameters[aIndex].get() : nullptr;
}

LxGenParameter* LxGenParameterArray::Get(const LxString& aName) const
{
    DataLock lLock(mImpl->mDataMutex);
    auto lIt = mImpl->mByName.find(aName.GetString());
    return lIt != mImpl->mByName.end() ? lIt->second : nullptr;
}

namespace
{

// A name that belongs to another type gives null just as an unknown name does. The cast relies on
// the Add methods having stored the type tag that matches the class they created.
template <typename Typed>
Typed* GetTyped(const LxGenParameterArray& aArray, const LxString& aName, LxGenType aType)
{
    LxGenParameter* lParameter = aArray.Get(aName);
    return lParameter != nullptr && lParameter->GetType() == aType ? static_cast<Typed*>(lParameter) : nullptr;
}

} // namespace

LxGenInteger* LxGenParameterArray::GetInteger(const LxString& aName) const
{
    return GetTyped<LxGenInteger>(*this, aName, LxGenTypeInteger);
}

LxGenFloat* LxGenParameterArray::GetFloat(const LxString& aName) const
{
    return GetTyped<LxGenFloat>(*this, aName, LxGenTypeFloat);
}

LxGenEnum* LxGenParameterArray::GetEnum(const LxString& aName) const
{
    return GetTyped<LxGenEnum>(*this, aName, LxGenTypeEnum);
}

LxGenBoolean* LxGenParameterArray::GetBoolean(const LxString& aName) const
{
    return GetTyped<LxGenBoolean>(*this, aName, LxGenTypeBoolean);
}

LxGenCommand* LxGenParameterArray::GetCommand(const LxString& aName) const
{
    return GetTyped<LxGenCommand>(*this, aName, LxGenTypeCommand);
}

LxGenString* LxGenParameterArray::GetString(const LxString& aName) const
{
    return GetTyped<LxGenString>(*this, aName, LxGenTypeString);
}

LxResult LxGenParameterArray::GetIntegerValue(const LxString& aName, int64_t& aValue) const
{
    LxGenInteger* lParameter = GetInteger(aName);
    // Asking for an integer "Gain" when "Gain" is a float reports that there is no integer
    // parameter "Gain", the same as for an unknown name.
    return lParameter != nullptr ? lParameter->GetValue(aValue) : NotFound(aName, "integer");
}

LxResult LxGenParameterArray::SetIntegerValue(const LxString& aName, int64_t aValue)
{
    LxGenInteger* lParameter = GetInteger(aName);
    return lParameter != nullptr ? lParameter->SetValue(aValue) : NotFound(aName, "integer");
}

LxResult LxGenParameterArray::GetFloatValue(const LxString& aName, double& aValue) const
{
    LxGenFloat* lParameter = GetFloat(aName);
    return lParameter != nullptr ? lParameter->GetValue(aValue) : NotFound(aName, "float");
}

LxResult LxGenParameterArray::SetFloatValue(const LxString& aName, double aValue)
{
    LxGenFloat* lParameter = GetFloat(aName);
    return lParameter != nullptr ? lParameter->SetValue(aValue) : NotFound(aName, "float");
}

LxResult LxGenParameterArray::GetEnumValue(const LxString& aName, LxString& aValue) const
{
    LxGenEnum* lParameter = GetEnum(aName);
    return lParameter != nullptr ? lParameter->GetValue(aValue) : NotFound(aName, "enumeration");
}

LxResult LxGenParameterArray::GetEnumValue(const LxString& aName, int64_t& aValue) const
{
    LxGenEnum* lParameter = GetEnum(aName);
    // This overload gives the number even when no entry has it, unlike the text overload above.
    return lParameter != nullptr ? lParameter->GetValue(aValue) : NotFound(aName, "enumeration");
}

LxResult LxGenParameterArray::SetEnumValue(const LxString& aName, const LxString& aValue)
{
    LxGenEnum* lParameter = GetEnum(aName);
    return lParameter != nullptr ? lParameter->SetValue(aValue) : NotFound(aName, "enumeration");
}

LxResult LxGenParameterArray::SetEnumValue(const LxString& aName, int64_t aValue)
{
    LxGenEnum* lParameter = GetEnum(aName);
    return lParameter != nullptr ? lParameter->SetValue(aValue) : NotFound(aName, "enumeration");
}

LxResult LxGenParameterArray::GetBooleanValue(const LxString& aName, bool& aValue) const
{
    LxGenBoolean* lParameter = GetBoolean(aName);
    return lParameter != nullptr ? lParameter->GetValue(aValue) : NotFound(aName, "boolean");
}

LxResult LxGenParameterArray::SetBooleanValue(const LxString& aName, bool aValue)
{
    LxGenBoolean* lParameter = GetBoolean(aName);
    return lParameter != nullptr ? lParameter->SetValue(aValue) : NotFound(aName, "boolean");
}

LxResult LxGenParameterArray::GetStringValue(const LxString& aName, LxString& aValue) const
{
    LxGenString* lParameter = GetString(aName);
    return lParameter != nullptr ? lParameter->GetValue(aValue) : NotFound(aName, "string");
}

LxResult LxGenParameterArray::SetStringValue(const LxString& aName, const LxString& aValue)
{
    LxGenString* lParameter = GetString(aName);
    return lParameter != nullptr ? lParameter->SetValue(aValue) : NotFound(aName, "string");
}

LxResult LxGenParameterArray::ExecuteCommand(const LxString& aName)
{
    LxGenCommand* lParameter = GetCommand(aName);
    return lParameter != nullptr ? lParameter->Execute() : NotFound(aName, "command");
}

namespace
{

// The chunk features in feature order.
std::vector<LxGenParameter*> ChunkFeatures(const LxGenParameterArray::Impl& aImpl)
{
    // The lock ends with this function, so Rebind can work through the copied list, calling
    // IsReadable, without holding it.
    std::vector<LxGenParameter*> lFeatures;
    DataLock lLock(aImpl.mDataMutex);
    for (const auto& lParameter : aImpl.mParameters)
    {
        if (GenParameterAccess::Of(lParameter.get()).mChunkPlace)
        {
            lFeatures.push_back(lParameter.get());
        }
    }
    return lFeatures;
}

// Replaces the attached chunks and queues the chunk features whose
// readability or value the change concerns, in feature order.
void Rebind(LxGenParameterArray::Impl& aImpl, bool aAttached, std::vector<AttachedChunk>&& aChunks)
{
    // The same list serves both passes, so an index means the same feature in lReadableBefore and
    // in the loop after the swap.
    const std::vector<LxGenParameter*> lFeatures = ChunkFeatures(aImpl);
    std::vector<bool> lReadableBefore;
    lReadableBefore.reserve(lFeatures.size());
    for (LxGenParameter* lFeature : lFeatures)
    {
        // Has to be sampled before the swap, as the earlier readability cannot be found out
        // afterwards.
        lReadableBefore.push_back(lFeature->IsReadable());
    }
    {
        // The flag and the chunks change under one lock, so a reader holding it sees either the
        // old pair or the new one.
        DataLock lLock(aImpl.mDataMutex);
        aImpl.mAttached = aAttached;
        aImpl.mChunks = std::move(aChunks);
    }
    for (size_t i = 0; i < lFeatures.size(); ++i)
    {
        // A feature readable before the swap is queued even if it stays readable, since its value
        // may differ, and one that has just become readable is queued too. One that is unreadable
        // both times is skipped.
        if (lReadableBefore[i] || lFeatures[i]->IsReadable())
        {
            NotificationScope::Add(lFeatures[i], true);
        }
    }
}

} // namespace

LxResult LxGenParameterArray::AttachDataChunks(const uint8_t* aData, uint32_t aSize)
{
    // A null pointer is accepted together with a size of 0 and goes on to the parser.
    if (aData == nullptr && aSize > 0)
    {
        return LxResult(LxResult::INVALID_PARAMETER, "No chunk data given.");
    }
    LxSdkLib::ChunkLayout lLayout;
    LxResult lResult = lLayout.Parse(aData, aSize);
    // Returning here leaves the chunks attached earlier in place, as nothing has been swapped yet.
    if (lResult.IsFailure())
    {
        return lResult;
    }
    std::vector<AttachedChunk> lChunks;
    lChunks.reserve(lLayout.GetCount());
    for (uint32_t i = 0; i < lLayout.GetCount(); ++i)
    {
        const LxSdkLib::ChunkLayout::Chunk& lChunk = lLayout.Get(i);
        // Each record points into aData instead of holding the bytes, so the buffer has to stay
        // valid until the chunks are detached or replaced.
        lChunks.push_back(AttachedChunk{lChunk.mID, aData + lChunk.mOffset, lChunk.mSize});
    }
    // Opened before Rebind, which queues notices but opens no scope of its own.
    NotificationScope lScope;
    Rebind(*mImpl, true, std::move(lChunks));
    return LxResult();
}

LxResult LxGenParameterArray::DetachDataChunks()
{
    NotificationScope lScope;
    // A false flag with no chunks differs from an attached buffer that held no chunks, where the
    // flag is true.
    Rebind(*mImpl, false, {});
    return LxResult();
}

namespace
{

// Describes a new parameter with aDescribe before it becomes visible, then
// adds it; null (and nothing added) for an empty or a taken name.
template <typename Typed, typename Describe>
Typed* AddParameter(LxGenParameterArray::Impl& aImpl, Typed* aParameter, LxGenType aType, const LxString& aName,
                    const LxString& aCategory, Describe&& aDescribe)
{
    // Takes ownership before the checks, so both early returns delete the new parameter.
    std::unique_ptr<LxGenParameter> lOwned(aParameter);
    if (aName.IsEmpty())
    {
        return nullptr;
    }
    LxGenParameter::Impl& lImpl = GenParameterAccess::Of(aParameter);
    // No lock is needed while the fields are filled, since nothing else can find the parameter
    // until it is in the map.
    lImpl.mArray = &aImpl;
    lImpl.mType = aType;
    lImpl.mName = aName.GetString();
    lImpl.mDisplayName = aName.GetString();
    lImpl.mCategory = aCategory.GetString();
    aDescribe(lImpl);
    DataLock lLock(aImpl.mDataMutex);
    // The insertion is also the test for a taken name: emplace leaves the existing entry alone and
    // reports false. lLock, declared after lOwned, is then released before the rejected parameter
    // is destroyed.
    if (!aImpl.mByName.emplace(lImpl.mName, aParameter).second)
    {
        return nullptr;
    }
    aImpl.mParameters.push_back(std::move(lOwned));
    return aParameter;
}

void DescribeNothing(LxGenParameter::Impl&)
{
}

} // namespace

LxGenInteger* LxGenParameterArray::AddInteger(const LxString& aName, const LxString& aCategory, int64_t aValue,
                                              int64_t aMin, int64_t aMax, int64_t aIncrement)
{
    // Checked before the parameter is created; an increment of 0 would break the remainder test in
    // LxGenInteger::SetValue.
    if (aMin > aMax || aIncrement < 1)
    {
        return nullptr;
    }
    return AddParameter(*mImpl, new LxGenInteger(), LxGenTypeInteger, aName, aCategory,
                        [&](LxGenParameter::Impl& aImpl) {
                            aImpl.mInteger = aValue;
                            aImpl.mMin = aMin;
                            aImpl.mMax = aMax;
                            aImpl.mIncrement = aIncrement;
                        });
}

LxGenFloat* LxGenParameterArray::AddFloat(const LxString& aName, const LxString& aCategory, double aValue,
                                          double aMin, double aMax, const LxString& aUnit, int32_t aPrecision)
{
    // The negated form also refuses NaN limits.
    if (!(aMin <= aMax))
    {
        return nullptr;
    }
    return AddParameter(*mImpl, new LxGenFloat(), LxGenTypeFloat, aName, aCategory,
                        [&](LxGenParameter::Impl& aImpl) {
                            aImpl.mFloat = aValue;
                            aImpl.mFloatMin = aMin;
                            aImpl.mFloatMax = aMax;
                            aImpl.mUnit = aUnit.GetString();
                            // Uses the same bounds as LxGenFloat::SetPrecision, so the precision
                            // starts within 0 to 30.
                            aImpl.mPrecision = std::clamp(aPrecision, 0, 30);
                        });
}

LxGenEnum* LxGenParameterArray::AddEnum(const LxString& aName, const LxString& aCategory)
{
    // Starts without entries; the first AddEntry call then sets the value.
    return AddParameter(*mImpl, new LxGenEnum(), LxGenTypeEnum, aName, aCategory, DescribeNothing);
}

LxGenBoolean* LxGenParameterArray::AddBoolean(const LxString& aName, const LxString& aCategory, bool aValue)
{
    return AddParameter(*mImpl, new LxGenBoolean(), LxGenTypeBoolean, aName, aCategory,
                        [&](LxGenParameter::Impl& aImpl) { aImpl.mBoolean = aValue; });
}

LxGenCommand* LxGenParameterArray::AddCommand(const LxString& aName, const LxString& aCategory)
{
    return AddParameter(*mImpl, new LxGenCommand(), LxGenTypeCommand, aName, aCategory, DescribeNothing);
}

LxGenString* LxGenParameterArray::AddString(const LxString& aName, const LxString& aCategory, const LxString& aValue,
                                            int64_t aMaxLength)
{
    return AddParameter(*mImpl, new LxGenString(), LxGenTypeString, aName, aCategory,
                        [&](LxGenParameter::Impl& aImpl) {
                            aImpl.mString = aValue.GetString();
                            // A negative length is stored as 0.
                            aImpl.mMaxLength = std::max<int64_t>(aMaxLength, 0);
                        });
}
