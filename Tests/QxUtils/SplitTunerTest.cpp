#include <QxUtils/QxSplitTuner.h>

#include <gtest/gtest.h>

#include <atomic>

namespace
{

using QxUtilsLib::SplitTuner;
using QxUtilsLib::WorkerPool;
using namespace std::chrono_literals;

TEST(SplitTuner, OneThreadPerShareOfWorkThatPays)
{
    struct Case
    {
        std::chrono::nanoseconds mWork;
        uint32_t mMaxThreads;
        uint32_t mThreads;
    };
    const Case kCases[] = {
        {0ns, 8, 1},       {3us, 8, 1},  {7us, 8, 1}, {8us, 8, 2}, {19us, 8, 4},
        {40us, 8, 8},      {45us, 3, 3}, {1s, 15, 15}, {1s, 0, 1},   {-5us, 8, 1},
    };
    for (const Case& lCase : kCases)
    {
        SCOPED_TRACE(::testing::Message() << lCase.mWork.count() << " ns on up to " << lCase.mMaxThreads);
        EXPECT_EQ(SplitTuner::ThreadsFor(lCase.mWork, lCase.mMaxThreads), lCase.mThreads);
    }
}

// A small frame of a slow kind: the pool's byte count keeps it on one
// thread until the tuner has seen how slow the kind is; a fast kind of the
// same size stays on one thread; a large frame keeps the pool's split.
TEST(SplitTuner, SlowKindsOfSmallFramesAreSplitOnceMeasured)
{
    const WorkerPool lPool(8);
    SplitTuner lTuner;
    constexpr uint64_t kSlow = 1;
    constexpr uint64_t kFast = 2;
    constexpr uint64_t kBytes = 1'800'000; // 0.3 Mpx YCbCr422 in, BGRa8 out
    EXPECT_EQ(lTuner.Choose(lPool, kSlow, kBytes, 480).mThreads, 1u);

    lTuner.Record(kSlow, kBytes, 90us);
    lTuner.Record(kSlow, kBytes, 16us); // the fastest run counts
    lTuner.Record(kSlow, kBytes, 200us);
    lTuner.Record(kFast, kBytes, 6us);
    const WorkerPool::Split lSlow = lTuner.Choose(lPool, kSlow, kBytes, 480);
    EXPECT_EQ(lSlow.mThreads, 4u);
    EXPECT_GE(lSlow.mBands, lSlow.mThreads);
    EXPECT_EQ(lTuner.Choose(lPool, kFast, kBytes, 480).mThreads, 1u);
    // Never more threads than lines.
    EXPECT_EQ(lTuner.Choose(lPool, kSlow, kBytes, 2).mThreads, 2u);
    // The bytes alone give a large frame its threads.
    const WorkerPool::Split lLarge = lTuner.Choose(lPool, kFast, 100'000'000, 4000);
    EXPECT_EQ(lLarge.mThreads, lPool.SplitFor(100'000'000, 4000).mThreads);
    // A conversion that moved nothing teaches nothing.
    lTuner.Record(3, 0, 1s);
    EXPECT_EQ(lTuner.Choose(lPool, 3, kBytes, 480).mThreads, 1u);
}

// A first job that was slow (its destination touched for the first time)
// splits the kind; the split jobs that follow teach the tuner, from their
// bands' own times, that the kind is fast. A frame a twentieth of the size
// shows it: 10 us of work by the first job's speed (two threads), far less
// than 4 us by what the bands took (one), even where a sanitizer slows them.
TEST(SplitTuner, SplitJobsCorrectASlowFirstJob)
{
    WorkerPool lPool(4);
    SplitTuner lTuner;
    constexpr uint64_t kKind = 1;
    constexpr uint64_t kBytes = 1'200'000;
    lTuner.Record(kKind, kBytes, 200us);
    const WorkerPool::Split lSplit = lTuner.Choose(lPool, kKind, kBytes, 480);
    ASSERT_EQ(lSplit.mThreads, 4u);
    ASSERT_EQ(lTuner.Choose(lPool, kKind, kBytes / 20, 480).mThreads, 2u);
    std::atomic<uint32_t> lBands{0};
    // The fastest of a few jobs counts, so one that the machine held up
    // does not keep the split.
    for (int lJob = 0; lJob < 5; ++lJob)
    {
        lTuner.Run(lPool, kKind, kBytes, lSplit, [&](uint32_t, uint32_t) { lBands.fetch_add(1); });
    }
    EXPECT_EQ(lBands.load(), 5 * lSplit.mBands);
    EXPECT_EQ(lTuner.Choose(lPool, kKind, kBytes / 20, 480).mThreads, 1u);
}

} // namespace
