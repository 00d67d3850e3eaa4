#pragma once

#include <QxUtils/QxResult.h>
#include <QxUtils/QxUtilsExport.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#if __has_include(<source_location>)
#include <source_location>
#endif

namespace QxUtilsLib
{

enum PriorityLevel : uint32_t
{
    PriorityProgress = 20000,
    PriorityWarning = 30000,
    PriorityError = 40000,
};

// A minimum priority above every record's: nothing is written.
constexpr uint32_t kLogOff = UINT32_MAX;

// One line written through a logger, as handed to the log sink.
struct LogRecord
{
    int64_t mTimeMs;          // wall-clock milliseconds since the Unix epoch
    uint32_t mPriority;       // PriorityLevel value
    std::string mCategory;
    std::string mFile;
    int mLine;
    std::string mFunction;
    std::string mMessage;     // the formatted message
};

using LogSink = std::function<void(const LogRecord&)>;

// Where a log call stands in the source: its file, its line, and its
// function as the compiler names it, a signature such as
// "int Ns::Class::Method(int) const". The record keeps the qualified name.
struct LogPlace
{
    const char* mFile;
    int mLine;
    const char* mFunction;
};

// The qualified name of a function ("Ns::Class::Method") cut from a
// compiler's signature of it: without the return type, calling convention,
// parameters, qualifiers and GCC's template note. A text without a parameter
// list is already a name and comes back unchanged.
QXUTILS_EXPORT std::string QualifiedFunctionName(std::string_view aSignature);

// A logger writes records of one category. Where the records go and which
// priorities are enabled is process-wide configuration (SetSink,
// SetMinimumPriority). The records go to standard error, one line each,
// unless a sink is set; none is written until a minimum priority is set,
// by SetMinimumPriority or, before the first log call, by the environment
// variable LX_LOG_LEVEL (progress, warning, error or off, or a number).
// Every method may be called from any thread.
class QXUTILS_EXPORT Logger
{
public:
    // Builds a logger on the stack. aConfiguration 0 selects the process-wide
    // configuration (the only one there is).
    Logger(const char* aCategory, uint32_t aConfiguration);
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // Creates a logger owned by the caller; null when it cannot be created.
    // aReserved and aConfiguration are kept for callers that pass them and
    // must be null and 0.
    static Logger* Create(const char* aCategory, void* aReserved, uint32_t aConfiguration);
    // Releases a logger made by Create and nulls the pointer; null is fine.
    static void Free(Logger*& aLogger);

    bool IsPriorityEnabled(uint32_t aPriority) const;
    // Whether aLogger exists and aPriority is enabled.
    static bool Writes(const Logger* aLogger, uint32_t aPriority);

    // Writes a printf-style message when aPriority is enabled.
    void Log(uint32_t aPriority, const char* aFile, int aLine, const char* aFunction, const char* aFormat,
             ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 6, 7)))
#endif
        ;

    // Writes the failure at error priority (when enabled) and returns
    // Result(aCode, formatted message) whether or not it was written.
    Result LogResult(uint32_t aCode, const char* aFile, int aLine, const char* aFunction, const char* aFormat,
                     ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 6, 7)))
#endif
        ;

    const std::string& GetCategory() const { return mCategory; }

    // What LX_LOG and LX_LOG_RESULT do: Log and LogResult with the place of
    // the call, through aLogger, which may be null. A null logger writes
    // nothing, and LogResultAt then returns the bare code.
    static void LogAt(Logger* aLogger, uint32_t aPriority, const LogPlace& aPlace, const char* aFormat, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 4, 5)))
#endif
        ;
    static Result LogResultAt(Logger* aLogger, uint32_t aCode, const LogPlace& aPlace, const char* aFormat,
                              ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 4, 5)))
#endif
        ;

    // Process-wide configuration. A null sink restores the standard-error sink.
    static void SetSink(LogSink aSink);
    // Records of aPriority and above are written, to whichever sink is set;
    // kLogOff writes none (the default, unless LX_LOG_LEVEL says otherwise).
    static void SetMinimumPriority(uint32_t aPriority);
    static uint32_t GetMinimumPriority();

private:
    std::string mCategory;
};

} // namespace QxUtilsLib

// The place of the code that expands it. std::source_location where the
// standard library has it; otherwise the preprocessor's file and line and the
// compiler's own signature of the function (the plain name where there is
// no signature).
#if defined(__cpp_lib_source_location)
namespace QxUtilsLib
{
inline LogPlace MakeLogPlace(const std::source_location& aWhere)
{
    return LogPlace{aWhere.file_name(), static_cast<int>(aWhere.line()), aWhere.function_name()};
}
} // namespace QxUtilsLib
#define QX_LOG_PLACE() (::QxUtilsLib::MakeLogPlace(std::source_location::current()))
#elif defined(__GNUC__)
#define QX_LOG_PLACE() (::QxUtilsLib::LogPlace{__FILE__, __LINE__, __PRETTY_FUNCTION__})
#else
#define QX_LOG_PLACE() (::QxUtilsLib::LogPlace{__FILE__, __LINE__, __func__})
#endif

// Writes a printf-style message through aLogger (a Logger*, may be null) with
// the file, line and function of the call. The priority is asked first: the
// arguments are evaluated only when the message is written.
#define LX_LOG(aLogger, aPriority, ...) \
    do \
    { \
        ::QxUtilsLib::Logger* const qxLogLogger = (aLogger); \
        if (::QxUtilsLib::Logger::Writes(qxLogLogger, (aPriority))) \
        { \
            ::QxUtilsLib::Logger::LogAt(qxLogLogger, (aPriority), QX_LOG_PLACE(), __VA_ARGS__); \
        } \
    } while (false)

// Writes a failure at error priority through aLogger (a Logger*, may be null)
// with the place of the call, and evaluates to its Result.
#define LX_LOG_RESULT(aLogger, aCode, ...) \
    ::QxUtilsLib::Logger::LogResultAt((aLogger), (aCode), QX_LOG_PLACE(), __VA_ARGS__)
