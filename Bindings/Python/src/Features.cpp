/*
 * Gives Python dictionary-like access to camera parameters by name and converts values in both
 * directions. A read fetches a C++ Value from the library, by default with the GIL released,
 * checks the result and only then builds the Python object. A write goes the other way: it
 * converts and type-checks first, so that the library call works on C++ data alone. Features keeps
 * no parameters itself but goes to the array of its shared ParameterSource at each call, which is
 * how a closed owner gets noticed. Commands are handed out as callable objects that share the same
 * source.
 */
#include "Features.h"

#include "Errors.h"
#include "Gil.h"

#include <pybind11/stl.h>

#include <optional>
#include <variant>

namespace py = pybind11;

namespace LxPython
{

namespace
{

// A value on its way between the library and Python, so that the GIL can
// be released while the library reads or writes it.
using Value = std::variant<int64_t, double, bool, std::string>;

// An enumeration reads as its entry's name; as its integer only when no
// entry has the value (a camera may report one that its entries lack).
LxResult ReadEnum(const LxGenEnum& aEnum, Value& aValue)
{
    LxString lName;
    LxResult lResult = aEnum.GetValue(lName);
    if (lResult.IsOK())
    {
        aValue = lName.GetString();
        return lResult;
    }
    int64_t lNumber = 0;
    // Only INVALID_DATA leads to the second read: with entries 0 and 1 and a camera that reports
    // 7, the name read fails with this code and Python gets 7. Any other failure is returned as
    // the name read gave it, and so is INVALID_DATA when the integer read fails too.
    if (lResult.GetCode() == LxResult::INVALID_DATA && aEnum.GetValue(lNumber).IsOK())
    {
        aValue = lNumber;
        return LxResult();
    }
    return lResult;
}

// Picks the typed getter by GetType(), which is also what makes each static_cast valid. It touches
// no Python object, so ReadFeature may run it without the GIL. After a failed read aValue may hold
// just the initial 0, false or empty text, so the result has to be checked before the value is
// used.
LxResult ReadValue(const LxGenParameter& aParameter, Value& aValue)
{
    switch (aParameter.GetType())
    {
    case LxGenTypeInteger:
    {
        int64_t lValue = 0;
        const LxResult lResult = static_cast<const LxGenInteger&>(aParameter).GetValue(lValue);
        aValue = lValue;
        return lResult;
    }
    case LxGenTypeFloat:
    {
        double lValue = 0.0;
        const LxResult lResult = static_cast<const LxGenFloat&>(aParameter).GetValue(lValue);
        aValue = lValue;
        return lResult;
    }
    case LxGenTypeEnum:
        return ReadEnum(static_cast<const LxGenEnum&>(aParameter), aValue);
    case LxGenTypeBoolean:
    {
        bool lValue = false;
        const LxResult lResult = static_cast<const LxGenBoolean&>(aParameter).GetValue(lValue);
        aValue = lValue;
        return lResult;
    }
    case LxGenTypeString:
    {
        LxString lValue;
        const LxResult lResult = static_cast<const LxGenString&>(aParameter).GetValue(lValue);
        aValue = lValue.GetString();
        return lResult;
    }
    // Registers and commands end up here; this is why Items() filters both out before it reads and
    // GetItem() turns a command into a Command object.
    default:
        return LxResult(LxResult::NOT_SUPPORTED, "a feature of this kind has no Python value");
    }
}

// Counterpart of ReadValue, also free of Python objects. std::get throws std::bad_variant_access
// when the variant holds another alternative, so aValue must come from ToValue() for the same
// parameter, which picks the alternative by the same GetType() switch.
LxResult WriteValue(LxGenParameter& aParameter, const Value& aValue)
{
    switch (aParameter.GetType())
    {
    case LxGenTypeInteger:
        return static_cast<LxGenInteger&>(aParameter).SetValue(std::get<int64_t>(aValue));
    case LxGenTypeFloat:
        return static_cast<LxGenFloat&>(aParameter).SetValue(std::get<double>(aValue));
    case LxGenTypeEnum:
        // An enumeration is the one kind with two possible alternatives: text selects the entry by
        // name, an integer selects it by value.
        return std::holds_alternative<std::string>(aValue)
                   ? static_cast<LxGenEnum&>(aParameter).SetValue(LxString(std::get<std::string>(aValue)))
                   : static_cast<LxGenEnum&>(aParameter).SetValue(std::get<int64_t>(aValue));
    case LxGenTypeBoolean:
        return static_cast<LxGenBoolean&>(aParameter).SetValue(std::get<bool>(aValue));
    case LxGenTypeString:
        return static_cast<LxGenString&>(aParameter).SetValue(LxString(std::get<std::string>(aValue)));
    default:
        return LxResult(LxResult::NOT_SUPPORTED, "a feature of this kind cannot be written from Python");
    }
}

const char* AccessName(LxGenAccess aAccess)
{
    switch (aAccess)
    {
    case LxGenAccessReadOnly:
        return "RO";
    case LxGenAccessReadWrite:
        return "RW";
    case LxGenAccessWriteOnly:
        return "WO";
    }
    return "RW";
}

// aWanted carries its own article, so the message reads, for example, "Width is an integer
// feature, not str". Being noreturn, it may end a case in ToValue() without a return or break
// after it. It reads the type's name from Python and so needs the GIL.
[[noreturn]] void ThrowType(const LxGenParameter& aParameter, const char* aWanted, py::handle aValue)
{
    throw py::type_error(aParameter.GetName().GetString() + " is " + aWanted + " feature, not " +
                         std::string(py::str(py::type::of(aValue).attr("__name__"))));
}

bool IsText(py::handle aValue)
{
    return PyUnicode_Check(aValue.ptr()) != 0;
}

// True for whatever offers __index__: int, NumPy integers and also bool, which is a subclass of
// int. A float has no __index__ and fails, so 2.0 is refused for an integer feature instead of
// being cut to 2.
bool IsInteger(py::handle aValue)
{
    return PyIndex_Check(aValue.ptr()) != 0;
}

// The value Python gave, in the kind of aParameter.
Value ToValue(const LxGenParameter& aParameter, py::handle aValue)
{
    switch (aParameter.GetType())
    {
    case LxGenTypeInteger:
        if (!IsInteger(aValue))
        {
            ThrowType(aParameter, "an integer", aValue);
        }
        // PyNumber_Index returns a new reference, hence reinterpret_steal; borrowing it would leak
        // one object per write. The call also turns a NumPy integer into a plain int before the
        // cast. True passes the test above and is written as 1.
        return py::cast<int64_t>(py::reinterpret_steal<py::object>(PyNumber_Index(aValue.ptr())));
    case LxGenTypeFloat:
        // Text is turned away first because py::float_ would parse a string such as "1.5" into a
        // number. Integers are let in, so 10 is written as 10.0, and so is anything with
        // __float__, such as NumPy scalars.
        if (IsText(aValue) || !(IsInteger(aValue) || py::hasattr(aValue, "__float__")))
        {
            ThrowType(aParameter, "a float", aValue);
        }
        // The handle belongs to the caller, so it is borrowed: the temporary object takes a
        // reference of its own and drops it again.
        return py::cast<double>(py::float_(py::reinterpret_borrow<py::object>(aValue)));
    case LxGenTypeEnum:
        if (IsText(aValue))
        {
            return py::cast<std::string>(aValue);
        }
        // A bool would pass IsInteger(), so it is excluded by name; otherwise True would silently
        // select the entry whose value is 1.
        if (IsInteger(aValue) && !PyBool_Check(aValue.ptr()))
        {
            return py::cast<int64_t>(py::reinterpret_steal<py::object>(PyNumber_Index(aValue.ptr())));
        }
        ThrowType(aParameter, "an enumeration (an entry's name or value)", aValue);
    case LxGenTypeBoolean:
        // NumPy's bool is not a subclass of Python's, so it needs a test of its own. The test
        // order means that numpy is not imported for a plain True or False. Integers do not count
        // as booleans here: writing 1 or 0 raises TypeError.
        if (PyBool_Check(aValue.ptr()) || py::isinstance(aValue, py::module_::import("numpy").attr("bool_")))
        {
            return py::cast<bool>(py::bool_(py::reinterpret_borrow<py::object>(aValue)));
        }
        ThrowType(aParameter, "a boolean", aValue);
    case LxGenTypeString:
        if (!IsText(aValue))
        {
            ThrowType(aParameter, "a string", aValue);
        }
        return py::cast<std::string>(aValue);
    // Assigning to a command is a likely slip, so the error spells out the call that executes it.
    case LxGenTypeCommand:
        throw py::type_error(aParameter.GetName().GetString() + " is a command: call features['" +
                             aParameter.GetName().GetString() + "']() to execute it");
    default:
        ThrowResult(LxResult(LxResult::NOT_SUPPORTED, "a feature of this kind cannot be written from Python"),
                    aParameter.GetName().GetAscii());
    }
}

// The generic lambda is compiled once per alternative, so an int64_t becomes int, a double float,
// a bool bool and a string str. It creates Python objects and must run with the GIL held.
py::object ToPython(const Value& aValue)
{
    return std::visit([](const auto& aAlternative) -> py::object { return py::cast(aAlternative); }, aValue);
}

// A command feature: calling it executes the command.
class Command
{
public:
    // Keeps the name and a share of the source rather than a pointer to the parameter, so the
    // object may outlive the Features it came from.
    Command(std::shared_ptr<ParameterSource> aSource, std::string aName)
        : mSource(std::move(aSource)), mName(std::move(aName))
    {
    }
    void Execute() const
    {
        LxGenCommand& lCommand = Get();
        LxResult lResult;
        // The lambda uses C++ objects only. The result is carried out of it and checked
        // afterwards, because raising a Python exception needs the GIL back.
        WithoutGil([&]() { lResult = lCommand.Execute(); });
        Check(lResult, mName.c_str());
    }
    bool IsDone() const
    {
        LxGenCommand& lCommand = Get();
        bool lDone = false;
        Check(lCommand.IsDone(lDone), mName.c_str());
        return lDone;
    }
    const std::string& GetName() const { return mName; }

private:
    // Looks the command up again at each use. A Command kept after its owner was closed therefore
    // raises from Parameters() instead of following a stale pointer.
    LxGenCommand& Get() const
    {
        LxGenCommand* lCommand = mSource->Parameters().GetCommand(LxString(mName));
        if (lCommand == nullptr)
        {
            ThrowResult(LxResult(LxResult::NOT_FOUND, "no command of this name"), mName.c_str());
        }
        return *lCommand;
    }

