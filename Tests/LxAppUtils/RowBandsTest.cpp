/*
 * Tests how the rows of an image are split into bands that run on several threads, and how a
 * histogram is counted band by band and summed. The callbacks run at the same time on different
 * threads, so what they record sits in atomics or behind a mutex. The checks read these records
 * once Run or Count has returned, and so rely on both waiting for their bands.
 */
#include "Frame/RowBands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace
{

using LxAppUtilsLib::BandedHistogram;
using LxAppUtilsLib::RowBands;

TEST(RowBands, EveryRowOnceWithBandZeroOnTheCaller)
{
    RowBands lBands(4);
    struct Case
    {
        uint32_t mRows;
        uint32_t mBands;
        uint32_t mExpectedCalls;
    };
    // The expected calls are the smallest of the rows, the bands asked for and the 4 of the
    // constructor, with 0 bands taken as 1: 9 rows in 20 bands give 4 calls, 3 rows in 4 give 3.
    const Case lCases[] = {{100, 4, 4}, {101, 3, 3}, {3, 4, 3}, {0, 4, 0}, {7, 1, 1}, {9, 20, 4}, {1, 0, 1}};
    for (const Case& lCase : lCases)
    {
        SCOPED_TRACE(::testing::Message() << lCase.mRows << " rows in " << lCase.mBands);
        std::vector<std::atomic<int>> lSeen(lCase.mRows);
        std::mutex lMutex;
        std::set<uint32_t> lBandsCalled;
        std::thread::id lBandZeroThread;
        lBands.Run(lCase.mRows, lCase.mBands, [&](uint32_t aFirst, uint32_t aCount, uint32_t aBand) {
            for (uint32_t r = aFirst; r < aFirst + aCount; ++r)
            {
                ++lSeen[r];
            }
            std::lock_guard<std::mutex> lLock(lMutex);
            // The insert fails for a band number seen before, which catches a band that runs
            // twice.
            EXPECT_TRUE(lBandsCalled.insert(aBand).second);
            EXPECT_GT(aCount, 0u);
            if (aBand == 0)
            {
                lBandZeroThread = std::this_thread::get_id();
            }
        });
        for (uint32_t r = 0; r < lCase.mRows; ++r)
        {
            ASSERT_EQ(lSeen[r].load(), 1) << r;
        }
        EXPECT_EQ(lBandsCalled.size(), lCase.mExpectedCalls);
        // Without rows there is no call, and the id keeps its default value, which no running
        // thread has.
        if (lCase.mRows > 0)
        {
            EXPECT_EQ(lBandZeroThread, std::this_thread::get_id());
        }
    }
}

TEST(RowBands, BandsRunOnSeparateThreads)
{
    RowBands lBands(3);
    std::mutex lMutex;
    std::set<std::thread::id> lThreads;
    lBands.Run(30, 3, [&](uint32_t, uint32_t, uint32_t) {
        std::lock_guard<std::mutex> lLock(lMutex);
        lThreads.insert(std::this_thread::get_id());
    });
    EXPECT_EQ(lThreads.size(), 3u);
}

TEST(RowBands, ManyJobsInARowAndAnEndWithoutJobs)
{
    RowBands lBands(8);
    std::atomic<uint64_t> lRows{0};
    // Rows go through 0 to 12 and bands through 1 to 8, so empty jobs and changing band counts
    // follow each other on one object.
    for (int lJob = 0; lJob < 2000; ++lJob)
    {
        lBands.Run(uint32_t(lJob % 13), uint32_t(1 + lJob % 8), [&](uint32_t, uint32_t aCount, uint32_t) {
            lRows += aCount;
        });
    }
    uint64_t lExpected = 0;
    for (int lJob = 0; lJob < 2000; ++lJob)
    {
        lExpected += uint64_t(lJob % 13);
    }
    EXPECT_EQ(lRows.load(), lExpected);

    // Destroying one that never started its helpers.
    RowBands lIdle(8);
}

TEST(RowBands, SmallImagesStayOnOneBand)
{
    const RowBands lBands(8);
    EXPECT_EQ(lBands.BandsFor(64, 64), 1u);
    EXPECT_EQ(lBands.BandsFor(2448, 2048), 8u);
    // Three rows allow no more than three bands, however wide the image is.
    EXPECT_EQ(lBands.BandsFor(1u << 30, 3), 3u);
    EXPECT_EQ(lBands.BandsFor(0, 100), 1u);
}

// Each row counts once into bin (row % 7), whichever band it falls in; the
// counts are added to what the histogram held.
TEST(BandedHistogram, BandsCountApartAndAddIntoTheHistogram)
{
    constexpr size_t kBins = 7;
    for (const uint32_t lRows : {5u, 512u, 1023u})
    {
        SCOPED_TRACE(::testing::Message() << lRows << " rows");
        BandedHistogram lCounter(4);
        std::vector<uint32_t> lHistogram(kBins, 100);
        std::mutex lMutex;
        std::set<const uint32_t*> lCounters;
        // The second job would come out too high if counts left from the first were added again.
        for (int lJob = 0; lJob < 2; ++lJob)
        {
            const auto lCount = [&](uint32_t aFirst, uint32_t aCount, uint32_t* aCounts) {
                {
                    std::lock_guard<std::mutex> lLock(lMutex);
                    lCounters.insert(aCounts);
                }
                for (uint32_t lRow = aFirst; lRow < aFirst + aCount; ++lRow)
                {
                    ++aCounts[lRow % kBins];
                }
            };
            lCounter.Count(1024, lRows, kBins, lHistogram.data(), lCount);
        }
        for (size_t lBin = 0; lBin < kBins; ++lBin)
        {
            // 512 rows are 73 rounds of 7 and one row over, so bin 0 gets 74 per job and ends at
            // 248, the others at 246.
            const uint32_t lPerJob = lRows / kBins + (lBin < lRows % kBins ? 1 : 0);
            EXPECT_EQ(lHistogram[lBin], 100 + 2 * lPerJob) << "bin " << lBin;
        }
        // The image of 5 rows is too small to split; the others use every band.
        EXPECT_EQ(lCounters.size(), lRows == 5 ? 1u : 4u);
        // One band counts straight into the caller's histogram, without an array of its own.
        EXPECT_TRUE(lCounters.count(lHistogram.data()) == 1);
    }
}

} // namespace
