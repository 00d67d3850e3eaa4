/*
 * Turns whole texts into integers, floating-point numbers and booleans with std::from_chars and
 * plain comparisons. A malformed text gives INVALID_PARAMETER and a well-formed number that does
 * not fit gives ERR_OVERFLOW. The caller's value is written only on success.
 */
#include "Parameters/ValueText.h"

#include <charconv>

namespace LxSdkLib
{

LxResult ParseInteger(const std::string& aText, int64_t& aValue)
{
    const char* lBegin = aText.data();
    const char* lEnd = lBegin + aText.size();
    bool lNegative = false;
    if (lBegin != lEnd && (*lBegin == '-' || *lBegin == '+'))
    {
        lNegative = *lBegin == '-';
        ++lBegin;
    }
    int lBase = 10;
    // Needs at least one character after the prefix. A bare "0x" stays decimal, stops at the x and
    // is refused as not an integer.
    if (lEnd - lBegin > 2 && lBegin[0] == '0' && (lBegin[1] == 'x' || lBegin[1] == 'X'))
    {
        lBase = 16;
        lBegin += 2;
    }
    // Parsed unsigned, so a second sign as in "--5" is refused and the magnitude of INT64_MIN
    // still fits.
    uint64_t lMagnitude = 0;
    const std::from_chars_result lResult = std::from_chars(lBegin, lEnd, lMagnitude, lBase);
    // Tested before the range: from_chars moves past all matching digits even on overflow, so
    // trailing junk is reported as malformed, not as too large. The empty range covers "" and a
    // lone sign.
    if (lBegin == lEnd || lResult.ptr != lEnd)
    {
        return LxResult(LxResult::INVALID_PARAMETER, LxString("\"" + aText + "\" is not an integer."));
    }
    // The negative side reaches one further: "-9223372036854775808" passes, the same digits
    // without the minus overflow.
    const uint64_t lLimit = lNegative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
    if (lResult.ec == std::errc::result_out_of_range || lMagnitude > lLimit)
    {
        return LxResult(LxResult::ERR_OVERFLOW, LxString("\"" + aText + "\" is outside the 64-bit range."));
    }
    // Subtracting in unsigned arithmetic wraps without signed overflow, even for INT64_MIN.
    aValue = lNegative ? static_cast<int64_t>(0 - lMagnitude) : static_cast<int64_t>(lMagnitude);
    return LxResult();
}

LxResult ParseFloat(const std::string& aText, double& aValue)
{
    const char* lBegin = aText.data();
    const char* lEnd = lBegin + aText.size();
    // from_chars accepts a leading minus but no plus, so the plus is skipped here.
    if (lBegin != lEnd && *lBegin == '+')
    {
        ++lBegin;
    }
    double lValue = 0.0;
    const std::from_chars_result lResult = std::from_chars(lBegin, lEnd, lValue);
    if (lBegin == lEnd || lResult.ptr != lEnd)
    {
        return LxResult(LxResult::INVALID_PARAMETER, LxString("\"" + aText + "\" is not a number."));
    }
    if (lResult.ec == std::errc::result_out_of_range)
    {
        return LxResult(LxResult::ERR_OVERFLOW, LxString("\"" + aText + "\" is outside the range of a number."));
    }
    aValue = lValue;
    return LxResult();
}

// The match is exact and case-sensitive: "True" or " 1" is refused.
LxResult ParseBoolean(const std::string& aText, bool& aValue)
{
    if (aText == "true" || aText == "1")
    {
        aValue = true;
        return LxResult();
    }
    if (aText == "false" || aText == "0")
    {
        aValue = false;
        return LxResult();
    }
    return LxResult(LxResult::INVALID_PARAMETER, LxString("\"" + aText + "\" is not a boolean."));
}

} // namespace LxSdkLib
