#include <LxAppUtils/LxFPSStabilizer.h>

#include <QxUtils/QxThread.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{

// Drives the stabilizer on a clock that only moves when the test says so.
class FPSStabilizerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QxUtilsLib::Thread::SetTickSource([this] { return mNow; });
    }
    void TearDown() override { QxUtilsLib::Thread::SetTickSource({}); }

    bool AskAt(int64_t aTick, unsigned int aTarget)
    {
        mNow = aTick;
        return mStabilizer.IsTimeToDisplay(aTarget);
    }

    // Offers one candidate every millisecond from the current tick on and
    // returns the ticks at which frames were shown.
    std::vector<int64_t> OfferEveryMillisecond(int64_t aUntil, unsigned int aTarget)
    {
        std::vector<int64_t> lShown;
        for (int64_t lTick = mNow + 1; lTick <= aUntil; ++lTick)
        {
            if (AskAt(lTick, aTarget))
            {
                lShown.push_back(lTick);
            }
        }
        return lShown;
    }

    // Shows one frame after each interval (a target of 1000 shows every
    // candidate that comes at least 1 ms after the previous frame).
    void ShowAfterIntervals(const std::vector<int64_t>& aIntervals)
    {
        for (int64_t lInterval : aIntervals)
        {
            ASSERT_TRUE(AskAt(mNow + lInterval, 1000));
        }
    }

    int64_t mNow = 1000;
    LxFPSStabilizer mStabilizer;
};

TEST_F(FPSStabilizerTest, FirstCallShowsWhateverTheTargetAndAveragesZero)
{
    for (unsigned int lTarget : {0u, 1u, 30u, 1000u, 0xFFFFFFFFu})
    {
        SCOPED_TRACE(lTarget);
        mStabilizer.Reset();
        EXPECT_TRUE(AskAt(mNow + 5, lTarget));
        EXPECT_EQ(mStabilizer.GetAverage(), 0u);
    }
}

TEST_F(FPSStabilizerTest, WarmUpWaitsForWholePeriods)
{
    ASSERT_TRUE(AskAt(5000, 30));
    // 33 ms is short of the 33.33 ms period; 34 ms is enough.
    EXPECT_EQ(OfferEveryMillisecond(5000 + 3 * 34, 30), (std::vector<int64_t>{5034, 5068, 5102}));
}

TEST_F(FPSStabilizerTest, SteadyPhaseShowsOnceTheMeanMovesTowardsThePeriod)
{
    ASSERT_TRUE(AskAt(5000, 30));
    ASSERT_EQ(OfferEveryMillisecond(5102, 30).size(), 3u);
    // Window {0, 34, 34, 34}: mean 25.5 ms, below the period. The first
    // interval longer than the mean, 26 ms, brings the mean closer.
    EXPECT_EQ(OfferEveryMillisecond(5102 + 26, 30), (std::vector<int64_t>{5128}));
}

TEST_F(FPSStabilizerTest, SteadyPhaseShowsEveryLateCandidate)
{
    ASSERT_TRUE(AskAt(mNow, 25));
    for (int i = 0; i < 150; ++i)
    {
        ASSERT_TRUE(AskAt(mNow + 40 + (i % 3) * 7, 25)) << i;
    }
}

TEST_F(FPSStabilizerTest, AverageOfTwoFramesFortyMillisecondsApart)
{
    ASSERT_TRUE(AskAt(mNow, 25));
    ASSERT_TRUE(AskAt(mNow + 40, 25));
    EXPECT_EQ(mStabilizer.GetAverage(), 50u);
}

TEST_F(FPSStabilizerTest, AverageRoundsHalvesUpwards)
{
    struct Case
    {
        std::vector<int64_t> mIntervals; // after the first frame's 0 ms
        unsigned int mExpected;
    };
    const std::vector<int64_t> lFiftyEight34(57, 34);
    std::vector<int64_t> lJustBelowHalf = lFiftyEight34;
    lJustBelowHalf.push_back(62); // 59 intervals, 2000 ms: 29.4999...
    std::vector<int64_t> lJustAboveHalf(47, 34);
    lJustAboveHalf.push_back(63); // 49 intervals, 1661 ms: 29.5003
    const Case lCases[] = {
        {{160}, 13u},         // 1000 / (160 / 2) = 12.5 exactly
        {{161}, 12u},         // 12.42
        {lJustBelowHalf, 29u},
        {lJustAboveHalf, 30u},
    };
    for (const Case& lCase : lCases)
    {
        SCOPED_TRACE(lCase.mIntervals.size());
        mStabilizer.Reset();
        ASSERT_TRUE(AskAt(mNow + 1, 1000));
        ShowAfterIntervals(lCase.mIntervals);
        EXPECT_EQ(mStabilizer.GetAverage(), lCase.mExpected);
    }
}

