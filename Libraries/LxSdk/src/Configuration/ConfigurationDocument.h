#pragma once

#include <LxSdk/LxProperty.h>
#include <LxSdk/LxResult.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace LxSdkLib
{

// The content of a configuration file: named text values and named property
// lists, in the order they were first stored, with unique names. Written and
// read as XML:
//
//   <configuration version="1">
//     <value name="targetframerate" value="30"/>
//     <list name="display">
//       <property name="vsync" value="1"/>
//     </list>
//   </configuration>
//
// A file may make the program hold only so much: at most kMaxFileSize bytes,
// kMaxElements elements, kMaxDepth levels of elements and kMaxTextSize bytes
// in any name or value; past any of them Load fails with INVALID_DATA and
// says which limit the file broke, before it builds anything from the file.
//
// Values live in attributes, which pugixml writes with every character that
// XML would otherwise change (quotes, angle brackets, line breaks, tabs)
// escaped, so any text without zero bytes reads back exactly.
class ConfigurationDocument
{
public:
    static constexpr uint64_t kMaxFileSize = 128ull * 1024 * 1024;
    static constexpr uint64_t kMaxElements = 1000000;
    static constexpr uint32_t kMaxDepth = 32;
    static constexpr uint64_t kMaxTextSize = 1024 * 1024;

    struct Entry
    {
        std::string mName;
        bool mIsList = false;
        std::string mValue;
        LxPropertyList mList;
    };

    void StoreValue(const std::string& aName, const std::string& aValue);
    void StoreList(const std::string& aName, const LxPropertyList& aList);
    // Null when nothing of that name and kind is stored.
    const Entry* Find(const std::string& aName, bool aIsList) const;

    // Writes the document to a temporary file beside aPath and renames it
    // into place, so that a failed save leaves an existing file untouched.
    LxResult Save(const std::string& aPath) const;
    // Replaces this document by the one in aPath only when the whole file
    // reads correctly; on failure this document is unchanged.
    LxResult Load(const std::string& aPath);

private:
    Entry& FindOrAdd(const std::string& aName);

    // In the order the names were first stored; mIndex finds each by name.
    std::vector<Entry> mEntries;
    std::unordered_map<std::string, size_t> mIndex;
};

} // namespace LxSdkLib
