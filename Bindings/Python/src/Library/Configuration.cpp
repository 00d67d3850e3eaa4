/*
 * Lets Python write and read settings files by converting between its texts and dicts and the
 * SDK's strings and property lists. Stored values gather in the writer and reach the disk only
 * with save; load fills a reader, from which the restore functions copy values out. Failed results
 * are raised through Check with the GIL held.
 */
#include "Errors.h"
#include "Library/Library.h"

#include <LxSdk/LxConfiguration.h>
#include <LxSdk/LxProperty.h>

#include <pybind11/stl.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace LxPython
{

namespace py = pybind11;

namespace
{

// Store takes the value first and the name second, while Restore takes the name first. Both are
// LxString, so the compiler would not notice a swap.
void StoreValue(LxConfigurationWriter& aWriter, const std::string& aName, const std::string& aValue)
{
    Check(aWriter.Store(LxString(aValue), LxString(aName)));
}

void StoreList(LxConfigurationWriter& aWriter, const std::string& aName,
               const std::map<std::string, std::string>& aList)
{
    LxPropertyList lList;
    // The map is sorted by key, so the list is stored in key order and not in the dict's: {'b':
    // '2', 'a': '1'} is stored as a, then b. An empty dict stores an empty list.
    for (const auto& [lName, lValue] : aList)
    {
        lList.Add(LxProperty(LxString(lName), LxString(lValue)));
    }
    Check(aWriter.Store(lList, LxString(aName)));
}

void SaveFile(LxConfigurationWriter& aWriter, const std::string& aPath)
{
    LxResult lResult;
    {
        // With the GIL released for the file access, the GIL no longer keeps other Python threads
        // away from the writer; hence the rule of one thread at a time.
        py::gil_scoped_release lRelease;
        lResult = aWriter.Save(LxString(aPath));
    }
    Check(lResult);
}

// Serves both load() and the constructor with a path, so both raise the same errors.
void LoadFile(LxConfigurationReader& aReader, const std::string& aPath)
{
    LxResult lResult;
    {
        py::gil_scoped_release lRelease;
        lResult = aReader.Load(LxString(aPath));
    }
    Check(lResult);
}

std::string RestoreValue(const LxConfigurationReader& aReader, const std::string& aName)
{
    LxString lValue;
    Check(aReader.Restore(LxString(aName), lValue), aName.c_str());
    return lValue.GetString();
}

py::dict RestoreList(const LxConfigurationReader& aReader, const std::string& aName)
{
    LxPropertyList lList;
    Check(aReader.Restore(LxString(aName), lList), aName.c_str());
    py::dict lValues;
    // If a list holds a name twice, the later value replaces the earlier in the dict. StoreList
    // cannot produce that, as its map has unique keys.
    for (uint32_t lIndex = 0; lIndex < lList.GetSize(); ++lIndex)
    {
        const LxProperty* lProperty = lList.GetProperty(lIndex);
        lValues[py::str(lProperty->GetName().GetString())] = py::str(lProperty->GetValue().GetString());
    }
    return lValues;
}

} // namespace

void BindConfiguration(py::module_& aModule)
{
    py::class_<LxConfigurationWriter>(aModule, "ConfigurationWriter", R"doc(
A settings file being written: named texts and named lists of texts, saved as
one XML document (UTF-8). Any text without zero bytes round-trips. Names are
unique: a value and a list of the same name replace each other. The objects
that keep settings store theirs with save(writer) (RangeFilter,
ImageAnalysisMono), or give a dict to store as a list (DisplayThread.save()).
One object is used by one thread at a time.
)doc")
        .def(py::init<>())
        .def("store", &StoreValue, py::arg("name"), py::arg("value"), "Stores a text under name.")
        .def("store", &StoreList, py::arg("name"), py::arg("values"),
             "Stores a dict of texts as a list under name.")
        .def("save", &SaveFile, py::arg("path"), R"doc(
Writes the document to a temporary file beside path and renames it into
place. Raises FileError when the file cannot be written; a file that existed
is then left as it was.
)doc");

    py::class_<LxConfigurationReader>(aModule, "ConfigurationReader", R"doc(
A settings file read back: what a ConfigurationWriter saved. Give it to the
objects that keep settings (load(reader)), or read its texts and lists. One
object is used by one thread at a time.
)doc")
        .def(py::init(
                 [](const std::optional<std::string>& aPath)
                 {
                     // Owned by the unique_ptr while loading: when LoadFile throws, the reader is
                     // freed and no Python object comes into being.
                     auto lReader = std::make_unique<LxConfigurationReader>();
                     if (aPath)
                     {
                         LoadFile(*lReader, *aPath);
                     }
                     return lReader;
                 }),
             py::arg("path") = py::none(), "Loads path when given (see load()).")
        .def("load", &LoadFile, py::arg("path"), R"doc(
Reads a document that a ConfigurationWriter saved. A missing or unreadable
file raises FileError, a malformed one InvalidDataError; the reader is then
empty, never half-loaded.
)doc")
        .def("restore", &RestoreValue, py::arg("name"),
             "The text stored under name. Raises NotFoundError when there is none.")
        .def("restore_list", &RestoreList, py::arg("name"),
             "The list stored under name, as a dict of texts. Raises NotFoundError when there is none.");
}

} // namespace LxPython
