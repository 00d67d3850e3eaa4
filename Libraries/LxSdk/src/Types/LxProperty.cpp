/*
 * Stores named text values, singly and as a list that is searched by name. The list keeps its
 * properties in a vector in the order they were added, beside a hash index from name to position.
 * Adding and looking up by name go through Find, which first rebuilds the index if a property was
 * handed out for writing. Integers are kept as decimal text and are parsed again when read.
 */
#include <LxSdk/LxProperty.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

struct LxProperty::Impl
{
    LxString mName;
    LxString mValue;
};

LxProperty::LxProperty() : mImpl(std::make_unique<Impl>()) {}

LxProperty::LxProperty(const LxString& aName, const LxString& aValue)
    : mImpl(std::make_unique<Impl>(Impl{aName, aValue}))
{
}

LxProperty::~LxProperty() = default;

// Copies the contents into a new Impl, so the two properties share nothing afterwards.
LxProperty::LxProperty(const LxProperty& aOther) : mImpl(std::make_unique<Impl>(*aOther.mImpl)) {}

LxProperty& LxProperty::operator=(const LxProperty& aOther)
{
    *mImpl = *aOther.mImpl;
    return *this;
}

void LxProperty::SetName(const LxString& aName)
{
    mImpl->mName = aName;
}

const LxString& LxProperty::GetName() const
{
    return mImpl->mName;
}

void LxProperty::SetValue(const LxString& aValue)
{
    mImpl->mValue = aValue;
}

void LxProperty::SetValue(int64_t aValue)
{
    // Writes plain decimal text, which the integer form of GetValue reads back to the same number.
    mImpl->mValue = LxString(std::to_string(aValue));
}

const LxString& LxProperty::GetValue() const
{
    return mImpl->mValue;
}

LxResult LxProperty::GetValue(int64_t& aValue) const
{
    // strtoll alone would accept leading blanks, a trailing rest and
    // hexadecimal prefixes; only a plain decimal integer counts here.
    const std::string& lText = mImpl->mValue.GetString();
    // Skips one optional sign. An empty text, or a lone "-" where both position and size are 1,
    // has no digits left and is refused below.
    size_t lPos = (!lText.empty() && (lText[0] == '-' || lText[0] == '+')) ? 1 : 0;
    if (lPos == lText.size())
    {
        return LxResult(LxResult::INVALID_PARAMETER, LxString("The value is not an integer."));
    }
    for (size_t i = lPos; i < lText.size(); ++i)
    {
        if (lText[i] < '0' || lText[i] > '9')
        {
            return LxResult(LxResult::INVALID_PARAMETER, LxString("The value is not an integer."));
        }
    }
    // strtoll sets errno on overflow but does not reset it on success, so an old ERANGE would
    // otherwise be mistaken for a new one.
    errno = 0;
    const long long lValue = std::strtoll(lText.c_str(), nullptr, 10);
    // Out of range values are clamped by strtoll, so only errno shows them: 9223372036854775808 is
    // one too many and ends here.
    if (errno == ERANGE)
    {
        return LxResult(LxResult::INVALID_PARAMETER, LxString("The integer value does not fit 64 bits."));
    }
    // The only place where aValue is written, so it keeps its old content after a failure.
    aValue = static_cast<int64_t>(lValue);
    return LxResult();
}

struct LxPropertyList::Impl
{
    std::vector<LxProperty> mProperties;
    // Where each name is in mProperties, so that adding and finding by name
    // cost the same for the millionth property as for the first. A property
    // handed out for writing may be renamed through its pointer; the index is
    // then rebuilt before it is next used.
    std::unordered_map<std::string, size_t> mIndex;
    bool mIndexStale = false;

    void RebuildIndexIfStale()
    {
        if (!mIndexStale)
        {
            return;
        }
        mIndex.clear();
        for (size_t i = 0; i < mProperties.size(); ++i)
        {
            // The first property of a name is the one found, as ever.
            mIndex.emplace(mProperties[i].GetName().GetString(), i);
        }
        mIndexStale = false;
    }

    // Returns a pointer into mProperties, or null if the name is absent. The pointer is good only
    // until the vector grows or is cleared.
    LxProperty* Find(const LxString& aName)
    {
        RebuildIndexIfStale();
        const auto lFound = mIndex.find(aName.GetString());
        return lFound != mIndex.end() ? &mProperties[lFound->second] : nullptr;
    }

    // Every non-const property pointer leaves the list through here. Marking the index stale costs
    // a full rebuild at the next lookup by name, so const access is cheaper for reading; a null
    // result changes nothing.
    LxProperty* Writable(LxProperty* aProperty)
    {
        mIndexStale = mIndexStale || aProperty != nullptr;
        return aProperty;
    }
};

LxPropertyList::LxPropertyList() : mImpl(std::make_unique<Impl>()) {}

LxPropertyList::~LxPropertyList() = default;

// The index holds positions and not pointers, so the copied index fits the copied vector.
LxPropertyList::LxPropertyList(const LxPropertyList& aOther) : mImpl(std::make_unique<Impl>(*aOther.mImpl)) {}

LxPropertyList& LxPropertyList::operator=(const LxPropertyList& aOther)
{
    *mImpl = *aOther.mImpl;
    return *this;
}

void LxPropertyList::Clear()
{
    mImpl->mProperties.clear();
    mImpl->mIndex.clear();
    mImpl->mIndexStale = false;
}

// Replaces a property of the same name in place, keeping its position, or appends a new one. Find
// has refreshed the index by then, so the single entry added at the end is enough to keep it
// current.
void LxPropertyList::Add(const LxProperty& aProperty)
{
    LxProperty* lExisting = mImpl->Find(aProperty.GetName());
    if (lExisting != nullptr)
    {
        *lExisting = aProperty;
        return;
    }
    mImpl->mProperties.push_back(aProperty);
    mImpl->mIndex.emplace(aProperty.GetName().GetString(), mImpl->mProperties.size() - 1);
}

uint32_t LxPropertyList::GetSize() const
{
    return static_cast<uint32_t>(mImpl->mProperties.size());
}

// An index past the end gives null.
LxProperty* LxPropertyList::GetProperty(uint32_t aIndex)
{
    return mImpl->Writable(aIndex < mImpl->mProperties.size() ? &mImpl->mProperties[aIndex] : nullptr);
}

const LxProperty* LxPropertyList::GetProperty(uint32_t aIndex) const
{
    return aIndex < mImpl->mProperties.size() ? &mImpl->mProperties[aIndex] : nullptr;
}

LxProperty* LxPropertyList::GetProperty(const LxString& aName)
{
    return mImpl->Writable(mImpl->Find(aName));
}

// May still rebuild the index, since constness does not reach through the mImpl pointer.
const LxProperty* LxPropertyList::GetProperty(const LxString& aName) const
{
    return mImpl->Find(aName);
}
