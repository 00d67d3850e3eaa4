#pragma once

// A watchdog for tests that could hang: when the test has not finished
// within the limit, it prints what it was waiting for and ends the process,
// so that a deadlock shows as a failure with a name instead of a time-out.
// The limit is generous: it catches hangs, never slowness.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace LxTest
{

class Watchdog
{
public:
    explicit Watchdog(std::string aWhat, std::chrono::seconds aLimit = std::chrono::seconds(120))
        : mWhat(std::move(aWhat)), mThread([this, aLimit] { Watch(aLimit); })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lLock(mMutex);
            mDone = true;
        }
        mChanged.notify_all();
        mThread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    void Watch(std::chrono::seconds aLimit)
    {
        std::unique_lock<std::mutex> lLock(mMutex);
        if (!mChanged.wait_for(lLock, aLimit, [this] { return mDone; }))
        {
            std::fprintf(stderr, "Watchdog: \"%s\" did not finish within %lld s: deadlock\n", mWhat.c_str(),
                         static_cast<long long>(aLimit.count()));
            std::fflush(stderr);
            std::abort();
        }
    }

    const std::string mWhat;
    // Guards mDone.
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mDone = false;
    std::thread mThread;
};

// Scales the number of rounds of a storm: 1 in the test command, larger in
// scripts/storm.sh (LX_STORM_SCALE).
inline int StormScale()
{
    const char* lScale = std::getenv("LX_STORM_SCALE");
    const int lValue = lScale != nullptr ? std::atoi(lScale) : 1;
    return lValue > 0 ? lValue : 1;
}

// The watchdog's limit for a whole storm: its work grows with the scale, and
// so does the time it may take.
inline std::chrono::seconds StormLimit(std::chrono::seconds aAtScaleOne = std::chrono::seconds(120))
{
    return aAtScaleOne * StormScale();
}

} // namespace LxTest
