/*
 * Holds named configuration entries and moves them to and from an XML file through pugixml.
 * Additions go through FindOrAdd, which keeps the entry vector and the name index in step. Save
 * builds an XML tree, writes it beside the target and renames it into place. Load passes the file
 * through stages: type and size, a raw count of elements, the parse, a walk that checks the
 * limits, and last the filling of a second document whose content replaces this one. Trouble in
 * reaching the file gives FILE_ERROR, bad content INVALID_DATA.
 */
#include "Configuration/ConfigurationDocument.h"

#include <pugixml.hpp>

#include <atomic>
#include <iterator>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace LxSdkLib
{

namespace
{

constexpr const char* kRootName = "configuration";
constexpr const char* kValueName = "value";
constexpr const char* kListName = "list";
constexpr const char* kPropertyName = "property";
constexpr const char* kFormatVersion = "1";

// Whitespace in attribute values must stay as written (a value may hold
// line breaks or tabs); everything else is pugixml's default.
constexpr unsigned kParseOptions = pugi::parse_default & ~pugi::parse_wconv_attribute;

LxResult FileError(const std::string& aWhat, const std::string& aPath, const std::string& aReason)
{
    return LxResult(LxResult::FILE_ERROR, LxString(aWhat + " \"" + aPath + "\": " + aReason));
}

LxResult InvalidFile(const std::string& aPath, const std::string& aReason)
{
    return LxResult(LxResult::INVALID_DATA,
                    LxString("Malformed configuration file \"" + aPath + "\": " + aReason));
}

// A name for the temporary file that no other save running at the same time
// in this process, or likely in another one, would pick.
std::filesystem::path TemporaryPathFor(const std::filesystem::path& aPath)
{
    static std::atomic<unsigned> sCounter{0};
    const auto lTicks = std::chrono::steady_clock::now().time_since_epoch().count();
    std::filesystem::path lTemporary = aPath;
    // The suffix goes after the whole file name, so the temporary file lies in the target's folder
    // and the final rename stays within it. The counter separates two saves that read the same
    // tick: for "cam.xml" the first save in the process ends in "-0", the next in "-1".
    lTemporary += ".tmp" + std::to_string(static_cast<unsigned long long>(lTicks) % 1000000007ull) + "-" +
                  std::to_string(sCounter.fetch_add(1));
    return lTemporary;
}

// Paths arrive as UTF-8 text; building the path from UTF-8 code units keeps
// non-ASCII names right where the platform's narrow encoding is another one.
std::filesystem::path PathFromUtf8(const std::string& aPath)
{
    return std::filesystem::path(std::u8string(aPath.begin(), aPath.end()));
}


// Reads the whole file, refusing one larger than a configuration file may be
// before any of it is read.
LxResult ReadBounded(const std::filesystem::path& aPath, const std::string& aShownPath, std::vector<char>& aContents)
{
    std::error_code lError;
    const uintmax_t lSize = std::filesystem::file_size(aPath, lError);
    if (lError)
    {
        return FileError("Cannot read the configuration file", aShownPath, lError.message());
    }
    if (lSize > ConfigurationDocument::kMaxFileSize)
    {
        return InvalidFile(aShownPath, "it has " + std::to_string(lSize) + " bytes, more than the " +
                                           std::to_string(ConfigurationDocument::kMaxFileSize) +
                                           " a configuration file may have");
    }
    std::ifstream lFile(aPath, std::ios::binary);
    aContents.resize(static_cast<size_t>(lSize));
    // A file that shrank after its size was taken yields fewer bytes than asked for, which makes
    // read fail. An empty file passes with zero bytes and is left for the parser to refuse.
    if (!lFile || !lFile.read(aContents.data(), static_cast<std::streamsize>(aContents.size())))
    {
        return FileError("Cannot read the configuration file", aShownPath, std::strerror(errno));
    }
    return LxResult();
}

// An upper bound of the number of elements: every element begins with "<"
// and a name, while end tags, comments, declarations and processing
// instructions begin with "</", "<!" or "<?". Counted before parsing, so that
// a file of millions of tiny elements is refused before it becomes millions
// of parsed nodes.
uint64_t CountElementStarts(const std::vector<char>& aContents)
{
    uint64_t lCount = 0;
    // An empty vector may have a null data pointer, which must not reach memchr.
    if (aContents.empty())
    {
        return lCount;
    }
    const char* lAt = aContents.data();
    const char* const lEnd = lAt + aContents.size();
    while ((lAt = static_cast<const char*>(std::memchr(lAt, '<', static_cast<size_t>(lEnd - lAt)))) != nullptr)
    {
        ++lAt;
        // A "<" as the very last byte has no following byte to look at, so stop before reading
        // past the end.
        if (lAt == lEnd)
        {
            break;
        }
        // A list with two properties counts 3: its own start and two property starts, but not its
        // end tag. A "<" inside a comment may be counted as well, so the result can be too high
        // but not too low.
        lCount += (*lAt != '/' && *lAt != '!' && *lAt != '?') ? 1 : 0;
    }
    return lCount;
}

// Walks every node below aRoot without recursion (a deep file must not
// exhaust the stack) and checks the depth and the size of every name and
// value. The number of elements was bounded before parsing.
LxResult CheckLimits(const pugi::xml_node aRoot, const std::string& aPath)
{
    // The root element is level 1, so a list below it is level 2 and its properties are level 3.
    uint32_t lDepth = 1;
    pugi::xml_node lNode = aRoot;
    for (;;)
    {
        if (lNode.type() == pugi::node_element)
        {
            if (lDepth > ConfigurationDocument::kMaxDepth)
            {
                return InvalidFile(aPath, "its elements nest deeper than " +
                                              std::to_string(ConfigurationDocument::kMaxDepth) + " levels");
            }
            for (const pugi::xml_attribute lAttribute : lNode.attributes())
            {
                if (std::strlen(lAttribute.value()) > ConfigurationDocument::kMaxTextSize ||
                    std::strlen(lAttribute.name()) > ConfigurationDocument::kMaxTextSize)
                {
                    return InvalidFile(aPath, "a name or value is longer than " +
                                                  std::to_string(ConfigurationDocument::kMaxTextSize) + " bytes");
                }
            }
        }
        // Go down before going sideways; lDepth changes with each step down or up, so it stays the
        // level of lNode.
        if (lNode.first_child())
        {
            lNode = lNode.first_child();
            ++lDepth;
            continue;
        }
        // Climb until a node has a sibling still to visit. Testing for aRoot first ends the walk
        // there and keeps it away from whatever follows the root in the file, such as a trailing
        // comment.
        while (lNode != aRoot && !lNode.next_sibling())
        {
            lNode = lNode.parent();
            --lDepth;
        }
        if (lNode == aRoot)
        {
            return LxResult();
        }
        lNode = lNode.next_sibling();
    }
}

} // namespace

ConfigurationDocument::Entry& ConfigurationDocument::FindOrAdd(const std::string& aName)
{
    // The current size is the position a new entry will get: with three entries stored, a new name
    // maps to 3. For a known name emplace changes nothing and lIt points to the existing position.
    // Both containers must grow together, or later lookups would land on the wrong entry.
    const auto [lIt, lAdded] = mIndex.emplace(aName, mEntries.size());
    if (lAdded)
    {
        mEntries.emplace_back();
        mEntries.back().mName = aName;
    }
    // The reference is good only until another entry is added, since growing the vector may move
    // its elements.
    return mEntries[lIt->second];
}

void ConfigurationDocument::StoreValue(const std::string& aName, const std::string& aValue)
{
    Entry& lEntry = FindOrAdd(aName);
    // Values and lists share one set of names, so storing a value under a list's name turns that
    // entry into a value. It keeps its place in the order, and the old list is dropped.
    lEntry.mIsList = false;
    lEntry.mValue = aValue;
    lEntry.mList.Clear();
}

void ConfigurationDocument::StoreList(const std::string& aName, const LxPropertyList& aList)
{
    Entry& lEntry = FindOrAdd(aName);
    lEntry.mIsList = true;
    lEntry.mValue.clear();
    lEntry.mList = aList;
}

const ConfigurationDocument::Entry* ConfigurationDocument::Find(const std::string& aName, bool aIsList) const
{
    const auto lFound = mIndex.find(aName);
    if (lFound == mIndex.end())
    {
        return nullptr;
    }
    const Entry& lEntry = mEntries[lFound->second];
    // An entry of the other kind counts as not found. The pointer leads into mEntries, so it must
    // not be kept across a later store or load.
    return lEntry.mIsList == aIsList ? &lEntry : nullptr;
}

LxResult ConfigurationDocument::Save(const std::string& aPath) const
{
    pugi::xml_document lDocument;
    pugi::xml_node lDeclaration = lDocument.append_child(pugi::node_declaration);
    lDeclaration.append_attribute("version") = "1.0";
    lDeclaration.append_attribute("encoding") = "UTF-8";
    pugi::xml_node lRoot = lDocument.append_child(kRootName);
    lRoot.append_attribute("version") = kFormatVersion;
    for (const Entry& lEntry : mEntries)
    {
        pugi::xml_node lNode = lRoot.append_child(lEntry.mIsList ? kListName : kValueName);
        lNode.append_attribute("name") = lEntry.mName.c_str();
        if (!lEntry.mIsList)
        {
            lNode.append_attribute("value") = lEntry.mValue.c_str();
            continue;
        }
        for (uint32_t i = 0; i < lEntry.mList.GetSize(); ++i)
        {
            const LxProperty* lProperty = lEntry.mList.GetProperty(i);
            pugi::xml_node lPropertyNode = lNode.append_child(kPropertyName);
            lPropertyNode.append_attribute("name") = lProperty->GetName().GetAscii();
            lPropertyNode.append_attribute("value") = lProperty->GetValue().GetAscii();
        }
    }

    const std::filesystem::path lPath = PathFromUtf8(aPath);
    const std::filesystem::path lTemporary = TemporaryPathFor(lPath);
    {
        // The stream lives in its own block so that the file is closed before the rename; some
        // platforms refuse to rename an open file.
        std::ofstream lFile(lTemporary, std::ios::binary | std::ios::trunc);
        if (!lFile)
        {
            return FileError("Cannot create the configuration file", aPath, std::strerror(errno));
        }
        lDocument.save(lFile, "  ", pugi::format_default, pugi::encoding_utf8);
        // Write errors can stay hidden in the stream's buffer; flushing brings them out while the
        // target file is still untouched.
        lFile.flush();
        if (!lFile)
        {
            lFile.close();
            // The error code overload keeps remove from throwing, and its result is dropped so
            // that the caller learns of the failed write instead.
            std::error_code lIgnored;
            std::filesystem::remove(lTemporary, lIgnored);
            return FileError("Cannot write the configuration file", aPath, "the write failed");
        }
    }
    std::error_code lError;
    // Replaces an existing file at lPath; until this succeeds the old content remains there.
    std::filesystem::rename(lTemporary, lPath, lError);
    if (lError)
    {
        std::error_code lIgnored;
        std::filesystem::remove(lTemporary, lIgnored);
        return FileError("Cannot replace the configuration file", aPath, lError.message());
    }
    return LxResult();
}

LxResult ConfigurationDocument::Load(const std::string& aPath)
{
    const std::filesystem::path lPath = PathFromUtf8(aPath);
    std::error_code lError;
    const std::filesystem::file_status lStatus = std::filesystem::status(lPath, lError);
    // The type decides, not lError: a failed status call never yields a regular type, so it ends
    // up here too. Links are followed, so a link to a regular file is accepted.
    if (lStatus.type() != std::filesystem::file_type::regular)
    {
        std::string lWhy = "not a regular file";
        if (lStatus.type() == std::filesystem::file_type::not_found)
        {
            lWhy = "no such file";
        }
        else if (lStatus.type() == std::filesystem::file_type::directory)
        {
            lWhy = "it is a folder";
        }
        else if (lError)
        {
            lWhy = lError.message();
        }
        return FileError("Cannot open the configuration file", aPath, lWhy);
    }
    std::vector<char> lContents;
    LxResult lResult = ReadBounded(lPath, aPath, lContents);
    if (lResult.IsFailure())
    {
        return lResult;
    }
    // Has to come before the parse, which works in place and overwrites parts of lContents.
    if (CountElementStarts(lContents) > kMaxElements)
    {
        return InvalidFile(aPath, "it holds more than " + std::to_string(kMaxElements) +
                                      " elements, the most a configuration file may hold");
    }
    // The document reads the contents where they are; they outlive it.
    pugi::xml_document lDocument;
    const pugi::xml_parse_result lParsed =
        lDocument.load_buffer_inplace(lContents.data(), lContents.size(), kParseOptions, pugi::encoding_utf8);
    // Running out of memory says nothing about the content, so it is not reported as a malformed
    // file.
    if (lParsed.status == pugi::status_out_of_memory)
    {
        return FileError("Cannot read the configuration file", aPath, lParsed.description());
    }
    if (!lParsed)
    {
        return InvalidFile(aPath, std::string(lParsed.description()) + " at byte " +
                                      std::to_string(static_cast<long long>(lParsed.offset)));
    }
    const pugi::xml_node lRoot = lDocument.document_element();
    if (std::strcmp(lRoot.name(), kRootName) != 0)
    {
        return InvalidFile(aPath, std::string("the document element is <") + lRoot.name() + ">, not <" +
                                      kRootName + ">");
    }
    lResult = CheckLimits(lRoot, aPath);
    if (lResult.IsFailure())
    {
        return lResult;
    }

    // Filled apart from this document, so that each error return below simply drops it.
    ConfigurationDocument lLoaded;
    // Sized once, so that growing never copies the entries (and their lists).
    const auto lChildren = static_cast<size_t>(std::distance(lRoot.begin(), lRoot.end()));
    // lChildren also counts comments and elements of unknown kinds, so it may reserve too much but
    // never too little.
    lLoaded.mEntries.reserve(lChildren);
    lLoaded.mIndex.reserve(lChildren);
    for (const pugi::xml_node lNode : lRoot.children())
    {
        if (lNode.type() != pugi::node_element)
        {
            continue;
        }
        const pugi::xml_attribute lName = lNode.attribute("name");
        // Only a missing attribute is refused; an empty name is accepted like any other.
        if (!lName)
        {
            return InvalidFile(aPath, std::string("an element <") + lNode.name() + "> has no name");
        }
        if (std::strcmp(lNode.name(), kValueName) == 0)
        {
            const pugi::xml_attribute lValue = lNode.attribute("value");
            if (!lValue)
            {
                return InvalidFile(aPath, std::string("the value \"") + lName.value() + "\" has no text");
            }
            // If a name occurs twice, the later element wins but stays at the position of the
            // first.
            lLoaded.StoreValue(lName.value(), lValue.value());
        }
        else if (std::strcmp(lNode.name(), kListName) == 0)
        {
            // Filled where it is stored: a list of a million properties is
            // not copied on its way in.
            Entry& lEntry = lLoaded.FindOrAdd(lName.value());
            // FindOrAdd may return an entry filled by an earlier element of the same name, so all
            // its fields are reset. Without the Clear, two lists called "display" would merge
            // instead of the second replacing the first.
            lEntry.mIsList = true;
            lEntry.mValue.clear();
            lEntry.mList.Clear();
            // Visits only the property elements; other children of a list are passed over without
            // an error.
            for (const pugi::xml_node lPropertyNode : lNode.children(kPropertyName))
            {
                const pugi::xml_attribute lPropertyName = lPropertyNode.attribute("name");
                const pugi::xml_attribute lPropertyValue = lPropertyNode.attribute("value");
                if (!lPropertyName || !lPropertyValue)
                {
                    return InvalidFile(aPath, std::string("a property of the list \"") + lName.value() +
                                                  "\" lacks its name or value");
                }
                lEntry.mList.Add(LxProperty(LxString(lPropertyName.value()), LxString(lPropertyValue.value())));
            }
        }
        // Elements of other kinds come from later versions of the format and are skipped.
    }
    // The two move together because the index holds positions in exactly this vector. Nothing
    // after this point can fail.
    mEntries = std::move(lLoaded.mEntries);
    mIndex = std::move(lLoaded.mIndex);
    return LxResult();
}

} // namespace LxSdkLib
