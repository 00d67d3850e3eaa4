#pragma once

// The pieces every internal object and facade of the library shares: the log
// category, the conversions between the runtime's and the SDK's results, and
// the guarded path of the facades' own argument checks.

#include <LxSdk/LxResult.h>
#include <QxUtils/QxLogger.h>
#include <QxUtils/QxResult.h>

#include <cstdint>

namespace LxAppUtilsLib
{

inline constexpr const char* kLogCategory = "LxAppUtilsLib";

// The logger every internal object owns; null when it could not be created.
QxUtilsLib::Logger* CreateLogger();
void FreeLogger(QxUtilsLib::Logger*& aLogger);

// Converted path: code, operating-system code and description, unchanged.
LxResult ToLxResult(const QxUtilsLib::Result& aResult);

// Carries an SDK failure inward: its code and the text of its description;
// the operating-system code is not carried.
QxUtilsLib::Result FromLxResult(const LxResult& aResult);

// Logs a failure through an owned logger and builds its result, or, when the
// logger is null, builds the bare code (nothing written).
QxUtilsLib::Result LogFailure(QxUtilsLib::Logger* aLogger, uint32_t aCode, const char* aFile, int aLine,
                              const char* aFunction, const char* aMessage);

// Writes a message when the logger exists and the priority is enabled.
void LogMessage(QxUtilsLib::Logger* aLogger, uint32_t aPriority, const char* aFile, int aLine,
                const char* aFunction, const char* aMessage);

// Guarded path: a facade's own argument check failed. Logs through a
// temporary logger and returns the code with the logged description; no
// operating-system code.
LxResult GuardFailure(uint32_t aCode, const char* aFile, int aLine, const char* aFunction,
                      const char* aMessage);
// The same at aPlace, the place of the call (see LX_GUARD_FAILURE).
LxResult GuardFailure(uint32_t aCode, const QxUtilsLib::LogPlace& aPlace, const char* aMessage);

} // namespace LxAppUtilsLib

// A facade's guarded path with the file, line and function of the call.
#define LX_GUARD_FAILURE(aCode, aMessage) ::LxAppUtilsLib::GuardFailure((aCode), QX_LOG_PLACE(), (aMessage))

namespace LxAppUtilsLib
{

} // namespace LxAppUtilsLib
