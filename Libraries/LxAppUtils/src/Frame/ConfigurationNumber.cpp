#include "Frame/ConfigurationNumber.h"

#include <limits>

namespace LxAppUtilsLib
{

namespace
{

bool IsStreamSpace(char aCharacter)
{
    // The white space of the classic locale.
    return aCharacter == ' ' || (aCharacter >= '\t' && aCharacter <= '\r');
}

bool IsDigit(char aCharacter)
{
    return aCharacter >= '0' && aCharacter <= '9';
}

} // namespace

int32_t ReadConfigurationNumber(const char* aText)
{
    if (aText == nullptr)
    {
        return 0;
    }
    const char* lPosition = aText;
    while (IsStreamSpace(*lPosition))
    {
        ++lPosition;
    }
    bool lNegative = false;
    if (*lPosition == '+' || *lPosition == '-')
    {
        lNegative = (*lPosition == '-');
        ++lPosition;
    }
    if (!IsDigit(*lPosition))
    {
        return 0;
    }

    // Accumulate the magnitude and stop growing it once it is beyond every
    // 32-bit value, so that any number of digits is read without overflow.
    constexpr int64_t kBeyondRange = int64_t{std::numeric_limits<int32_t>::max()} + 2;
    int64_t lMagnitude = 0;
    for (; IsDigit(*lPosition); ++lPosition)
    {
        if (lMagnitude < kBeyondRange)
        {
            lMagnitude = lMagnitude * 10 + (*lPosition - '0');
        }
    }
    const int64_t lValue = lNegative ? -lMagnitude : lMagnitude;
    if (lValue > std::numeric_limits<int32_t>::max())
    {
        return std::numeric_limits<int32_t>::max();
    }
    if (lValue < std::numeric_limits<int32_t>::min())
    {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(lValue);
}

} // namespace LxAppUtilsLib
