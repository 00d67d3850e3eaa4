/*
 * Builds the Python exception classes from a table of result codes and raises them for failed
 * LxResults. BindErrors has to run first: it stores the module in a global, compiles the base
 * class from Python source and derives one class per table row. The throwing functions then fetch
 * a class from that module by name, create an instance with the code, its name and the
 * description, and throw it as a pybind11 exception. Exceptions from callbacks take another path
 * and end in the Python log.
 */
#include "Errors.h"

#include <pybind11/eval.h>

#include <string>

namespace py = pybind11;

namespace LxPython
{

namespace
{

// The classes, in the order of the code table of LxResult.h; aBuiltin is the
// standard exception that the same failure raises in Python, so that code
// written against it (KeyError of a mapping, TimeoutError, ValueError)
// catches ours too.
struct ErrorKind
{
    uint32_t mCode;
    const char* mName;
    PyObject* mBuiltin;
};

// The table is built once, at the first call. Its names double as attribute names of the module:
// BindErrors stores each class under mName and ErrorClass finds it there again.
const ErrorKind* ErrorKinds(size_t& aCount)
{
    static const ErrorKind kKinds[] = {
        {LxResult::ABORTED, "AbortedError", nullptr},
        {LxResult::TIMEOUT, "TimeoutError", PyExc_TimeoutError},
        {LxResult::MISSING_PACKETS, "MissingPacketsError", nullptr},
        {LxResult::BUFFER_TOO_SMALL, "BufferTooSmallError", nullptr},
        {LxResult::RESENDS_FAILURE, "ResendsFailureError", nullptr},
        {LxResult::CANNOT_OPEN_FILE, "CannotOpenFileError", nullptr},
        {LxResult::ERR_OVERFLOW, "OverflowError", PyExc_ValueError},
        {LxResult::NOT_CONNECTED, "NotConnectedError", nullptr},
        {LxResult::ACCESS_DENIED, "AccessDeniedError", nullptr},
        {LxResult::TOO_MANY_RESENDS, "TooManyResendsError", nullptr},
        {LxResult::FILE_ERROR, "FileError", nullptr},
        {LxResult::INVALID_DATA, "InvalidDataError", PyExc_ValueError},
        {LxResult::NO_MORE_ITEM, "NoMoreItemError", nullptr},
        {LxResult::NO_DATA, "NoDataError", nullptr},
        {LxResult::ALREADY_OPEN, "AlreadyOpenError", nullptr},
        {LxResult::NOT_FOUND, "NotFoundError", PyExc_KeyError},
        {LxResult::NOT_SUPPORTED, "NotSupportedError", nullptr},
        {LxResult::NOT_ENABLED, "NotEnabledError", nullptr},
        {LxResult::STATE_ERROR, "StateError", nullptr},
        {LxResult::OUT_OF_MEMORY, "OutOfMemoryError", PyExc_MemoryError},
        {LxResult::MEDIA_FRAMEWORK_ERROR, "MediaFrameworkError", nullptr},
        {LxResult::INVALID_IMAGE_SIZE, "InvalidImageSizeError", PyExc_ValueError},
        {LxResult::NOT_INITIALIZED, "NotInitializedError", nullptr},
        {LxResult::GENERIC_ERROR, "GenericError", nullptr},
        {LxResult::INVALID_PARAMETER, "InvalidParameterError", PyExc_ValueError},
        {LxResult::OUTPUT_INCOMPLETE, "OutputIncompleteError", nullptr},
    };
    aCount = sizeof(kKinds) / sizeof(kKinds[0]);
    return kKinds;
}

// The module that holds the classes, set by BindErrors, which keeps a
// reference for the life of the process.
PyObject* gModule = nullptr;

// A borrowed handle, null until BindErrors has run.
py::handle Module()
{
    return gModule;
}

// KeyError's str() quotes its argument (a missing key); ours is a message.
const char* const kErrorSource = R"(
class Error(Exception):
    """A failure of the library: code (int), code_name ("NOT_FOUND", ...) and
    description (the library's text, may be empty). Each subclass carries its
    code as a class attribute."""

    code = 0x4000
    code_name = "GENERIC_ERROR"

    def __init__(self, message, code=None, code_name=None, description=""):
        super().__init__(message)
        if code is not None:
            self.code = code
        if code_name is not None:
            self.code_name = code_name
        self.description = description

    def __str__(self):
        return str(self.args[0]) if self.args else ""

    def __reduce__(self):
        return (type(self), (str(self), self.code, self.code_name, self.description))
)";

} // namespace

