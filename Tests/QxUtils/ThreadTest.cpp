#include <QxUtils/QxMutex.h>
#include <QxUtils/QxThread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{

// A body that counts its runs and, when asked to, runs until stopped.
class CountingThread : public QxUtilsLib::Thread
{
public:
    explicit CountingThread(bool aUntilStopped)
        : QxUtilsLib::Thread("Counting Thread", InternalPriorityNormal, true), mUntilStopped(aUntilStopped)
    {
    }
    ~CountingThread() override
    {
        // The body uses members of this class, so it has to be over before they are destroyed; a
        // stop without the wait would leave it running on a dying object.
        EXPECT_TRUE(StopThread().IsOK());
        EXPECT_TRUE(WaitUntilSignaled().IsOK());
    }

    std::atomic<int> mRuns{0};
    std::atomic<uint64_t> mSeenID{0};

protected:
    QxUtilsLib::Result Function() override
    {
        mSeenID = GetCurrentThreadID();
        ++mRuns;
        // Without the flag the body returns after one pass, which lets the first test wait without
        // a stop.
        while (mUntilStopped && !IsStopping())
        {
            std::this_thread::yield();
        }
        return QxUtilsLib::Result();
    }

private:
    bool mUntilStopped;
};

TEST(ThreadTest, RunsBodyAndCanBeStartedAgainAfterItReturned)
{
    CountingThread lThread(false);
    EXPECT_FALSE(lThread.IsRunning());
    EXPECT_TRUE(lThread.WaitUntilSignaled().IsOK()) << "waiting on a thread never started returns at once";
    for (int lRun = 1; lRun <= 3; ++lRun)
    {
        ASSERT_TRUE(lThread.StartThread().IsOK());
        ASSERT_TRUE(lThread.WaitUntilSignaled().IsOK());
        EXPECT_EQ(lRun, lThread.mRuns.load());
        EXPECT_FALSE(lThread.IsRunning());
        EXPECT_EQ(0u, lThread.GetThreadID());
    }
}

TEST(ThreadTest, StopIsSeenByTheBodyAndSecondStartIsRefusedWhileRunning)
{
    CountingThread lThread(true);
    ASSERT_TRUE(lThread.StartThread().IsOK());
    EXPECT_TRUE(lThread.IsRunning());
    // The body spins until stopped, so the thread is surely still running here and the refusal
    // does not depend on timing.
    EXPECT_FALSE(lThread.StartThread().IsOK());
    EXPECT_FALSE(lThread.IsStopping());
    EXPECT_EQ(2u, lThread.WaitUntilSignaled(10).GetCode()) << "a running body times the wait out";
    ASSERT_TRUE(lThread.StopThread().IsOK());
    EXPECT_TRUE(lThread.IsStopping());
    ASSERT_TRUE(lThread.WaitUntilSignaled().IsOK());
    EXPECT_FALSE(lThread.IsRunning());
    EXPECT_NE(0u, lThread.mSeenID.load());
    EXPECT_NE(QxUtilsLib::Thread::GetCurrentThreadID(), lThread.mSeenID.load());
}

TEST(ThreadTest, PriorityIsKeptAndCheckedAgainstTheScale)
{
    CountingThread lThread(false);
    EXPECT_EQ(static_cast<uint32_t>(QxUtilsLib::Thread::InternalPriorityNormal), lThread.GetPriority());
    EXPECT_TRUE(lThread.SetPriority(QxUtilsLib::Thread::InternalPriorityHighest).IsOK());
    EXPECT_EQ(static_cast<uint32_t>(QxUtilsLib::Thread::InternalPriorityHighest), lThread.GetPriority());
    // 7 is not on the scale: the call answers 0x4001 and the earlier priority stays in force.
    EXPECT_EQ(0x4001u, lThread.SetPriority(7).GetCode());
    EXPECT_EQ(static_cast<uint32_t>(QxUtilsLib::Thread::InternalPriorityHighest), lThread.GetPriority());
}

