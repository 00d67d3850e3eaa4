#pragma once

// The texts that set a parameter's value (configuration files, the command
// line): whole texts only, the same whatever the process's locale says.

#include <LxSdk/LxResult.h>

#include <cstdint>
#include <string>

namespace LxSdkLib
{

// Parses a whole text as a signed 64-bit integer, in decimal or after "0x"
// in hexadecimal.
LxResult ParseInteger(const std::string& aText, int64_t& aValue);

// Parses a whole text as a number, whatever the process's locale says about
// the decimal point.
LxResult ParseFloat(const std::string& aText, double& aValue);

// Parses "true" or "1", "false" or "0".
LxResult ParseBoolean(const std::string& aText, bool& aValue);

} // namespace LxSdkLib
