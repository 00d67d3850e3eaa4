#include "Configuration/ConfigurationDocument.h"

#include <pugixml.hpp>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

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

} // namespace

ConfigurationDocument::Entry& ConfigurationDocument::FindOrAdd(const std::string& aName)
{
    for (Entry& lEntry : mEntries)
    {
        if (lEntry.mName == aName)
        {
            return lEntry;
        }
    }
    mEntries.emplace_back();
    mEntries.back().mName = aName;
    return mEntries.back();
}

void ConfigurationDocument::StoreValue(const std::string& aName, const std::string& aValue)
{
    Entry& lEntry = FindOrAdd(aName);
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
    for (const Entry& lEntry : mEntries)
    {
        if (lEntry.mName == aName)
        {
            return lEntry.mIsList == aIsList ? &lEntry : nullptr;
        }
    }
    return nullptr;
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
        std::ofstream lFile(lTemporary, std::ios::binary | std::ios::trunc);
        if (!lFile)
        {
            return FileError("Cannot create the configuration file", aPath, std::strerror(errno));
        }
        lDocument.save(lFile, "  ", pugi::format_default, pugi::encoding_utf8);
        lFile.flush();
        if (!lFile)
        {
            lFile.close();
            std::error_code lIgnored;
            std::filesystem::remove(lTemporary, lIgnored);
            return FileError("Cannot write the configuration file", aPath, "the write failed");
        }
    }
    std::error_code lError;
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
    pugi::xml_document lDocument;
    const pugi::xml_parse_result lParsed =
        lDocument.load_file(lPath.c_str(), kParseOptions, pugi::encoding_utf8);
    if (lParsed.status == pugi::status_file_not_found || lParsed.status == pugi::status_io_error ||
        lParsed.status == pugi::status_out_of_memory)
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

    ConfigurationDocument lLoaded;
    for (const pugi::xml_node lNode : lRoot.children())
    {
        if (lNode.type() != pugi::node_element)
        {
            continue;
        }
        const pugi::xml_attribute lName = lNode.attribute("name");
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
            lLoaded.StoreValue(lName.value(), lValue.value());
        }
        else if (std::strcmp(lNode.name(), kListName) == 0)
        {
            LxPropertyList lList;
            for (const pugi::xml_node lPropertyNode : lNode.children(kPropertyName))
            {
                const pugi::xml_attribute lPropertyName = lPropertyNode.attribute("name");
                const pugi::xml_attribute lPropertyValue = lPropertyNode.attribute("value");
                if (!lPropertyName || !lPropertyValue)
                {
                    return InvalidFile(aPath, std::string("a property of the list \"") + lName.value() +
                                                  "\" lacks its name or value");
                }
                lList.Add(LxProperty(LxString(lPropertyName.value()), LxString(lPropertyValue.value())));
            }
            lLoaded.StoreList(lName.value(), lList);
        }
        // Elements of other kinds come from later versions of the format and are skipped.
    }
    mEntries = std::move(lLoaded.mEntries);
    return LxResult();
}

} // namespace LxSdkLib
