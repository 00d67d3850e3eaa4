#pragma once

#include <cstdint>

namespace LxAppUtilsLib
{

// Reads a setting's number from its text the way formatted stream input reads
// a signed 32-bit integer: leading white space is skipped, then an optional
// sign and decimal digits are taken up to the first other character. A text
// that does not begin with a number gives 0, a number beyond the 32-bit range
// the nearest limit. Null counts as empty text. Any thread.
int32_t ReadConfigurationNumber(const char* aText);

} // namespace LxAppUtilsLib
