#include <LxSdk/LxPipeline.h>
#include <LxSdk/LxStreamRate.h>

#include <gtest/gtest.h>

namespace
{

// 100 blocks a second of 1000 bytes, for one second, the last at 1 s.
void Feed(LxStreamRateMeter& aMeter)
{
    for (uint64_t lIndex = 0; lIndex <= 100; ++lIndex)
    {
        aMeter.OnArrival(lIndex * 10000, 1000);
    }
}

TEST(LxStreamRateMeter, RateAndBandwidthFallToZeroOnceBlocksStop)
{
    LxStreamRateMeter lMeter;
    EXPECT_EQ(lMeter.GetRate(0), 0.0);
    Feed(lMeter);
    const struct
    {
        uint64_t mNowUs;
        double mRate; // blocks per second
    } kCases[] = {
        {1000000, 100.0},  // just after the last block
        {1015000, 100.0},  // within two intervals: still the span's rate
        {1500000, 100.0},  // half a second later: the window holds 51 blocks over 1 s
        {1985000, 100.0},  // the last two blocks left, counted up to now
        {2000001, 0.0},    // a second after the last block: nothing
    };
    for (const auto& lCase : kCases)
    {
        SCOPED_TRACE(lCase.mNowUs);
        const double lRate = lMeter.GetRate(lCase.mNowUs);
        if (lCase.mRate == 0.0)
        {
            EXPECT_EQ(lRate, 0.0);
            EXPECT_EQ(lMeter.GetBandwidth(lCase.mNowUs), 0.0);
            continue;
        }
        // Falling, never rising, once blocks stop; the bandwidth counts the
        // same blocks.
        EXPECT_LE(lRate, lCase.mRate + 1e-9);
        EXPECT_GT(lRate, 0.0);
        EXPECT_DOUBLE_EQ(lMeter.GetBandwidth(lCase.mNowUs), lRate * 1000.0 * 8.0);
    }
    EXPECT_DOUBLE_EQ(lMeter.GetRate(1000000), 100.0);
    EXPECT_LT(lMeter.GetRate(1500000), 100.0);
}

TEST(LxPipeline, TheDefaultBufferCountFollowsRateAndPayload)
{
    const struct
    {
        double mRate;
        uint32_t mPayload;
        uint32_t mCount;
    } kCases[] = {
        {0.0, 0, 16},                  // nothing known: the least
        {25.0, 1 << 20, 16},           // slow: the least
        {1000.0, 262144, 250},         // a quarter of a second
        {100000.0, 64, 1024},          // at most 1024
        {1000.0, 64u << 20, 16},       // 1 GiB in all
        {1000.0, 512u << 20, 2},       // huge payloads: 2 buffers still
    };
    for (const auto& lCase : kCases)
    {
        SCOPED_TRACE(std::to_string(lCase.mRate) + " " + std::to_string(lCase.mPayload));
        EXPECT_EQ(LxPipeline::BufferCountFor(lCase.mRate, lCase.mPayload), lCase.mCount);
    }
}

} // namespace
