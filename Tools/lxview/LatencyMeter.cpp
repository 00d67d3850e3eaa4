/*
 * Matches frames stamped at reception with the moment they reach a display stage, and turns the
 * differences into median, 99th percentile and maximum. OnBufferRetrieved writes a key and a time
 * into a ring of stamps; Record searches that ring and adds the elapsed time both to the current
 * period and to the whole run's buckets. TakePeriod empties the period, while GetTotal reads the
 * buckets and leaves them as they are. Ring, samples and counters share one mutex.
 */
#include "LatencyMeter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace LxView
{

namespace
{

// Frames stamped and not yet shown: far more than a pipeline holds.
constexpr size_t kStampCount = 1024;
// A period keeps this many samples exactly; beyond it the period's figures
// come from its first samples (the maximum and the count from all).
constexpr size_t kMaxPeriodSamples = 1u << 16;
// Buckets of the whole run: the first 100 microseconds one by one, then
// each 1 % wider than the one before, up to beyond an hour.
constexpr double kLinearMicroseconds = 100.0;
constexpr double kGrowth = 1.01;
// 4.3e9 lies just above the largest 32-bit sample, 4294967295. That makes 100 linear buckets, 1767
// growing ones and one to spare, 1868 in all.
const size_t kBucketCount = 100 + size_t(std::ceil(std::log(4.3e9 / kLinearMicroseconds) / std::log(kGrowth))) + 1;

double Milliseconds(double aMicroseconds)
{
    return aMicroseconds / 1000.0;
}

// The sample at aFraction of the sorted samples (nearest rank).
uint32_t Rank(const std::vector<uint32_t>& aSorted, double aFraction)
{
    // For 5 samples and 0.5 the rank is ceil(2.5) = 3, so index 2. The list must not be empty, or
    // size() - 1 would wrap; TakePeriod checks that first.
    const size_t lRank = size_t(std::ceil(aFraction * double(aSorted.size())));
    return aSorted[std::min(aSorted.size() - 1, lRank == 0 ? 0 : lRank - 1)];
}

} // namespace

LatencyMeter::LatencyMeter(Clock aClock)
    : mClock(aClock ? std::move(aClock) : Clock([] {
          return int64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count());
      })),
      mStamps(kStampCount)
{
    for (StageSamples& lStage : mStages)
    {
        // Sized up front because Record indexes the buckets without checking.
        lStage.mTotalBuckets.assign(kBucketCount, 0);
    }
}

LatencyMeter::Key LatencyMeter::KeyOf(const LxBuffer& aBuffer)
{
    return Key{aBuffer.GetBlockID(), aBuffer.GetReceptionTime()};
}

void LatencyMeter::OnBufferRetrieved(LxBuffer* aBuffer)
{
    // Read before the lock, so that a wait for the mutex does not shift the stamp. A clock passed
    // in is therefore called without the mutex held.
    const int64_t lNow = mClock();
    const Key lKey = KeyOf(*aBuffer);
    std::lock_guard<std::mutex> lLock(mMutex);
    mStamps[mNext] = Stamp{lKey, lNow, true};
    mNext = (mNext + 1) % mStamps.size();
}

size_t LatencyMeter::BucketOf(uint32_t aMicroseconds)
{
    if (aMicroseconds < kLinearMicroseconds)
    {
        return aMicroseconds;
    }
    // 200 microseconds lie 69.66 steps of 1 % above 100, so they fall into bucket 169, which
    // BucketMiddle turns back into about 199.7.
    const double lSteps = std::log(double(aMicroseconds) / kLinearMicroseconds) / std::log(kGrowth);
    return std::min(kBucketCount - 1, size_t(kLinearMicroseconds) + size_t(lSteps));
}

double LatencyMeter::BucketMiddle(size_t aBucket)
{
    if (aBucket < size_t(kLinearMicroseconds))
    {
        return double(aBucket);
    }
    const double lLow = kLinearMicroseconds * std::pow(kGrowth, double(aBucket - size_t(kLinearMicroseconds)));
    return lLow * (1.0 + kGrowth) / 2.0;
}

