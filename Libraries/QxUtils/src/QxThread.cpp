#include <QxUtils/QxThread.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <fstream>
#include <x86intrin.h>
#define QX_STEADY_COUNTER 1
#endif

#if defined(__linux__)
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace QxUtilsLib
{
namespace
{

// Result codes of the runtime; the numbers are those of the SDK's code table.
constexpr uint32_t kTimeout = 2;
constexpr uint32_t kStateError = 0x1C;
constexpr uint32_t kGenericError = 0x4000;
constexpr uint32_t kInvalidParameter = 0x4001;

// The replaceable tick source. Reading the clock is on hot paths (every frame
// asks it), so the plain monotonic clock is used unless a source was set, and
// the source itself is only touched under its mutex.
struct TickSource
{
    std::atomic<bool> mReplaced{false};
    // Guards mSource.
    std::mutex mMutex;
    std::function<int64_t()> mSource;
};

TickSource& GetTickSource()
{
    static TickSource sSource;
    return sSource;
}

int64_t SteadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The tick of a reading of the monotonic clock: its milliseconds, never 0.
int64_t TickOf(int64_t aNanoseconds)
{
    const int64_t lTick = aNanoseconds / 1000000;
    return lTick > 0 ? lTick : 1;
}

#if defined(QX_STEADY_COUNTER)
uint64_t ReadCounter()
{
    return __rdtsc();
}

// The time-stamp counter stands in for the clock where it runs at one rate
// whatever the processor's state (CPUID's invariant TSC) and where the kernel
// keeps its own clock on it, which it does only while the counters of all
// processors agree.
bool IsCounterSteady()
{
    unsigned int lA = 0;
    unsigned int lB = 0;
    unsigned int lC = 0;
    unsigned int lD = 0;
    if (__get_cpuid(0x80000007u, &lA, &lB, &lC, &lD) == 0 || (lD & (1u << 8)) == 0)
    {
        return false;
    }
#if defined(__linux__)
    std::ifstream lFile("/sys/devices/system/clocksource/clocksource0/current_clocksource");
    std::string lName;
    return static_cast<bool>(lFile >> lName) && lName == "tsc";
#else
    return false;
#endif
}
#else
// No counter the clock may lean on: every read goes to the clock.
uint64_t ReadCounter()
{
    return 0;
}

bool IsCounterSteady()
{
    return false;
}
#endif

// Two clock readings at least this far apart measure the counter's rate.
constexpr int64_t kCalibrationNs = 100000000;
// A clock reading counts for the measurement only when the counter readings
// around it are at most this far apart (a few microseconds at any rate a
// time-stamp counter runs at), so that no pause of the thread falls between
// the clock and the counter.
constexpr uint64_t kPairSteps = 1u << 14;

// The counter's rate, measured once per process.
struct CounterClock
{
    const bool mSteady = IsCounterSteady();
    // Guards the first reading of the measurement. Its time is also kept
    // outside the lock (0 until taken), so that readings too early to finish
    // the measurement do not take the lock.
    std::mutex mMutex;
    std::atomic<int64_t> mBaseNs{0};
    uint64_t mBaseCounter = 0;
    // Counter steps per millisecond, a sixteenth below the rate measured, so
    // that a span the counter puts inside a millisecond surely is; 0 until
    // measured.
    std::atomic<uint64_t> mStepsPerMs{0};

    // Takes the clock reading aNs, between the counter readings aBefore and
    // aAfter, towards the measurement; the steps per millisecond, 0 until known.
    uint64_t StepsPerMs(uint64_t aBefore, int64_t aNs, uint64_t aAfter)
    {
        const uint64_t lKnown = mStepsPerMs.load(std::memory_order_relaxed);
        if (lKnown != 0 || aAfter - aBefore > kPairSteps || aNs <= 0)
        {
            return lKnown;
        }
        const int64_t lBaseNs = mBaseNs.load(std::memory_order_relaxed);
        if (lBaseNs != 0 && aNs - lBaseNs < kCalibrationNs)
        {
            return 0;
        }
        std::lock_guard<std::mutex> lLock(mMutex);
        if (mBaseNs.load(std::memory_order_relaxed) == 0)
        {
            mBaseCounter = aBefore;
            mBaseNs.store(aNs, std::memory_order_relaxed);
            return 0;
        }
        const int64_t lSpan = aNs - mBaseNs.load(std::memory_order_relaxed);
        if (lSpan < kCalibrationNs || aBefore <= mBaseCounter)
        {
            return 0;
        }
        const double lRate = static_cast<double>(aBefore - mBaseCounter) * 1e6 / static_cast<double>(lSpan);
        const auto lSteps = static_cast<uint64_t>(lRate - lRate / 16.0);
        mStepsPerMs.store(lSteps, std::memory_order_relaxed);
        return lSteps;
    }
};

CounterClock& GetCounterClock()
{
    static CounterClock sClock;
    return sClock;
}

#if defined(__linux__)
// The nice value for each runtime priority. Raising a thread above normal
// needs the right to do so; without it the request is kept and reported.
int NiceValueFor(uint32_t aPriority)
{
    static const int kNice[] = {19, 10, 5, 0, -5, -10, -20};
    return kNice[aPriority];
}
#endif

} // namespace

struct Thread::Impl
{
    std::string mName;
    bool mStopOnDestruction;
    std::atomic<uint32_t> mPriority;
    std::atomic<bool> mStopping{false};
    std::atomic<bool> mRunning{false};
    std::atomic<uint64_t> mThreadID{0};
    // Guards mThread and the completion that mDone signals.
    std::mutex mMutex;
    std::condition_variable mDone;
    std::thread mThread;

    Impl(const char* aName, uint32_t aPriority, bool aStopOnDestruction)
        : mName(aName != nullptr ? aName : ""), mStopOnDestruction(aStopOnDestruction), mPriority(aPriority)
    {
    }
};

Thread::Thread(const char* aName, uint32_t aPriority, bool aStopOnDestruction)
    : mImpl(std::make_unique<Impl>(aName, aPriority > InternalPriorityTimeCritical ? InternalPriorityNormal : aPriority,
                                   aStopOnDestruction))
{
}

Thread::~Thread()
{
    // A derived class should end its body in its own destructor, before its
    // part of the object is gone; this is the last line of defence so that no
    // thread ever outlives its object.
    if (mImpl->mRunning.load())
    {
        if (mImpl->mStopOnDestruction)
        {
            // A thread that never started or has ended already has nothing to stop or wait for.
            (void)StopThread();
        }
        // A thread that never started or has ended already has nothing to stop or wait for.
        (void)WaitUntilSignaled();
    }
    std::lock_guard<std::mutex> lLock(mImpl->mMutex);
    if (mImpl->mThread.joinable())
    {
        mImpl->mThread.join();
    }
}

Result Thread::StartThread()
{
    std::lock_guard<std::mutex> lLock(mImpl->mMutex);
    if (mImpl->mRunning.load())
    {
        return Result(kStateError, "The thread is already running.");
    }
    if (mImpl->mThread.joinable())
    {
        // The earlier body has returned; collect its thread before starting anew.
        mImpl->mThread.join();
    }
    mImpl->mStopping.store(false);
    mImpl->mRunning.store(true);
    try
    {
        mImpl->mThread = std::thread([this] {
            Impl& lImpl = *mImpl;
            lImpl.mThreadID.store(GetCurrentThreadID());
#if defined(__linux__)
            pthread_setname_np(pthread_self(), lImpl.mName.substr(0, 15).c_str());
            setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), NiceValueFor(lImpl.mPriority.load()));
#endif
            // A thread that never started or has ended already has nothing to stop or wait for.
            (void)Function();
            std::lock_guard<std::mutex> lDoneLock(lImpl.mMutex);
            lImpl.mThreadID.store(0);
            lImpl.mRunning.store(false);
            lImpl.mDone.notify_all();
        });
    }
    catch (const std::system_error& lError)
    {
        mImpl->mRunning.store(false);
        return Result(kGenericError, static_cast<uint32_t>(lError.code().value()), "The thread could not be created.");
    }
    return Result();
}

