#pragma once

#include <QxUtils/QxResult.h>
#include <QxUtils/QxUtilsExport.h>

#include <cstdint>
#include <functional>
#include <string>

namespace QxUtilsLib
{

enum PriorityLevel : uint32_t
{
    PriorityProgress = 20000,
    PriorityWarning = 30000,
    PriorityError = 40000,
};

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

// A logger writes records of one category. Where the records go and which
// priorities are enabled is process-wide configuration (SetSink,
// SetMinimumPriority); the default writes warnings and errors to standard
// error, one line each. Every method may be called from any thread.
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

    // Writes a printf-style message when aPriority is enabled.
    void Log(uint32_t aPriority, const char* aFile, int aLine, const char* aFunction, const char* aFormat, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 6, 7)))
#endif
        ;

    // Writes the failure at error priority (when enabled) and returns
    // Result(aCode, formatted message) whether or not it was written.
    Result LogResult(uint32_t aCode, const char* aFile, int aLine, const char* aFunction, const char* aFormat, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 6, 7)))
#endif
        ;

    const std::string& GetCategory() const { return mCategory; }

    // Process-wide configuration. A null sink restores the standard-error sink.
    static void SetSink(LogSink aSink);
    static void SetMinimumPriority(uint32_t aPriority);
    static uint32_t GetMinimumPriority();

private:
    std::string mCategory;
};

} // namespace QxUtilsLib
