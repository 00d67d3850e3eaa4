/*
 * Moves failures between two result types and writes them to the log. Objects that own a logger
 * report through LogFailure and LogMessage, which both accept a null logger; the GuardFailure
 * overloads set up a logger for the one call and answer with an LxResult. A logger from
 * CreateLogger is given back through FreeLogger.
 */
#include "Frame/LibraryFrame.h"

namespace LxAppUtilsLib
{

QxUtilsLib::Logger* CreateLogger()
{
    return QxUtilsLib::Logger::Create(kLogCategory, nullptr, 0);
}

void FreeLogger(QxUtilsLib::Logger*& aLogger)
{
    if (aLogger != nullptr)
    {
        QxUtilsLib::Logger::Free(aLogger);
    }
}

LxResult ToLxResult(const QxUtilsLib::Result& aResult)
{
    if (aResult.HasDescription())
    {
        return LxResult(aResult.GetCode(), aResult.GetOSCode(), LxString(aResult.GetDescription()));
    }
    return LxResult(aResult.GetCode(), aResult.GetOSCode());
}

QxUtilsLib::Result FromLxResult(const LxResult& aResult)
{
    // A failure that came without a description keeps going without one, so
    // that a description reaches the caller exactly when somebody wrote one.
    if (!aResult.HasDescription())
    {
        return QxUtilsLib::Result(aResult.GetCode());
    }
    return QxUtilsLib::Result(aResult.GetCode(), aResult.GetDescription().GetAscii());
}

QxUtilsLib::Result LogFailure(QxUtilsLib::Logger* aLogger, uint32_t aCode, const char* aFile, int aLine,
                              const char* aFunction, const char* aMessage)
{
    if (aLogger == nullptr)
    {
        return QxUtilsLib::Result(aCode);
    }
    // The message travels as an argument of "%s", so a percent sign in its text, as in "50%", is
    // printed as it stands and not read as a conversion.
    return aLogger->LogResult(aCode, aFile, aLine, aFunction, "%s", aMessage);
}

void LogMessage(QxUtilsLib::Logger* aLogger, uint32_t aPriority, const char* aFile, int aLine,
                const char* aFunction, const char* aMessage)
{
    if (aLogger != nullptr && aLogger->IsPriorityEnabled(aPriority))
    {
        aLogger->Log(aPriority, aFile, aLine, aFunction, "%s", aMessage);
    }
}

namespace
{

// The code is the caller's aCode and just the text is taken from the logged result; an
// operating-system code in aLogged is left behind.
LxResult ToGuardResult(uint32_t aCode, const QxUtilsLib::Result& aLogged)
{
    if (aLogged.HasDescription())
    {
        return LxResult(aCode, LxString(aLogged.GetDescription()));
    }
    return LxResult(aCode);
}

} // namespace

LxResult GuardFailure(uint32_t aCode, const char* aFile, int aLine, const char* aFunction,
                      const char* aMessage)
{
    // A local logger needs no FreeLogger, however the function is left.
    QxUtilsLib::Logger lLogger(kLogCategory, 0);
    return ToGuardResult(aCode, lLogger.LogResult(aCode, aFile, aLine, aFunction, "%s", aMessage));
}

LxResult GuardFailure(uint32_t aCode, const QxUtilsLib::LogPlace& aPlace, const char* aMessage)
{
    QxUtilsLib::Logger lLogger(kLogCategory, 0);
    return ToGuardResult(aCode, QxUtilsLib::Logger::LogResultAt(&lLogger, aCode, aPlace, "%s", aMessage));
}

} // namespace LxAppUtilsLib
