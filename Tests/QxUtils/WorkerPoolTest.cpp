#include <QxUtils/QxWorkerPool.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace
{

using QxUtilsLib::WorkerPool;

TEST(WorkerPool, EveryBandOnceOnASlotOfThePool)
{
    struct Case
    {
        uint32_t mConcurrency;
        uint32_t mBands;
    };
    const Case lCases[] = {{4, 4}, {4, 1}, {4, 0}, {3, 17}, {1, 5}, {8, 2}};
    for (const Case& lCase : lCases)
    {
        SCOPED_TRACE(::testing::Message() << lCase.mBands << " bands on " << lCase.mConcurrency);
        WorkerPool lPool(lCase.mConcurrency);
        std::vector<std::atomic<int>> lSeen(lCase.mBands);
        std::mutex lMutex;
        std::set<std::thread::id> lThreads;
        lPool.Run(lCase.mBands, [&](uint32_t aBand, uint32_t aSlot) {
            ++lSeen[aBand];
            EXPECT_LT(aSlot, lCase.mConcurrency);
            std::lock_guard<std::mutex> lLock(lMutex);
            lThreads.insert(std::this_thread::get_id());
        });
        for (uint32_t lBand = 0; lBand < lCase.mBands; ++lBand)
        {
            EXPECT_EQ(lSeen[lBand].load(), 1) << lBand;
        }
        EXPECT_LE(lThreads.size(), std::max<size_t>(1, std::min(lCase.mBands, lCase.mConcurrency)));
        if (lCase.mBands == 1 || lCase.mConcurrency == 1)
        {
            // One band, or no workers: the caller alone.
            EXPECT_EQ(lThreads, std::set<std::thread::id>{std::this_thread::get_id()});
        }
    }
}

// A worker may wake after the caller has done every band itself; it must
// not join a job that is over, nor a later job with the earlier task.
TEST(WorkerPool, ManyJobsInARowAndAnEndWithoutJobs)
{
    WorkerPool lPool(8);
    std::atomic<uint64_t> lDone{0};
    uint64_t lExpected = 0;
    for (uint32_t lJob = 0; lJob < 3000; ++lJob)
    {
        const uint32_t lBands = lJob % 11;
        lExpected += uint64_t{lBands} * lJob;
        lPool.Run(lBands, [&lDone, lJob](uint32_t, uint32_t) { lDone += lJob; });
        ASSERT_EQ(lDone.load(), lExpected) << "job " << lJob;
    }
    // Destroying a pool that never started its workers.
    WorkerPool lIdle(8);
}

TEST(WorkerPool, SplitsFollowTheBytesAndTheLines)
{
    const WorkerPool lPool(6);
    EXPECT_EQ(lPool.GetConcurrency(), 6u);
    struct Case
    {
        uint64_t mBytes;
        uint32_t mLines;
        uint32_t mMaxThreads;
    };
    const Case lCases[] = {{64 * 64 * 5, 64, 0}, {0, 100, 0},          {uint64_t{1} << 40, 3, 0},
                           {uint64_t{1} << 40, 4000, 0}, {uint64_t{1} << 40, 4000, 2}, {uint64_t{1} << 40, 0, 0}};
    for (const Case& lCase : lCases)
    {
        SCOPED_TRACE(::testing::Message() << lCase.mBytes << " bytes over " << lCase.mLines << " lines");
        const WorkerPool::Split lSplit = lPool.SplitFor(lCase.mBytes, lCase.mLines, lCase.mMaxThreads);
        EXPECT_GE(lSplit.mThreads, 1u);
        EXPECT_LE(lSplit.mThreads, lCase.mMaxThreads == 0 ? 6u : lCase.mMaxThreads);
        // At least a band per thread, at most one per line.
        EXPECT_GE(lSplit.mBands, lSplit.mThreads);
        EXPECT_LE(lSplit.mBands, std::max(lCase.mLines, 1u));
    }
    // Small jobs stay on the caller; large ones use every thread, with
    // several bands each.
    EXPECT_EQ(lPool.SplitFor(64 * 64 * 5, 64).mThreads, 1u);
    EXPECT_EQ(lPool.SplitFor(64 * 64 * 5, 64).mBands, 1u);
    EXPECT_EQ(lPool.SplitFor(uint64_t{1} << 40, 4000).mThreads, 6u);
    EXPECT_GT(lPool.SplitFor(uint64_t{1} << 40, 4000).mBands, 6u);
    EXPECT_EQ(WorkerPool(1).SplitFor(uint64_t{1} << 40, 4000).mBands, 1u);
    // More bytes never give fewer threads.
    uint32_t lPrevious = 1;
    for (uint64_t lBytes = 1024; lBytes < (uint64_t{1} << 32); lBytes *= 2)
    {
        const uint32_t lThreads = lPool.SplitFor(lBytes, 4000).mThreads;
        EXPECT_GE(lThreads, lPrevious) << lBytes;
        lPrevious = lThreads;
    }
    EXPECT_EQ(WorkerPool(0).GetConcurrency(), WorkerPool::GetMachineConcurrency());
}

// A split of more bands than threads runs on no more threads than it says.
TEST(WorkerPool, ASplitRunsOnItsThreadsOnly)
{
    WorkerPool lPool(8);
    std::mutex lMutex;
    std::set<uint32_t> lSlots;
    std::vector<std::atomic<int>> lSeen(40);
    lPool.Run(WorkerPool::Split{40, 3}, [&](uint32_t aBand, uint32_t aSlot) {
        ++lSeen[aBand];
        std::lock_guard<std::mutex> lLock(lMutex);
        lSlots.insert(aSlot);
    });
    for (uint32_t lBand = 0; lBand < 40; ++lBand)
    {
        EXPECT_EQ(lSeen[lBand].load(), 1) << lBand;
    }
    EXPECT_LE(lSlots.size(), 3u);
}

TEST(WorkerPool, BandLinesCoverEveryLineOnce)
{
    for (const uint32_t lLines : {1u, 7u, 100u, 259u})
    {
        for (uint32_t lBands = 1; lBands <= std::min(lLines, 16u); ++lBands)
        {
            uint32_t lNext = 0;
            for (uint32_t lBand = 0; lBand < lBands; ++lBand)
            {
                uint32_t lFirst = 0;
                uint32_t lEnd = 0;
                WorkerPool::BandLines(lLines, lBands, lBand, lFirst, lEnd);
                ASSERT_EQ(lFirst, lNext) << lLines << " lines, band " << lBand << " of " << lBands;
                ASSERT_GT(lEnd, lFirst);
                lNext = lEnd;
            }
            EXPECT_EQ(lNext, lLines);
        }
    }
}

} // namespace
