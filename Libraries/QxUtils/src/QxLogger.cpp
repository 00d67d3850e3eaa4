#include <QxUtils/QxLogger.h>

#include <atomic>
#include <chrono>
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
    std::atomic<uint32_t> mMinimumPriority{PriorityWarning};
};

LogConfiguration& GetConfiguration()
{
    static LogConfiguration sConfiguration;
    return sConfiguration;
}

const char* PriorityName(uint32_t aPriority)
{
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
    std::fprintf(stderr, "%s.%03d %s [%s] %s: %s\n", lStamp, static_cast<int>(aRecord.mTimeMs % 1000),
                 PriorityName(aRecord.mPriority), aRecord.mCategory.c_str(), aRecord.mFunction.c_str(),
                 aRecord.mMessage.c_str());
}

std::string FormatMessage(const char* aFormat, va_list aArguments)
{
    if (aFormat == nullptr)
    {
        return std::string();
    }
    va_list lCopy;
    va_copy(lCopy, aArguments);
    char lSmall[512];
    const int lLength = std::vsnprintf(lSmall, sizeof(lSmall), aFormat, lCopy);
    va_end(lCopy);
    if (lLength < 0)
    {
        return std::string(aFormat);
    }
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
    return aPriority >= GetConfiguration().mMinimumPriority.load(std::memory_order_relaxed);
}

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

void Logger::Log(uint32_t aPriority, const char* aFile, int aLine, const char* aFunction, const char* aFormat, ...)
{
    if (!IsPriorityEnabled(aPriority))
    {
        return;
    }
    va_list lArguments;
    va_start(lArguments, aFormat);
    std::string lMessage = FormatMessage(aFormat, lArguments);
    va_end(lArguments);
    Write(mCategory, aPriority, aFile, aLine, aFunction, std::move(lMessage));
}

Result Logger::LogResult(uint32_t aCode, const char* aFile, int aLine, const char* aFunction, const char* aFormat,
                         ...)
{
    va_list lArguments;
    va_start(lArguments, aFormat);
    std::string lMessage = FormatMessage(aFormat, lArguments);
    va_end(lArguments);
    Result lResult(aCode, lMessage.c_str());
    if (IsPriorityEnabled(PriorityError))
    {
        Write(mCategory, PriorityError, aFile, aLine, aFunction, std::move(lMessage));
    }
    return lResult;
}

void Logger::SetSink(LogSink aSink)
{
    LogConfiguration& lConfiguration = GetConfiguration();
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