Result Thread::StopThread()
{
    mImpl->mStopping.store(true);
    return Result();
}

Result Thread::WaitUntilSignaled(uint32_t aTimeoutMs)
{
    std::unique_lock<std::mutex> lLock(mImpl->mMutex);
    if (mImpl->mRunning.load() && mImpl->mThreadID.load() == GetCurrentThreadID())
    {
        return Result(kStateError, "A thread cannot wait for its own end.");
    }
    const auto lDone = [this] { return !mImpl->mRunning.load(); };
    if (aTimeoutMs == 0xFFFFFFFF)
    {
        mImpl->mDone.wait(lLock, lDone);
    }
    else if (!mImpl->mDone.wait_for(lLock, std::chrono::milliseconds(aTimeoutMs), lDone))
    {
        return Result(kTimeout, "The thread did not end in time.");
    }
    if (mImpl->mThread.joinable())
    {
        mImpl->mThread.join();
    }
    return Result();
}

bool Thread::IsStopping() const
{
    return mImpl->mStopping.load();
}

bool Thread::IsRunning() const
{
    return mImpl->mRunning.load();
}

Result Thread::SetPriority(uint32_t aPriority)
{
    if (aPriority > InternalPriorityTimeCritical)
    {
        return Result(kInvalidParameter, "The priority is outside the runtime's scale.");
    }
    mImpl->mPriority.store(aPriority);
#if defined(__linux__)
    const uint64_t lThreadID = mImpl->mThreadID.load();
    if (lThreadID != 0 && setpriority(PRIO_PROCESS, static_cast<id_t>(lThreadID), NiceValueFor(aPriority)) != 0)
    {
        // Unprivileged processes may not raise a thread's priority: the
        // request is kept and the refusal reported as the OS code of a success.
        return Result(0, static_cast<uint32_t>(errno));
    }
#endif
    return Result();
}

