#pragma once

#include <LxSdk/LxResult.h>
#include <LxSdk/LxSdkExport.h>
#include <LxSdk/LxString.h>

#include <memory>

class LxPropertyList;

// A configuration file: named text values and named property lists stored in
// an XML document (UTF-8). Any text without zero bytes round-trips, including
// empty text, quotes, angle brackets, line breaks and non-ASCII characters.
// Names are unique: a value and a list of the same name replace each other.
// One object is used by one thread at a time.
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
    // Writes the document to a temporary file beside aPath and renames it
    // into place. FILE_ERROR with a description when the file cannot be
    // written; a file that existed is then left as it was.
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
    // unreadable file gives FILE_ERROR, a malformed one INVALID_DATA, both
    // with a description, and leaves the reader empty: never half-loaded.
    LxResult Load(const LxString& aPath);
    // NOT_FOUND when no value (or list) has that name; the out-argument is
    // then unchanged.
    LxResult Restore(const LxString& aName, LxString& aValue) const;
    LxResult Restore(const LxString& aName, LxPropertyList& aList) const;

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};
