#pragma once

#include <QxUtils/QxResult.h>
#include <QxUtils/QxUtilsExport.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace QxUtilsLib
{

// A worker thread whose body the derived class supplies. The object may be
// started again once its body has returned.
class QXUTILS_EXPORT Thread
{
public:
    // Priorities on the runtime's own scale; SetPriority maps them to the
    // operating system's where it allows (unprivileged Linux processes can
    // only lower their threads' priority, which is then reported, not
    // treated as an error).
    enum : uint32_t
    {
        InternalPriorityIdle = 0,
        InternalPriorityLowest = 1,
        InternalPriorityBelowNormal = 2,
        InternalPriorityNormal = 3,
        InternalPriorityAboveNormal = 4,
        InternalPriorityHighest = 5,
        InternalPriorityTimeCritical = 6,
    };

    // aName is given to the operating-system thread (the first 15 characters
    // on Linux). The destructor always waits for a running body to end;
    // aStopOnDestruction makes it ask the body to stop first, otherwise it
    // waits for the body to finish its work.
    Thread(const char* aName, uint32_t aPriority, bool aStopOnDestruction);
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts the body on a new thread. Fails with a state error while the
    // body of an earlier start is still running. Any thread.
    Result StartThread();
    // Asks the body to end: IsStopping() answers true from now on. Any thread.
    Result StopThread();
    // Waits until the body has returned (at most aTimeoutMs, 0xFFFFFFFF
    // without limit); the result of a time-out is not OK. OK at once when
    // the thread was never started. Any thread but the body's own.
    Result WaitUntilSignaled(uint32_t aTimeoutMs = 0xFFFFFFFF);

    bool IsStopping() const;
    bool IsRunning() const;
    Result SetPriority(uint32_t aPriority);
    uint32_t GetPriority() const;
    // The identifier of the running body's thread, 0 when none runs.
    uint64_t GetThreadID() const;
    static uint64_t GetCurrentThreadID();

    // Monotonic milliseconds, never 0 and never running backwards.
    static int64_t GetTickCount();
    // Replaces the tick source (for tests); an empty function restores the
    // monotonic clock. The source must never run backwards.
    static void SetTickSource(std::function<int64_t()> aSource);

    // GetTickCount for a caller that asks very often (once per frame at any
    // frame rate): Read() answers what GetTickCount() would, but where the
    // processor has a constant-rate counter that the system keeps in step
    // across processors, it reads the clock only when that counter says the
    // millisecond of its last reading may have ended. A replaced tick source
    // is asked on every read. One reader per caller, used by one thread at a
    // time.
    class QXUTILS_EXPORT TickReader
    {
    public:
        int64_t Read();

    private:
        // The counter just before the last clock reading, the counter steps
        // that surely stay inside that reading's millisecond (0: read the
        // clock), and its tick.
        uint64_t mCounter = 0;
        uint64_t mSteps = 0;
        int64_t mTick = 0;
    };

protected:
    // The body, run on the new thread. Returns when IsStopping() says so or
    // when its work is done.
    virtual Result Function() = 0;

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

} // namespace QxUtilsLib