    std::shared_ptr<ParameterSource> mSource;
    std::string mName;
};

// What features.info(name) answers.
struct FeatureInfo
{
    std::string mName;
    std::string mType;
    std::string mAccess;
    bool mAvailable = false;
    bool mReadable = false;
    bool mWritable = false;
    // Held as Python objects because the limits are int for an Integer and float for a Float; an
    // empty optional reads as None in Python.
    std::optional<py::object> mMin;
    std::optional<py::object> mMax;
    std::optional<int64_t> mIncrement;
    std::string mUnit;
    // Filled for an Enumeration and left empty for the other kinds.
    std::vector<std::string> mEntries;
    std::string mCategory;
    std::string mDisplayName;
    std::string mDescription;
};

// Calls the getter aGet points to and wraps its answer; a failure means "no limit" and gives None
// instead of raising. TValue is named by the caller, as in Limit<int64_t>(lInteger,
// &LxGenInteger::GetMin), while TParameter is deduced. The result is a Python object, so the GIL
// must be held.
template <typename TValue, typename TParameter>
std::optional<py::object> Limit(const TParameter& aParameter, LxResult (TParameter::*aGet)(TValue&) const)
{
    TValue lValue{};
    if ((aParameter.*aGet)(lValue).IsOK())
    {
        return py::cast(lValue);
    }
    return std::nullopt;
}

// Collects what can be learnt and leaves the rest at its default: a text, limit or entry that
// cannot be read does not raise, so a feature can be described even while it is not readable.
FeatureInfo DescribeFeature(LxGenParameter& aParameter)
{
    FeatureInfo lInfo;
    lInfo.mName = aParameter.GetName().GetString();
    lInfo.mType = LxGenTypeName(aParameter.GetType());
    lInfo.mAccess = AccessName(aParameter.GetAccess());
    LxString lText;
    (void)aParameter.GetCategory(lText); // empty when the feature has none
    lInfo.mCategory = lText.GetString();
    (void)aParameter.GetDisplayName(lText);
    lInfo.mDisplayName = lText.GetString();
    // Emptied first so that, if the tool tip cannot be read, the display name is not left behind
    // as the description.
    lText = LxString();
    (void)aParameter.GetToolTip(lText);
    lInfo.mDescription = lText.GetString();
    // One release covers the three queries, which fill plain bools. The limits further down are
    // made with the GIL held, since they create Python objects.
    WithoutGil(
        [&]()
        {
            lInfo.mAvailable = aParameter.IsAvailable();
            lInfo.mReadable = aParameter.IsReadable();
            lInfo.mWritable = aParameter.IsWritable();
        });
    switch (aParameter.GetType())
    {
    case LxGenTypeInteger:
    {
        const auto& lInteger = static_cast<const LxGenInteger&>(aParameter);
        lInfo.mMin = Limit<int64_t>(lInteger, &LxGenInteger::GetMin);
        lInfo.mMax = Limit<int64_t>(lInteger, &LxGenInteger::GetMax);
        int64_t lIncrement = 1;
        if (lInteger.GetIncrement(lIncrement).IsOK())
        {
            lInfo.mIncrement = lIncrement;
        }
        break;
    }
    case LxGenTypeFloat:
    {
        const auto& lFloat = static_cast<const LxGenFloat&>(aParameter);
        lInfo.mMin = Limit<double>(lFloat, &LxGenFloat::GetMin);
        lInfo.mMax = Limit<double>(lFloat, &LxGenFloat::GetMax);
        LxString lUnit;
        (void)lFloat.GetUnit(lUnit); // empty when it has none
        lInfo.mUnit = lUnit.GetString();
        break;
    }
    case LxGenTypeEnum:
    {
        const auto& lEnum = static_cast<const LxGenEnum&>(aParameter);
        int64_t lCount = 0;
        (void)lEnum.GetEntriesCount(lCount); // none when it fails
        for (int64_t lIndex = 0; lIndex < lCount; ++lIndex)
        {
            const LxGenEnumEntry* lEntry = nullptr;
            LxString lName;
            // lEntry is used only once GetEntryByIndex has succeeded. An entry that fails either
            // call is skipped, so mEntries can be shorter than lCount.
            if (lEnum.GetEntryByIndex(lIndex, &lEntry).IsOK() && lEntry->GetName(lName).IsOK())
            {
                lInfo.mEntries.push_back(lName.GetString());
            }
        }
        break;
    }
    default:
        break;
    }
    return lInfo;
}

} // namespace

ParameterSource::~ParameterSource() = default;

// The value is read into C++ storage, then checked, then converted. ToPython() has to come after
// Check(), because a failed read can leave a default value that looks real.
py::object ReadFeature(LxGenParameter& aParameter, bool aReleaseGil)
{
    Value lValue;
    LxResult lResult;
    if (aReleaseGil)
        WithoutGil([&]() { lResult = ReadValue(aParameter, lValue); });
    else
    {
        lResult = ReadValue(aParameter, lValue);
    }
    Check(lResult, aParameter.GetName().GetAscii());
    return ToPython(lValue);
}

void WriteFeature(LxGenParameter& aParameter, py::handle aValue)
{
    // Converted while the GIL is still held and before the library is called, so a value of the
    // wrong kind raises TypeError and nothing reaches the camera.
    const Value lValue = ToValue(aParameter, aValue);
    LxResult lResult;
    WithoutGil([&]() { lResult = WriteValue(aParameter, lValue); });
    Check(lResult, aParameter.GetName().GetAscii());
}

Features::Features(std::shared_ptr<ParameterSource> aSource) : mSource(std::move(aSource)) {}

// Groups by a linear search through the categories seen so far. With features w, x, y in
// categories A, B, A, the groups become {w, y} and {x}, and the result is w, y, x. A null
// parameter is skipped.
std::vector<std::string> Features::Names() const
{
    LxGenParameterArray& lArray = mSource->Parameters();
    std::vector<std::string> lCategories;
    std::vector<std::vector<std::string>> lGroups;
    const uint32_t lCount = lArray.GetCount();
    for (uint32_t lIndex = 0; lIndex < lCount; ++lIndex)
    {
        const LxGenParameter* lParameter = lArray.Get(lIndex);
        if (lParameter == nullptr)
        {
            continue;
        }
        LxString lCategory;
        (void)lParameter->GetCategory(lCategory); // the empty category when it has none
        size_t lGroup = 0;
        while (lGroup < lCategories.size() && lCategories[lGroup] != lCategory.GetString())
        {
            ++lGroup;
        }
        // The search ran off the end, so the category is new. Both vectors grow together, which
        // keeps one index valid for the category and its group.
        if (lGroup == lCategories.size())
        {
            lCategories.push_back(lCategory.GetString());
            lGroups.emplace_back();
        }
        lGroups[lGroup].push_back(lParameter->GetName().GetString());
    }
    std::vector<std::string> lNames;
    // lCount is an upper bound, so the inserts below do not reallocate.
    lNames.reserve(lCount);
    for (const std::vector<std::string>& lGroup : lGroups)
    {
        lNames.insert(lNames.end(), lGroup.begin(), lGroup.end());
    }
    return lNames;
}

// The reference points into the source's array and is not owned by the caller; the methods here
// use it at once and do not store it.
LxGenParameter& Features::Get(const std::string& aName) const
{
    LxGenParameter* lParameter = mSource->Parameters().Get(LxString(aName));
    if (lParameter == nullptr)
    {
        ThrowResult(LxResult(LxResult::NOT_FOUND, LxString("no feature '" + aName + "'")));
    }
    return *lParameter;
}

// Answers false for an unknown name, but still raises once the owner is closed, because
// Parameters() does.
bool Features::Contains(const std::string& aName) const
{
    return mSource->Parameters().Get(LxString(aName)) != nullptr;
}

py::object Features::GetItem(const std::string& aName) const
{
    LxGenParameter& lParameter = Get(aName);
    // Reading a command does not execute it: the caller gets an object to call.
    if (lParameter.GetType() == LxGenTypeCommand)
    {
        return py::cast(Command(mSource, aName));
    }
    return ReadFeature(lParameter);
}

void Features::SetItem(const std::string& aName, py::handle aValue) const
{
    WriteFeature(Get(aName), aValue);
}

py::list Features::Items() const
{
    py::list lItems;
    for (const std::string& lName : Names())
    {
        LxGenParameter& lParameter = Get(lName);
        // The kind is tested first, so commands and registers are not asked whether they are
        // readable. The GIL is released during each read, so a feature may become unreadable after
        // this test; the read then raises and no list is returned.
        if (lParameter.GetType() != LxGenTypeCommand && lParameter.GetType() != LxGenTypeRegister &&
            lParameter.IsReadable())
        {
            lItems.append(py::make_tuple(lName, ReadFeature(lParameter)));
        }
    }
    return lItems;
}

uint32_t Features::Count() const
{
    return mSource->Parameters().GetCount();
}

void BindFeatures(py::module_& aModule)
{
    // None of the three classes gets a constructor in Python: Command objects come from
    // features[name], FeatureInfo from info(), and Features from C++ code.
    py::class_<Command>(aModule, "Command", "A command feature: call it to execute the command.")
        .def("__call__", &Command::Execute,
             "Executes the command and returns once it has completed; raises the camera's refusal "
             "(AccessDeniedError while it is not writable). Releases the GIL.")
        .def_property_readonly("done", &Command::IsDone, "Whether the last execution has completed.")
        .def_property_readonly("name", &Command::GetName)
        .def("__repr__", [](const Command& aCommand) { return "<Command " + aCommand.GetName() + ">"; });

    py::class_<FeatureInfo>(aModule, "FeatureInfo", "What a feature is: its kind, access, range and entries.")
        .def_readonly("name", &FeatureInfo::mName)
        .def_readonly("type", &FeatureInfo::mType,
                      "Integer, Float, Enumeration, Boolean, Command, String or Register.")
        .def_readonly("access", &FeatureInfo::mAccess, "RO, RW or WO, as the camera declares it.")
        .def_readonly("available", &FeatureInfo::mAvailable)
        .def_readonly("readable", &FeatureInfo::mReadable)
        .def_readonly("writable", &FeatureInfo::mWritable)
        .def_readonly("min", &FeatureInfo::mMin, "Least value of an Integer or Float, else None.")
        .def_readonly("max", &FeatureInfo::mMax, "Largest value of an Integer or Float, else None.")
        .def_readonly("increment", &FeatureInfo::mIncrement, "Step of an Integer, else None.")
        .def_readonly("unit", &FeatureInfo::mUnit)
        .def_readonly("entries", &FeatureInfo::mEntries, "The entry names of an Enumeration.")
        .def_readonly("category", &FeatureInfo::mCategory, "Category path, levels separated by backslashes.")
        .def_readonly("display_name", &FeatureInfo::mDisplayName)
        .def_readonly("description", &FeatureInfo::mDescription)
        .def("__repr__", [](const FeatureInfo& aInfo)
             { return "<FeatureInfo " + aInfo.mName + " " + aInfo.mType + " " + aInfo.mAccess + ">"; });

    // Iteration walks a list of names taken when it starts. The in operator gives False for a key
    // that is not a string, without asking the source. get() tests the name first, so its default
    // stands in for a missing feature but does not hide a failed read.
    py::class_<Features>(aModule, "Features",
                         "The features of a device (or the statistics of a stream) by name, in category "
                         "order. features[name] reads (int, float, bool, str; a Command for commands), "
                         "features[name] = value writes; both release the GIL and raise the library's "
                         "failures (NotFoundError, a KeyError, for a name it does not have; "
                         "AccessDeniedError, OverflowError, InvalidParameterError) and TypeError for a "
                         "value of another kind.")
        .def("__getitem__", &Features::GetItem, py::arg("name"))
        .def("__setitem__", &Features::SetItem, py::arg("name"), py::arg("value"))
        .def("__contains__", [](const Features& aFeatures, py::handle aName)
             { return IsText(aName) && aFeatures.Contains(py::cast<std::string>(aName)); })
        .def("__len__", &Features::Count)
        .def("__iter__", [](const Features& aFeatures) { return py::iter(py::cast(aFeatures.Names())); })
        .def("keys", &Features::Names, "The names, in category order.")
        .def(
            "get",
            [](const Features& aFeatures, const std::string& aName, const py::object& aDefault)
            { return aFeatures.Contains(aName) ? aFeatures.GetItem(aName) : aDefault; },
            py::arg("name"), py::arg("default") = py::none(),
            "The value, or default when there is no such feature (other failures raise).")
        .def("items", &Features::Items,
             "(name, value) of every feature readable now, commands and registers left out.")
        .def(
            "values",
            [](const Features& aFeatures)
            {
                // Built from Items(), so it has the same filter, order and failures; index 1 is
                // the value in each (name, value) tuple.
                py::list lValues;
                for (const py::handle lItem : aFeatures.Items())
                {
                    lValues.append(lItem.cast<py::tuple>()[1]);
                }
                return lValues;
            },
            "The values of items(), in the same order.")
        .def(
            "info",
            [](const Features& aFeatures, const std::string& aName)
            { return DescribeFeature(aFeatures.Get(aName)); },
            py::arg("name"),
            "Type, access, range, increment, entries, category and description of a feature.")
        .def("__repr__", [](const Features& aFeatures)
             { return "<Features of " + std::to_string(aFeatures.Count()) + " features>"; });
}

} // namespace LxPython
