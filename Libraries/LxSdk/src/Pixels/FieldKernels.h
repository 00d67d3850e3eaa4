#pragma once

#include <cstdint>

namespace LxSdkLib
{

// Averages two lines component by component, rounding half up:
// out = (a + b + 1) / 2. aCount is the number of components.
void BlendLine8(const uint8_t* aA, const uint8_t* aB, uint8_t* aOut, uint32_t aCount);
// The 16-bit form reads little-endian components at any byte alignment.
void BlendLine16(const uint8_t* aA, const uint8_t* aB, uint8_t* aOut, uint32_t aCount);

} // namespace LxSdkLib
