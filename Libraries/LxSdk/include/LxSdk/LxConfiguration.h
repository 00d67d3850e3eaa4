#pragma once

#include <LxSdk/LxResult.h>
#include <LxSdk/LxSdkExport.h>
#include <LxSdk/LxString.h>

#include <memory>

class LxPropertyList;

// A configuration file: named text values stored in an XML document. Any
// text round-trips, including empty text, quotes, angle brackets and
// non-ASCII characters. One object is used by one thread at a time.
class LXSDK_EXPORT LxConfigurationWriter
{
public:
    LxConfigurationWriter();
    ~LxConfigurationWriter();
    LxConfigurationWriter(const LxConfigurationWriter&) = delete;
    LxConfigurationWriter& operator=(const LxConfigurationWriter&) = delete;

    // Stores aValue under aName (a later Store of the same name replaces it).
    LxResult Store(const LxString& aValue, const LxString& aName);
    // Stores every property of the list under its own name.
    LxResult Store(const LxPropertyList& aList, const LxString& aName);
    // Writes the document; FILE_ERROR with a description when the file
    // cannot be written (a file that existed is left as it was).
    LxResult Save(const LxString& aPath);

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

class LXSDK_EXPORT LxConfigurationReader
{
public:
    LxConfigurationReader();
    ~LxConfigurationReader();
    LxConfigurationReader(const LxConfigurationReader&) = delete;
    LxConfigurationReader& operator=(const LxConfigurationReader&) = delete;

    // Reads a document written by LxConfigurationWriter. A missing or
    // malformed file gives FILE_ERROR or INVALID_DATA with a description and
    // leaves the reader empty: never half-loaded.
    LxResult Load(const LxString& aPath);
    // NOT_FOUND when no value has that name (aValue is then unchanged).
    LxResult Restore(const LxString& aName, LxString& aValue) const;
    LxResult Restore(const LxString& aName, LxPropertyList& aList) const;

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};
