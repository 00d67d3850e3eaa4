#pragma once

#include <LxSdk/LxBuffer.h>
#include <LxSdk/LxStream.h>

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace LxView
{

// How long frames take from their reception to the stages that show them.
// Registered with the stream, it stamps each buffer as the stream hands it
// out (on the stream's thread); a stage then records when a frame reached
// it, from any thread. Frames are known by their block ID and reception
// time, which the display thread's own output buffers (deinterlaced,
// rebuilt from taps) carry over, so a stage may record a copy of the frame
// or record later from the frame's key alone.
//
// The stamps are the meter's own monotonic clock, so the figures do not
// depend on the clock a backend gives its reception times.
class LatencyMeter : public LxStreamEventSink
{
public:
    enum class Stage : size_t
    {
        Display = 0, // the display thread hands the frame to OnBufferDisplay
        Present = 1, // a window put the frame on the screen
    };
    static constexpr size_t kStageCount = 2;

    struct Key
    {
        uint64_t mBlockID = 0;
        uint64_t mReceptionTime = 0;
    };

    // Figures of a set of samples, in milliseconds.
    struct Figures
    {
        uint64_t mCount = 0;
        double mMedian = 0.0;
        double mPercentile99 = 0.0;
        double mMaximum = 0.0;
    };

    // Microseconds of a monotonic clock; tests give a clock they move by hand.
    using Clock = std::function<int64_t()>;

    // aClock: the meter's clock, null for the steady clock.
    explicit LatencyMeter(Clock aClock = nullptr);

    // Stream's thread: stamps the buffer's reception.
    void OnBufferRetrieved(LxBuffer* aBuffer) override;

    static Key KeyOf(const LxBuffer& aBuffer);
    // Any thread: the frame reached aStage now. A frame whose reception was
    // not stamped (too long ago, or before the meter was registered) is
    // counted as unmatched.
    void Record(const Key& aKey, Stage aStage);
    void Record(const LxBuffer& aBuffer, Stage aStage) { Record(KeyOf(aBuffer), aStage); }

    // Main thread: the figures of aStage since the last call, which starts
    // the next period.
    Figures TakePeriod(Stage aStage);
    // Any thread: the figures of aStage over the whole run (median and 99th
    // percentile within 1 %).
    Figures GetTotal(Stage aStage) const;
    uint64_t GetUnmatched() const;

    // The stage's name in texts and JSON keys ("display", "present").
    static const char* StageName(Stage aStage);

private:
    struct Stamp
    {
        Key mKey;
        int64_t mTime = 0; // microseconds of mClock
        bool mUsed = false;
    };

    struct StageSamples
    {
        // This period's samples in microseconds, at most kMaxPeriodSamples.
        std::vector<uint32_t> mPeriod;
        uint64_t mPeriodCount = 0;
        uint32_t mPeriodMaximum = 0;
        // The whole run, in buckets that grow by 1 % (see BucketOf).
        std::vector<uint64_t> mTotalBuckets;
        uint64_t mTotalCount = 0;
        uint32_t mTotalMaximum = 0;
    };

    static size_t BucketOf(uint32_t aMicroseconds);
    static double BucketMiddle(size_t aBucket);

    const Clock mClock;
    // Guards every member below.
    mutable std::mutex mMutex;
    // The latest stamps, newest at mNext - 1, oldest overwritten first.
    std::vector<Stamp> mStamps;
    size_t mNext = 0;
    std::array<StageSamples, kStageCount> mStages;
    uint64_t mUnmatched = 0;
};

} // namespace LxView
