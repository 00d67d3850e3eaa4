// lxview's latency meter with a clock moved by hand.

#include "LatencyMeter.h"

#include <LxSdk/LxBuffer.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace
{

using LxView::LatencyMeter;

class LatencyMeterTest : public ::testing::Test
{
protected:
    // A buffer as a stream hands it out at the clock's present time.
    void Receive(LxBuffer& aBuffer, uint64_t aBlockID, uint64_t aReceptionTime)
    {
        aBuffer.SetBlockID(aBlockID);
        aBuffer.SetReceptionTime(aReceptionTime);
        mMeter.OnBufferRetrieved(&aBuffer);
    }

    std::atomic<int64_t> mNow{1000000};
    LatencyMeter mMeter{[this] { return mNow.load(); }};
};

TEST_F(LatencyMeterTest, PeriodFiguresAreTheSamplesRanksAndTheTotalFollowsWithinAPercent)
{
    // 200 frames taking 1 ms to 200 ms: median 100 ms, 99th percentile 198 ms.
    LxBuffer lBuffer;
    for (uint64_t lFrame = 1; lFrame <= 200; ++lFrame)
    {
        Receive(lBuffer, lFrame, lFrame * 7);
        mNow += int64_t(lFrame) * 1000;
        mMeter.Record(lBuffer, LatencyMeter::Stage::Display);
    }
    const LatencyMeter::Figures lPeriod = mMeter.TakePeriod(LatencyMeter::Stage::Display);
    EXPECT_EQ(lPeriod.mCount, 200u);
    EXPECT_DOUBLE_EQ(lPeriod.mMedian, 100.0);
    EXPECT_DOUBLE_EQ(lPeriod.mPercentile99, 198.0);
    EXPECT_DOUBLE_EQ(lPeriod.mMaximum, 200.0);
    // Taking the period starts the next one; the other stage saw nothing.
    EXPECT_EQ(mMeter.TakePeriod(LatencyMeter::Stage::Display).mCount, 0u);
    EXPECT_EQ(mMeter.TakePeriod(LatencyMeter::Stage::Present).mCount, 0u);

    const LatencyMeter::Figures lTotal = mMeter.GetTotal(LatencyMeter::Stage::Display);
    EXPECT_EQ(lTotal.mCount, 200u);
    EXPECT_NEAR(lTotal.mMedian, 100.0, 1.0);
    EXPECT_NEAR(lTotal.mPercentile99, 198.0, 1.98);
    EXPECT_DOUBLE_EQ(lTotal.mMaximum, 200.0);
    EXPECT_EQ(mMeter.GetUnmatched(), 0u);
}

TEST_F(LatencyMeterTest, FramesAreKnownByBlockIDAndReceptionTimeAndTheNewestStampCounts)
{
    LxBuffer lFirst;
    LxBuffer lCopy;
    Receive(lFirst, 5, 100);
    mNow += 3000;
    // Block ID 5 again (the IDs wrapped), received later: its own stamp.
    Receive(lFirst, 5, 900);
    mNow += 2000;
    // A copy of the frame (the display thread's output buffer) carries the
    // same block ID and reception time.
    lCopy.SetBlockID(5);
    lCopy.SetReceptionTime(900);
    mMeter.Record(lCopy, LatencyMeter::Stage::Present);
    // A frame that was never stamped is counted, not measured.
    lCopy.SetReceptionTime(901);
    mMeter.Record(lCopy, LatencyMeter::Stage::Present);
    const LatencyMeter::Figures lFigures = mMeter.TakePeriod(LatencyMeter::Stage::Present);
    EXPECT_EQ(lFigures.mCount, 1u);
    EXPECT_DOUBLE_EQ(lFigures.mMaximum, 2.0);
    EXPECT_EQ(mMeter.GetUnmatched(), 1u);
}

TEST_F(LatencyMeterTest, StampsOfLongAgoAreForgottenAndAClockThatRunsBackGivesZero)
{
    LxBuffer lBuffer;
    Receive(lBuffer, 1, 10);
    // Far more frames than any pipeline holds push the first stamp out.
    for (uint64_t lFrame = 2; lFrame <= 5000; ++lFrame)
    {
        Receive(lBuffer, lFrame, lFrame * 10);
    }
    LxBuffer lOld;
    lOld.SetBlockID(1);
    lOld.SetReceptionTime(10);
    mMeter.Record(lOld, LatencyMeter::Stage::Display);
    EXPECT_EQ(mMeter.GetUnmatched(), 1u);

    mNow -= 500;
    mMeter.Record(lBuffer, LatencyMeter::Stage::Display);
    const LatencyMeter::Figures lFigures = mMeter.TakePeriod(LatencyMeter::Stage::Display);
    EXPECT_EQ(lFigures.mCount, 1u);
    EXPECT_DOUBLE_EQ(lFigures.mMaximum, 0.0);
}

} // namespace
