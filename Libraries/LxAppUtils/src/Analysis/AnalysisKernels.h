#pragma once

// The per-pixel work of the range filter and of the mono analysis, apart from
// the objects that own the images, so that each fast kernel can be compared
// bit for bit with its plain reference and measured on its own.

#include <cstddef>
#include <cstdint>

namespace LxAppUtilsLib
{

// A block of rows to read: aHeight rows of aWidth pixels, row r at
// mData + r * mStride.
struct PixelRows
{
    const uint8_t* mData;
    uint32_t mWidth;
    uint32_t mHeight;
    size_t mStride;
};

// Where a kernel writes rows of the same size: row r at mData + r * mStride.
// It may be the source itself (in place).
struct TargetRows
{
    uint8_t* mData;
    size_t mStride;
};

constexpr uint32_t kStretchBins = 256;

// The output value of every component value for a stretch of the range from
// aDark to aLight over the whole output range. The ramp is computed in single
// precision and truncated; when aDark is not below aLight the table is a step
// at aLight.
void BuildStretchTable8(uint8_t aDark, uint8_t aLight, uint8_t* aTable /* 256 entries */);
void BuildStretchTable16(uint8_t aDark, uint8_t aLight, uint16_t* aTable /* 65536 entries */);

// Counts each RGB pixel's intensity bin (the mean of its three components, at
// 8 bits) into aHistogram and writes every component c as aTable[c] to the
// target. aHistogram has kStretchBins counters and is added to.
void StretchRGB8(const PixelRows& aSource, const TargetRows& aTarget, const uint8_t* aTable, uint32_t* aHistogram);
void StretchRGB16(const PixelRows& aSource, const TargetRows& aTarget, const uint16_t* aTable,
                  uint32_t* aHistogram);
// Plain one-pixel-at-a-time versions of the same work.
void StretchRGB8Reference(const PixelRows& aSource, const TargetRows& aTarget, const uint8_t* aTable,
                          uint32_t* aHistogram);
void StretchRGB16Reference(const PixelRows& aSource, const TargetRows& aTarget, const uint16_t* aTable,
                           uint32_t* aHistogram);

// aSmoothed[i] = the integer mean of aRaw[i - 3] to aRaw[i + 3], counting bins
// outside 0 to 255 as empty.
void SmoothHistogram(const uint32_t* aRaw /* 256 */, uint32_t* aSmoothed /* 256 */);

// Counts the grey level (value >> aShift) of every unsigned 16-bit pixel of
// aRows into aHistogram, which must have (65536 >> aShift) counters and is
// added to.
void CountMono16(const PixelRows& aRows, unsigned int aShift, uint32_t* aHistogram);
// Counts every byte of aRows into aHistogram (256 counters, added to).
void CountMono8(const PixelRows& aRows, uint32_t* aHistogram);
// The plain version of CountMono16, which also forms the sum and the sum of
// squares of the grey levels pixel by pixel.
void CountMono16Reference(const PixelRows& aRows, unsigned int aShift, uint32_t* aHistogram, uint64_t& aSum,
                          uint64_t& aSumOfSquares);

struct MonoStatistics
{
    double mAverage = 0.0;
    double mStdDev = 0.0; // sample standard deviation
};

// The mean and sample standard deviation of n values from their exact sum
// and sum of squares. n * S2 - S1 * S1 and n * (n - 1) are formed as exact
// 128-bit integers before they are divided.
MonoStatistics ComputeMonoStatistics(uint64_t aCount, uint64_t aSum, uint64_t aSumOfSquares);
// The same statistics from a histogram of aBins grey levels.
MonoStatistics ComputeMonoStatistics(const uint32_t* aHistogram, uint32_t aBins);

} // namespace LxAppUtilsLib