uint32_t Thread::GetPriority() const
{
    return mImpl->mPriority.load();
}

uint64_t Thread::GetThreadID() const
{
    return mImpl->mThreadID.load();
}

uint64_t Thread::GetCurrentThreadID()
{
#if defined(__linux__)
    return static_cast<uint64_t>(syscall(SYS_gettid));
#else
    return static_cast<uint64_t>(std::hash<std::thread::id>()(std::this_thread::get_id())) | 1u;
#endif
}

int64_t Thread::GetTickCount()
{
    TickSource& lSource = GetTickSource();
    if (lSource.mReplaced.load(std::memory_order_acquire))
    {
        std::lock_guard<std::mutex> lLock(lSource.mMutex);
        if (lSource.mSource)
        {
            return lSource.mSource();
        }
    }
    return TickOf(SteadyNanoseconds());
}

int64_t Thread::TickReader::Read()
{
    CounterClock& lClock = GetCounterClock();
    if (lClock.mSteady && !GetTickSource().mReplaced.load(std::memory_order_acquire))
    {
        // The counter is read before the clock: the span it counts from here
        // on is never shorter than the time that passes after the reading.
        const uint64_t lCounter = ReadCounter();
        if (lCounter - mCounter < mSteps)
        {
            return mTick;
        }
        const int64_t lNs = SteadyNanoseconds();
        const uint64_t lStepsPerMs = lClock.StepsPerMs(lCounter, lNs, ReadCounter());
        mCounter = lCounter;
        mTick = TickOf(lNs);
        // What is left of this millisecond, in counter steps at the lowest
        // rate the counter may run at. A counter that runs back (another
        // processor's, after a suspension) gives a span beyond any of these.
        mSteps = lNs > 0 ? lStepsPerMs * static_cast<uint64_t>(1000000 - lNs % 1000000) / 1000000 : 0;
        return mTick;
    }
    mSteps = 0;
    return GetTickCount();
}

void Thread::SetTickSource(std::function<int64_t()> aSource)
{
    TickSource& lSource = GetTickSource();
    std::lock_guard<std::mutex> lLock(lSource.mMutex);
    lSource.mReplaced.store(static_cast<bool>(aSource), std::memory_order_release);
    lSource.mSource = std::move(aSource);
}

} // namespace QxUtilsLib