void LatencyMeter::Record(const Key& aKey, Stage aStage)
{
    const int64_t lNow = mClock();
    std::lock_guard<std::mutex> lLock(mMutex);
    // The newest stamp of the key: block IDs repeat once they wrap.
    const Stamp* lStamp = nullptr;
    for (size_t lAge = 1; lAge <= mStamps.size(); ++lAge)
    {
        // Age 1 is the newest stamp. Adding the size first keeps the unsigned difference from
        // wrapping: with mNext at 0 it gives slot 1023. Slots not yet written carry a zero key,
        // hence the test of mUsed.
        const Stamp& lCandidate = mStamps[(mNext + mStamps.size() - lAge) % mStamps.size()];
        if (lCandidate.mUsed && lCandidate.mKey.mBlockID == aKey.mBlockID &&
            lCandidate.mKey.mReceptionTime == aKey.mReceptionTime)
        {
            lStamp = &lCandidate;
            break;
        }
    }
    if (lStamp == nullptr)
    {
        ++mUnmatched;
        return;
    }
    const int64_t lElapsed = lNow - lStamp->mTime;
    // A negative difference counts as 0, and anything beyond about 71 minutes as the 32-bit
    // maximum.
    const uint32_t lMicroseconds =
        uint32_t(std::clamp<int64_t>(lElapsed, 0, std::numeric_limits<uint32_t>::max()));
    StageSamples& lStage = mStages[size_t(aStage)];
    if (lStage.mPeriod.size() < kMaxPeriodSamples)
    {
        lStage.mPeriod.push_back(lMicroseconds);
    }
    ++lStage.mPeriodCount;
    lStage.mPeriodMaximum = std::max(lStage.mPeriodMaximum, lMicroseconds);
    ++lStage.mTotalBuckets[BucketOf(lMicroseconds)];
    ++lStage.mTotalCount;
    lStage.mTotalMaximum = std::max(lStage.mTotalMaximum, lMicroseconds);
}

LatencyMeter::Figures LatencyMeter::TakePeriod(Stage aStage)
{
    std::vector<uint32_t> lSamples;
    Figures lFigures;
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        StageSamples& lStage = mStages[size_t(aStage)];
        // Swapping keeps the lock short: the sort below runs on the local copy while other threads
        // go on recording.
        lSamples.swap(lStage.mPeriod);
        lFigures.mCount = lStage.mPeriodCount;
        lFigures.mMaximum = Milliseconds(lStage.mPeriodMaximum);
        lStage.mPeriodCount = 0;
        lStage.mPeriodMaximum = 0;
    }
    if (!lSamples.empty())
    {
        std::sort(lSamples.begin(), lSamples.end());
        lFigures.mMedian = Milliseconds(Rank(lSamples, 0.5));
        lFigures.mPercentile99 = Milliseconds(Rank(lSamples, 0.99));
    }
    return lFigures;
}

LatencyMeter::Figures LatencyMeter::GetTotal(Stage aStage) const
{
    std::lock_guard<std::mutex> lLock(mMutex);
    const StageSamples& lStage = mStages[size_t(aStage)];
    Figures lFigures;
    lFigures.mCount = lStage.mTotalCount;
    lFigures.mMaximum = Milliseconds(lStage.mTotalMaximum);
    if (lStage.mTotalCount == 0)
    {
        return lFigures;
    }
    // Walks the buckets until the running count reaches the rank; for 3 samples and 0.5 that is
    // the second. It needs mMaximum set beforehand: a lone sample of 100 microseconds has a bucket
    // middle of 100.5 and is capped to 0.1 ms.
    const auto lQuantile = [&](double aFraction) {
        const uint64_t lRank = std::max<uint64_t>(1, uint64_t(std::ceil(aFraction * double(lStage.mTotalCount))));
        uint64_t lSeen = 0;
        for (size_t lBucket = 0; lBucket < lStage.mTotalBuckets.size(); ++lBucket)
        {
            lSeen += lStage.mTotalBuckets[lBucket];
            if (lSeen >= lRank)
            {
                // A bucket's middle may lie above the largest sample in it.
                return std::min(Milliseconds(BucketMiddle(lBucket)), lFigures.mMaximum);
            }
        }
        return lFigures.mMaximum;
    };
    lFigures.mMedian = lQuantile(0.5);
    lFigures.mPercentile99 = lQuantile(0.99);
    return lFigures;
}

uint64_t LatencyMeter::GetUnmatched() const
{
    std::lock_guard<std::mutex> lLock(mMutex);
    return mUnmatched;
}

const char* LatencyMeter::StageName(Stage aStage)
{
    return aStage == Stage::Display ? "display" : "present";
}

} // namespace LxView
