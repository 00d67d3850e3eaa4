#pragma once

#include <QxUtils/QxLogger.h>
#include <QxUtils/QxThread.h>

#include <atomic>
#include <cstdint>

namespace LxAppUtilsLib
{

// Decides whether a frame is due so that the shown frames follow a target
// rate, and keeps the achieved rate over the last kWindowSize shown frames.
// It never waits: it reads the runtime's millisecond tick and answers at once.
//
// IsTimeToDisplay and Reset change the state and must be serialised by the
// owner; GetAverage may be called from any thread at any time.
class FPSStabilizer
{
public:
    // The number of intervals averaged, and the number of intervals after
    // which the deviation rule replaces the plain period rule.
    static constexpr int32_t kWindowSize = 60;
    static constexpr int32_t kSteadyCount = 4;

    FPSStabilizer();
    ~FPSStabilizer();
    FPSStabilizer(const FPSStabilizer&) = delete;
    FPSStabilizer& operator=(const FPSStabilizer&) = delete;

    // True when the frame at hand should be shown now at aTargetFPS frames per
    // second; a true answer records the frame as shown. A target of 0 means an
    // infinitely long period. Owner's thread.
    bool IsTimeToDisplay(unsigned int aTargetFPS);
    // The achieved rate rounded to the nearest whole number, halves upwards.
    // Any thread.
    unsigned int GetAverage() const;
    // Empties the window and forgets the last shown frame. Owner's thread.
    void Reset();

private:
    void RecordShown(int64_t aNow);
    void Refused(int64_t aNow, unsigned int aTargetFPS);

    // Tick of the last shown frame; 0 when nothing was shown since the last reset.
    int64_t mLastDisplayTick;
    // Intervals between consecutive shown frames; an entry is read only after
    // it was written, so the ring is never cleared.
    uint64_t mIntervals[kWindowSize];
    uint64_t mIntervalSum;
    int32_t mWindowCount;
    int32_t mWriteIndex;
    bool mRingFull;
    // Written by the owner's thread, read by any thread: one atomic value, so
    // a reader never sees it half-written.
    std::atomic<double> mAverage;
    double mLastDeviation;
    // Owned; may be null. The stabilizer writes nothing to it.
    QxUtilsLib::Logger* mLogger;
    // The runtime's tick, read once per question: cheaper than
    // GetTickCount, with the same answers.
    QxUtilsLib::Thread::TickReader mTicks;
    // The tick and target of the last refusal, 0 when the last answer was
    // not one: a refusal changes nothing but the last deviation, so asked
    // again in the same millisecond at the same target, the rule computes
    // the same values and refuses again, leaving everything as it was.
    int64_t mRefusedTick;
    unsigned int mRefusedTarget;
};

} // namespace LxAppUtilsLib