TEST(ThreadTest, TickIsMonotonicNonZeroAndReplaceable)
{
    const int64_t lFirst = QxUtilsLib::Thread::GetTickCount();
    EXPECT_GT(lFirst, 0);
    EXPECT_GE(QxUtilsLib::Thread::GetTickCount(), lFirst);

    int64_t lFake = 1000;
    QxUtilsLib::Thread::SetTickSource([&lFake] { return lFake; });
    EXPECT_EQ(1000, QxUtilsLib::Thread::GetTickCount());
    lFake = 1033;
    EXPECT_EQ(1033, QxUtilsLib::Thread::GetTickCount());
    // The source holds a reference to lFake, so it has to be replaced before this test returns.
    QxUtilsLib::Thread::SetTickSource(nullptr);
    EXPECT_GE(QxUtilsLib::Thread::GetTickCount(), lFirst);
}

// A reader's tick lies between the clock's just before and just after it, at
// every read: over a few hundred milliseconds of reads, long enough for the
// counter's rate to be measured and most reads to skip the clock, crossing
// hundreds of millisecond boundaries.
TEST(ThreadTest, TickReaderAnswersWhatTheClockDoes)
{
    QxUtilsLib::Thread::TickReader lReader;
    const int64_t lStart = QxUtilsLib::Thread::GetTickCount();
    int64_t lLast = 0;
    uint64_t lReads = 0;
    uint64_t lOutside = 0;
    uint64_t lBackwards = 0;
    for (int64_t lNow = lStart; lNow < lStart + 300; lNow = QxUtilsLib::Thread::GetTickCount())
    {
        const int64_t lRead = lReader.Read();
        const int64_t lAfter = QxUtilsLib::Thread::GetTickCount();
        lOutside += lRead < lNow || lRead > lAfter ? 1 : 0;
        lBackwards += lRead < lLast ? 1 : 0;
        lLast = lRead;
        ++lReads;
    }
    EXPECT_GT(lReads, 300u);
    EXPECT_EQ(lOutside, 0u);
    EXPECT_EQ(lBackwards, 0u);
}

TEST(ThreadTest, TickReaderAsksAReplacedSourceEveryTime)
{
    QxUtilsLib::Thread::TickReader lReader;
    // A cached reading of the clock must not outlive the replacement.
    const int64_t lReal = lReader.Read();
    int64_t lFake = 0;
    QxUtilsLib::Thread::SetTickSource([&lFake] { return ++lFake; });
    EXPECT_EQ(lReader.Read(), 1);
    EXPECT_EQ(lReader.Read(), 2);
    QxUtilsLib::Thread::SetTickSource(nullptr);
    EXPECT_GE(lReader.Read(), lReal);
    EXPECT_EQ(lFake, 2);
}

// Takes the mutex twice on one thread: the re-entrancy is what is checked,
// and the lock analysis, which sees a plain lock, would refuse it.
void CheckOwnerMayTakeItAgain() LX_NO_THREAD_SAFETY_ANALYSIS
{
    QxUtilsLib::Mutex lMutex;
    lMutex.Wait();
    lMutex.Wait();
    std::atomic<bool> lTaken{false};
    std::thread lOther([&] {
        QxUtilsLib::LockScope lScope(lMutex);
        lTaken = true;
    });
    lMutex.Release();
    // Still owned once: the other thread cannot have it.
    std::atomic<bool> lTryResult{true};
    // Another thread has to probe, since a second take by the owner succeeds.
    std::thread lProbe([&] {
        if (lMutex.TryWait())
        {
            lMutex.Release();
            lTryResult = true;
        }
        else
        {
            lTryResult = false;
        }
    });
    lProbe.join();
    EXPECT_FALSE(lTryResult.load());
    EXPECT_FALSE(lTaken.load());
    lMutex.Release();
    lOther.join();
    EXPECT_TRUE(lTaken.load());
}

TEST(MutexTest, OwnerMayTakeItAgainAndOthersWaitUntilEveryWaitIsReleased)
{
    CheckOwnerMayTakeItAgain();
}

} // namespace
