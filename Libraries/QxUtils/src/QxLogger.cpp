#include <QxUtils/QxLogger.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace QxUtilsLib
{
namespace
{

// The process-wide log configuration. The sink is replaced rarely and called
// often, so it is kept behind a shared pointer that writers copy under the
// mutex and call without it: a sink may log itself without deadlocking.
struct LogConfiguration
{
    // Guards mSink (the pointer, not the calls through it).
    std::mutex mMutex;
    std::shared_ptr<LogSink> mSink;
    std::atomic<uint32_t> mMinimumPriority{InitialMinimumPriority()};

    // LX_LOG_LEVEL, read once: progress, warning, error or off, or a priority
    // as a number. Unset (or not one of those): off. A library that works as
    // it should says nothing unless its user asks, and its notes (some of them
    // at error priority on a successful run) reach a sink only then.
    static uint32_t InitialMinimumPriority()
    {
        const char* lText = std::getenv("LX_LOG_LEVEL");
        if (lText == nullptr)
        {
            return kLogOff;
        }
        const std::string_view lLevel(lText);
        if (lLevel == "progress")
        {
            return PriorityProgress;
        }
        if (lLevel == "warning")
        {
            return PriorityWarning;
        }
        if (lLevel == "error")
        {
            return PriorityError;
        }
        uint32_t lNumber = 0;
        const auto [lEnd, lError] = std::from_chars(lLevel.data(), lLevel.data() + lLevel.size(), lNumber);
        return !lLevel.empty() && lError == std::errc() && lEnd == lLevel.data() + lLevel.size() ? lNumber
                                                                                                  : kLogOff;
    }
};

LogConfiguration& GetConfiguration()
{
    // Built on first use, with initialisation that the language makes thread-safe, so static
    // objects elsewhere can log before main starts.
    static LogConfiguration sConfiguration;
    return sConfiguration;
}

const char* PriorityName(uint32_t aPriority)
{
    // The levels are lower bounds, not exact matches: 35000 reads as "warning" and 10000 as
    // "debug".
    if (aPriority >= PriorityError)
    {
        return "error";
    }
    if (aPriority >= PriorityWarning)
    {
        return "warning";
    }
    if (aPriority >= PriorityProgress)
    {
        return "progress";
    }
    return "debug";
}

void WriteToStandardError(const LogRecord& aRecord)
{
    const std::time_t lSeconds = static_cast<std::time_t>(aRecord.mTimeMs / 1000);
    std::tm lTime{};
    localtime_r(&lSeconds, &lTime);
    char lStamp[32];
    std::strftime(lStamp, sizeof(lStamp), "%Y-%m-%d %H:%M:%S", &lTime);
    // One line a record: a message's own final line feed is not doubled.
    std::string_view lMessage = aRecord.mMessage;
    if (!lMessage.empty() && lMessage.back() == '\n')
    {
        lMessage.remove_suffix(1);
    }
    std::fprintf(stderr, "%s.%03d %s [%s] %s: %.*s\n", lStamp, static_cast<int>(aRecord.mTimeMs % 1000),
                 PriorityName(aRecord.mPriority), aRecord.mCategory.c_str(), aRecord.mFunction.c_str(),
                 static_cast<int>(lMessage.size()), lMessage.data());
}

std::string FormatMessage(const char* aFormat, va_list aArguments)
{
    if (aFormat == nullptr)
    {
        return std::string();
    }
    va_list lCopy;
    // The first vsnprintf uses up the list it reads, so it gets a copy and aArguments stays fresh
    // for the second pass.
    va_copy(lCopy, aArguments);
    char lSmall[512];
    const int lLength = std::vsnprintf(lSmall, sizeof(lSmall), aFormat, lCopy);
    va_end(lCopy);
    // A negative length means the formatting failed; the raw format text is kept so that the
    // record still says something.
    if (lLength < 0)
    {
        return std::string(aFormat);
    }
    // The length excludes the terminating zero: 511 characters still fit the 512-byte buffer,
    // while 512 go to the heap path with 513 bytes.
    if (static_cast<size_t>(lLength) < sizeof(lSmall))
    {
        return std::string(lSmall, static_cast<size_t>(lLength));
    }
    std::vector<char> lLarge(static_cast<size_t>(lLength) + 1);
    std::vsnprintf(lLarge.data(), lLarge.size(), aFormat, aArguments);
    return std::string(lLarge.data(), static_cast<size_t>(lLength));
}

} // namespace

Logger::Logger(const char* aCategory, uint32_t /*aConfiguration*/) : mCategory(aCategory != nullptr ? aCategory : "")
{
}

Logger::~Logger() = default;

Logger* Logger::Create(const char* aCategory, void* /*aReserved*/, uint32_t aConfiguration)
{
    return new (std::nothrow) Logger(aCategory, aConfiguration);
}

void Logger::Free(Logger*& aLogger)
{
    delete aLogger;
    aLogger = nullptr;
}

bool Logger::IsPriorityEnabled(uint32_t aPriority) const
{
    // The bound is inclusive: with the default minimum of 30000, a priority of exactly 30000 is
    // written.
    return aPriority >= GetConfiguration().mMinimumPriority.load(std::memory_order_relaxed);
}

bool Logger::Writes(const Logger* aLogger, uint32_t aPriority)
{
    return aLogger != nullptr && aLogger->IsPriorityEnabled(aPriority);
}

// Delivers without asking the priority, so callers must have checked it. The sink runs on the
// logging thread and may be entered by several threads at once, so it must do its own locking.
static void Write(const std::string& aCategory, uint32_t aPriority, const char* aFile, int aLine,
                  const char* aFunction, std::string&& aMessage)
{
    LogRecord lRecord;
    lRecord.mTimeMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    lRecord.mPriority = aPriority;
    lRecord.mCategory = aCategory;
    lRecord.mFile = aFile != nullptr ? aFile : "";
    lRecord.mLine = aLine;
    lRecord.mFunction = aFunction != nullptr ? aFunction : "";
    lRecord.mMessage = std::move(aMessage);

    LogConfiguration& lConfiguration = GetConfiguration();
    // This copy keeps the sink alive through the call below even if SetSink replaces it meanwhile;
    // a replaced sink can therefore still receive a record after SetSink has returned.
    std::shared_ptr<LogSink> lSink;
    {
        std::lock_guard<std::mutex> lLock(lConfiguration.mMutex);
        lSink = lConfiguration.mSink;
    }
    if (lSink)
    {
        (*lSink)(lRecord);
    }
    else
    {
        WriteToStandardError(lRecord);
    }
}

namespace
{

// The text that ends the signature's name: its parameter list, at the first
// opening parenthesis outside angle brackets that is not part of
// "(anonymous namespace)" or of the name "operator()".
size_t FindParameterList(std::string_view aSignature)
{
    constexpr std::string_view kAnonymous = "(anonymous namespace)";
    constexpr std::string_view kCallOperator = "operator()";
    int lDepth = 0;
    for (size_t lIndex = 0; lIndex < aSignature.size(); ++lIndex)
    {
        const char lChar = aSignature[lIndex];
        if (lChar == '<')
        {
            ++lDepth;
        }
        else if (lChar == '>' && lDepth > 0)
        {
            // The depth test above keeps a '>' with no opening bracket before it from driving the
            // depth negative.
            --lDepth;
        }
        else if (lChar == '(' && lDepth == 0)
        {
            if (aSignature.substr(lIndex, kAnonymous.size()) == kAnonymous)
            {
                // Stops on the closing parenthesis; the loop's own increment then steps past it.
                lIndex += kAnonymous.size() - 1;
                continue;
            }
            // The parenthesis is the ninth character of "operator()", so the name would start 8
            // places back; the first test keeps that subtraction from wrapping. In
            // "Ns::F::operator()(int)" the one at 15 is skipped and 17 is returned.
            if (lIndex >= kCallOperator.size() - 2 &&
                aSignature.substr(lIndex + 2 - kCallOperator.size(), kCallOperator.size()) == kCallOperator)
            {
                ++lIndex;
                continue;
            }
            return lIndex;
        }
    }
    return std::string_view::npos;
}

} // namespace

// Cuts the tail first, then the front. "const char *Ns::F(int) const" loses everything from the
// parenthesis, then everything through the last outer space, which leaves "*Ns::F", and finally
// the star.
std::string QualifiedFunctionName(std::string_view aSignature)
{
    const size_t lOpen = FindParameterList(aSignature);
    if (lOpen == std::string_view::npos)
    {
        return std::string(aSignature);
    }
    const std::string_view lHead = aSignature.substr(0, lOpen);
    // The return type and calling convention end at the last space outside
    // brackets ("std::map<int, int> Ns::F", "int __cdecl Ns::F", but not the
    // one in "(anonymous namespace)::F").
    size_t lStart = 0;
    int lDepth = 0;
    for (size_t lIndex = 0; lIndex < lHead.size(); ++lIndex)
    {
        const char lChar = lHead[lIndex];
        if (lChar == '<' || lChar == '(')
        {
            ++lDepth;
        }
        else if ((lChar == '>' || lChar == ')') && lDepth > 0)
        {
            --lDepth;
        }
        else if (lChar == ' ' && lDepth == 0)
        {
            lStart = lIndex + 1;
        }
    }
    // Clang writes a pointer or reference return type against the name
    // ("const char *Ns::F").
    while (lStart < lHead.size() && (lHead[lStart] == '*' || lHead[lStart] == '&'))
    {
        ++lStart;
    }
    return std::string(lHead.substr(lStart));
}

namespace
{

// The function name a record keeps: a place's signature is cut to its
// qualified name, a name given as text is kept.
std::string RecordedFunction(const char* aFunction, bool aSignature)
{
    // Neither std::string nor std::string_view may be built from a null pointer.
    if (aFunction == nullptr)
    {
        return std::string();
    }
    return aSignature ? QualifiedFunctionName(aFunction) : std::string(aFunction);
}

void WriteMessage(const Logger& aLogger, uint32_t aPriority, const char* aFile, int aLine, const char* aFunction,
                  bool aSignature, const char* aFormat, va_list aArguments)
{
    // Checked before formatting, so a disabled message costs no text work even when Log is called
    // directly.
    if (!aLogger.IsPriorityEnabled(aPriority))
    {
        return;
    }
    std::string lMessage = FormatMessage(aFormat, aArguments);
    Write(aLogger.GetCategory(), aPriority, aFile, aLine, RecordedFunction(aFunction, aSignature).c_str(),
          std::move(lMessage));
}

Result WriteFailure(const Logger& aLogger, uint32_t aCode, const char* aFile, int aLine, const char* aFunction,
                    bool aSignature, const char* aFormat, va_list aArguments)
{
    // Formatted whatever the priority, since the returned result carries the text too.
    std::string lMessage = FormatMessage(aFormat, aArguments);
    // Must come before the write below, which moves lMessage away; the result holds its own copy.
    Result lResult(aCode, lMessage.c_str());
    if (aLogger.IsPriorityEnabled(PriorityError))
    {
        Write(aLogger.GetCategory(), PriorityError, aFile, aLine, RecordedFunction(aFunction, aSignature).c_str(),
              std::move(lMessage));
    }
    return lResult;
}

} // namespace

void Logger::Log(uint32_t aPriority, const char* aFile, int aLine, const char* aFunction, const char* aFormat,
                 ...)
{
    va_list lArguments;
    va_start(lArguments, aFormat);
    WriteMessage(*this, aPriority, aFile, aLine, aFunction, false, aFormat, lArguments);
    va_end(lArguments);
}

Result Logger::LogResult(uint32_t aCode, const char* aFile, int aLine, const char* aFunction,
                         const char* aFormat, ...)
{
    va_list lArguments;
    va_start(lArguments, aFormat);
    // Held in a local because va_end has to run in the function that called va_start, before it
    // returns.
    Result lResult = WriteFailure(*this, aCode, aFile, aLine, aFunction, false, aFormat, lArguments);
    va_end(lArguments);
    return lResult;
}

void Logger::LogAt(Logger* aLogger, uint32_t aPriority, const LogPlace& aPlace, const char* aFormat, ...)
{
    if (aLogger == nullptr)
    {
        return;
    }
    va_list lArguments;
    va_start(lArguments, aFormat);
    WriteMessage(*aLogger, aPriority, aPlace.mFile, aPlace.mLine, aPlace.mFunction, true, aFormat,
                 lArguments);
    va_end(lArguments);
}

Result Logger::LogResultAt(Logger* aLogger, uint32_t aCode, const LogPlace& aPlace, const char* aFormat, ...)
{
    if (aLogger == nullptr)
    {
        // Without a logger the message is not even formatted, so this result has no description.
        return Result(aCode);
    }
    va_list lArguments;
    va_start(lArguments, aFormat);
    Result lResult = WriteFailure(*aLogger, aCode, aPlace.mFile, aPlace.mLine, aPlace.mFunction, true,
                                  aFormat, lArguments);
    va_end(lArguments);
    return lResult;
}

void Logger::SetSink(LogSink aSink)
{
    LogConfiguration& lConfiguration = GetConfiguration();
    // An empty function becomes a null pointer, which Write takes as the sign to use standard
    // error. The allocation is done before the lock is taken, to keep the locked section short.
    std::shared_ptr<LogSink> lSink = aSink ? std::make_shared<LogSink>(std::move(aSink)) : nullptr;
    std::lock_guard<std::mutex> lLock(lConfiguration.mMutex);
    lConfiguration.mSink = std::move(lSink);
}

void Logger::SetMinimumPriority(uint32_t aPriority)
{
    GetConfiguration().mMinimumPriority.store(aPriority, std::memory_order_relaxed);
}

uint32_t Logger::GetMinimumPriority()
{
    return GetConfiguration().mMinimumPriority.load(std::memory_order_relaxed);
}

} // namespace QxUtilsLib
