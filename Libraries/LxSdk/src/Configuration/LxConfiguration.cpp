/*
 * Implements the public writer and reader as thin layers over a ConfigurationDocument that each
 * object holds in its own Impl. The writer collects entries in memory and touches the disk only in
 * Save; the reader fills its document in Load and answers Restore from it.
 */
#include <LxSdk/LxConfiguration.h>

#include <LxSdk/LxProperty.h>

#include "Configuration/ConfigurationDocument.h"

namespace
{

// Also the answer when the name exists but belongs to the other kind of entry.
LxResult NotFound(const LxString& aName)
{
    return LxResult(LxResult::NOT_FOUND,
                    LxString("No configuration value named \"") + aName + LxString("\"."));
}

} // namespace

struct LxConfigurationWriter::Impl
{
    LxSdkLib::ConfigurationDocument mDocument;
};

LxConfigurationWriter::LxConfigurationWriter() : mImpl(std::make_unique<Impl>()) {}

// Defaulted here because destroying mImpl needs the complete Impl.
LxConfigurationWriter::~LxConfigurationWriter() = default;

LxResult LxConfigurationWriter::Store(const LxString& aValue, const LxString& aName)
{
    mImpl->mDocument.StoreValue(aName.GetString(), aValue.GetString());
    return LxResult();
}

LxResult LxConfigurationWriter::Store(const LxPropertyList& aList, const LxString& aName)
{
    mImpl->mDocument.StoreList(aName.GetString(), aList);
    return LxResult();
}

LxResult LxConfigurationWriter::Save(const LxString& aPath)
{
    return mImpl->mDocument.Save(aPath.GetString());
}

struct LxConfigurationReader::Impl
{
    LxSdkLib::ConfigurationDocument mDocument;
};

LxConfigurationReader::LxConfigurationReader() : mImpl(std::make_unique<Impl>()) {}

LxConfigurationReader::~LxConfigurationReader() = default;

LxResult LxConfigurationReader::Load(const LxString& aPath)
{
    LxResult lResult = mImpl->mDocument.Load(aPath.GetString());
    // The document keeps its old content when loading fails, so emptying it is left to the reader.
    if (lResult.IsFailure())
    {
        // A reader that failed to load holds nothing, not what an earlier Load read.
        mImpl->mDocument = LxSdkLib::ConfigurationDocument();
    }
    return lResult;
}

LxResult LxConfigurationReader::Restore(const LxString& aName, LxString& aValue) const
{
    // The flag picks the kind: false finds only text values, true only lists. If nothing matches,
    // the output argument keeps what it held.
    const LxSdkLib::ConfigurationDocument::Entry* lEntry = mImpl->mDocument.Find(aName.GetString(), false);
    if (lEntry == nullptr)
    {
        return NotFound(aName);
    }
    aValue = LxString(lEntry->mValue);
    return LxResult();
}

LxResult LxConfigurationReader::Restore(const LxString& aName, LxPropertyList& aList) const
{
    const LxSdkLib::ConfigurationDocument::Entry* lEntry = mImpl->mDocument.Find(aName.GetString(), true);
    if (lEntry == nullptr)
    {
        return NotFound(aName);
    }
    aList = lEntry->mList;
    return LxResult();
}