TEST_F(FPSStabilizerTest, FullRingReplacesTheOldestInterval)
{
    ASSERT_TRUE(AskAt(mNow, 1000));
    ShowAfterIntervals(std::vector<int64_t>(59, 20));
    // 60 intervals: {0, 20 x 59}, 1180 ms.
    EXPECT_EQ(mStabilizer.GetAverage(), 51u);
    // The 61st replaces the 0 ms one: 1200 ms over 60, not over 61.
    ShowAfterIntervals({20});
    EXPECT_EQ(mStabilizer.GetAverage(), 50u);
    // The next replaces the oldest 20 ms: 1260 ms over 60.
    ShowAfterIntervals({80});
    EXPECT_EQ(mStabilizer.GetAverage(), 48u);
}

TEST_F(FPSStabilizerTest, ZeroTargetNeverLeavesWarmUp)
{
    ASSERT_TRUE(AskAt(mNow, 0));
    for (int i = 1; i <= 100; ++i)
    {
        ASSERT_FALSE(AskAt(mNow + 100, 0)) << i;
    }
}

TEST_F(FPSStabilizerTest, ZeroTargetInSteadyPhaseShowsEveryCandidate)
{
    ASSERT_TRUE(AskAt(mNow, 30));
    ASSERT_GT(OfferEveryMillisecond(mNow + 200, 30).size(), 4u);
    for (int i = 0; i < 20; ++i)
    {
        ASSERT_TRUE(AskAt(mNow + 1, 0)) << i;
    }
}

// Asked several times within one millisecond, the stabilizer answers as if
// asked once, in warm-up and in the steady phase; another target or a reset
// is decided afresh within the same millisecond.
TEST_F(FPSStabilizerTest, QuestionsWithinOneMillisecondAreAnsweredAsOne)
{
    LxFPSStabilizer lAskedOnce;
    std::vector<int64_t> lShownOnce;
    std::vector<int64_t> lShownRepeated;
    for (int64_t lTick = 5000; lTick < 5600; ++lTick)
    {
        mNow = lTick;
        if (lAskedOnce.IsTimeToDisplay(30))
        {
            lShownOnce.push_back(lTick);
        }
        // Asked again only after a refusal: a frame shown is recorded.
        bool lShown = false;
        for (int lAsk = 0; lAsk < 3 && !lShown; ++lAsk)
        {
            lShown = mStabilizer.IsTimeToDisplay(30);
        }
        if (lShown)
        {
            lShownRepeated.push_back(lTick);
        }
    }
    EXPECT_GT(lShownOnce.size(), 10u);
    EXPECT_EQ(lShownRepeated, lShownOnce);
    EXPECT_EQ(mStabilizer.GetAverage(), lAskedOnce.GetAverage());

    // Refused at 30 frames per second 5 ms after a frame, shown at 250.
    mStabilizer.Reset();
    ASSERT_TRUE(AskAt(7000, 30));
    EXPECT_FALSE(AskAt(7005, 30));
    EXPECT_TRUE(AskAt(7005, 250));
    // Refused, then reset: the first question after a reset is shown.
    EXPECT_FALSE(AskAt(7006, 30));
    mStabilizer.Reset();
    EXPECT_TRUE(AskAt(7006, 30));
}

TEST_F(FPSStabilizerTest, ResetInSteadyPhaseRestartsWarmUp)
{
    ASSERT_TRUE(AskAt(mNow, 30));
    ASSERT_GT(OfferEveryMillisecond(mNow + 300, 30).size(), 4u);
    ASSERT_NE(mStabilizer.GetAverage(), 0u);

    mStabilizer.Reset();
    EXPECT_EQ(mStabilizer.GetAverage(), 0u);
    const int64_t lRestart = mNow + 1;
    EXPECT_TRUE(AskAt(lRestart, 30));
    // Warm-up again: the next frame waits a whole period.
    const std::vector<int64_t> lShown = OfferEveryMillisecond(lRestart + 34, 30);
    EXPECT_EQ(lShown, (std::vector<int64_t>{lRestart + 34}));
}

} // namespace