void BindErrors(py::module_& aModule)
{
    gModule = aModule.inc_ref().ptr();
    py::dict lScope;
    lScope["__builtins__"] = py::module_::import("builtins");
    // The class statement takes its __module__ from this name; the assignment after the exec
    // replaces it with the public one, which tracebacks show and pickle uses to find the class.
    lScope["__name__"] = aModule.attr("__name__");
    py::exec(kErrorSource, lScope);
    py::object lError = lScope["Error"];
    lError.attr("__module__") = "lxapputils";
    aModule.attr("Error") = lError;

    size_t lCount = 0;
    const ErrorKind* lKinds = ErrorKinds(lCount);
    py::object lType = py::module_::import("builtins").attr("type");
    for (size_t lIndex = 0; lIndex < lCount; ++lIndex)
    {
        const ErrorKind& lKind = lKinds[lIndex];
        // Error comes first so that its __init__ and __str__ win over those of the built-in class.
        // NOT_FOUND, for example, becomes NotFoundError(Error, KeyError), caught by handlers of
        // either.
        py::tuple lBases = lKind.mBuiltin != nullptr ? py::make_tuple(lError, py::handle(lKind.mBuiltin))
                                                     : py::make_tuple(lError);
        py::dict lMembers;
        lMembers["__module__"] = "lxapputils";
        // Class attributes, readable without an instance; Error.__init__ shadows them on the
        // instance when it is given a code and a name.
        lMembers["code"] = lKind.mCode;
        lMembers["code_name"] = LxResult::GetCodeString(lKind.mCode).GetString();
        lMembers["__doc__"] =
            "Raised for the result " + LxResult::GetCodeString(lKind.mCode).GetString() + ".";
        if (lKind.mBuiltin == PyExc_KeyError)
        {
            lMembers["__str__"] = lError.attr("__str__");
        }
        aModule.attr(lKind.mName) = lType(lKind.mName, lBases, lMembers);
    }
    // The pool of a stream is empty because the program holds every buffer:
    // no frame can come until it lets go of one.
    py::dict lMembers;
    // Has no code of its own and inherits that of StateError, which the loop above must have
    // created by now. As it is not in the table, ErrorClass never returns it; ThrowError reaches
    // it by name.
    lMembers["__module__"] = "lxapputils";
    lMembers["__doc__"] =
        "Every buffer of the stream is held by the program (frames, or arrays made from them).";
    aModule.attr("PoolExhaustedError") =
        lType("PoolExhaustedError", py::make_tuple(aModule.attr("StateError")), lMembers);

    py::class_<LxResult>(aModule, "Result", "The outcome of an operation: code 0 (OK) or a failure.")
        .def_property_readonly("code", &LxResult::GetCode)
        .def_property_readonly("code_name",
                               [](const LxResult& aResult) { return aResult.GetCodeString().GetString(); })
        .def_property_readonly("description",
                               [](const LxResult& aResult) { return aResult.GetDescription().GetString(); })
        .def_property_readonly("ok", &LxResult::IsOK)
        .def("__bool__", &LxResult::IsOK)
        .def("__repr__",
             [](const LxResult& aResult)
             {
                 std::string lText = "<Result " + aResult.GetCodeString().GetString();
                 // With a description the text reads "<Result NOT_FOUND: no such camera>", without
                 // one "<Result NOT_FOUND>".
                 if (aResult.HasDescription())
                 {
                     lText += ": " + aResult.GetDescription().GetString();
                 }
                 return lText + ">";
             });
    // For the tests of the error classes: raises what a failed result of
    // aCode raises.
    aModule.def("_raise_result", [](uint32_t aCode, const std::string& aDescription)
                { ThrowResult(LxResult(aCode, LxString(aDescription))); });
}

// Searches the table from the start, which is short enough for a path taken on failures. A code
// without a row gets the base class, and the instance still carries the real code, because Throw
// passes it to the constructor.
py::object ErrorClass(uint32_t aCode)
{
    size_t lCount = 0;
    const ErrorKind* lKinds = ErrorKinds(lCount);
    for (size_t lIndex = 0; lIndex < lCount; ++lIndex)
    {
        if (lKinds[lIndex].mCode == aCode)
        {
            return Module().attr(lKinds[lIndex].mName);
        }
    }
    return Module().attr("Error");
}

namespace
{

[[noreturn]] void Throw(py::object aClass, const LxResult& aResult, const char* aContext)
{
    const std::string lName = aResult.GetCodeString().GetString();
    const std::string lDescription = aResult.GetDescription().GetString();
    std::string lMessage = aContext != nullptr ? std::string(aContext) + ": " : std::string();
    // Context "open", code NOT_FOUND and description "no such camera" give "open: NOT_FOUND: no
    // such camera"; an empty description leaves "open: NOT_FOUND".
    lMessage += lDescription.empty() ? lName : lName + ": " + lDescription;
    py::object lError = aClass(lMessage, aResult.GetCode(), lName, lDescription);
    // The order matters: error_already_set takes over the Python error that is pending when it is
    // constructed, so the error has to be set first.
    PyErr_SetObject(aClass.ptr(), lError.ptr());
    throw py::error_already_set();
}

} // namespace

void ThrowResult(const LxResult& aResult, const char* aContext)
{
    Throw(ErrorClass(aResult.GetCode()), aResult, aContext);
}

// Skips the code lookup, so aClassName must be an attribute of the module; a misspelt name raises
// AttributeError instead.
void ThrowError(const char* aClassName, const LxResult& aResult, const char* aContext)
{
    Throw(Module().attr(aClassName), aResult, aContext);
}

py::object ResultObject(const LxResult& aResult)
{
    // Python gets its own copy, independent of the lifetime of aResult. The cast relies on the
    // Result class that BindErrors registers.
    return py::cast(aResult);
}

void ReportCallbackError(py::error_already_set& aError, const char* aWhere)
{
    try
    {
        py::object lLogger = py::module_::import("logging").attr("getLogger")("lxapputils");
        // An exception may carry no traceback, and the exc_info tuple needs None in that place,
        // not a null handle.
        py::handle lTrace = aError.trace() ? aError.trace() : py::none();
        // The exception is no longer pending in Python, as aError took it over, so it is passed
        // explicitly in the form of sys.exc_info() instead of exc_info=True.
        lLogger.attr("error")("exception in %s", aWhere,
                              py::arg("exc_info") = py::make_tuple(aError.type(), aError.value(), lTrace));
    }
    catch (py::error_already_set& aLogFailure)
    {
        // Makes the callback's exception pending again, since PyErr_WriteUnraisable reports the
        // pending one and clears it. The logging failure follows as a second report, so neither is
        // lost.
        aError.restore();
        PyErr_WriteUnraisable(py::str(aWhere).ptr());
        aLogFailure.discard_as_unraisable(aWhere);
    }
}

} // namespace LxPython
