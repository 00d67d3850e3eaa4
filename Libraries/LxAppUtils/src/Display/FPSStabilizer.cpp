#include "Display/FPSStabilizer.h"

#include "Frame/LibraryFrame.h"


#include <cfloat>
#include <cmath>

namespace LxAppUtilsLib
{

FPSStabilizer::FPSStabilizer()
    : mLastDisplayTick(0), mIntervals{}, mIntervalSum(0), mWindowCount(0), mWriteIndex(0), mRingFull(false),
      mAverage(0.0), mLastDeviation(DBL_MAX), mLogger(CreateLogger()), mRefusedTick(0), mRefusedTarget(0)
{
}

FPSStabilizer::~FPSStabilizer()
{
    FreeLogger(mLogger);
}

bool FPSStabilizer::IsTimeToDisplay(unsigned int aTargetFPS)
{
    const int64_t lNow = mTicks.Read();
    if (lNow == mRefusedTick && aTargetFPS == mRefusedTarget)
    {
        return false;
    }
    bool lFirst = false;
    if (mLastDisplayTick == 0)
    {
        // The first frame after a reset is shown at once and records an
        // interval of 0 ms.
        lFirst = true;
        mLastDisplayTick = lNow;
    }

    const double lElapsed = static_cast<double>(static_cast<uint64_t>(lNow - mLastDisplayTick));
    const double lPeriod = 1000.0 / static_cast<double>(aTargetFPS);

    if (!mRingFull && mWriteIndex < kSteadyCount)
    {
        // Warm-up: too few intervals for an average to mean anything, so a
        // frame is shown once a whole period has passed.
        if (lElapsed >= lPeriod || lFirst)
        {
            RecordShown(lNow);
            return true;
        }
        Refused(lNow, aTargetFPS);
        return false;
    }

    // Steady phase: show the frame when showing it now brings the mean
    // interval closer to the period than waiting would, or when waiting has
    // started to make things worse again since the previous refusal.
    const double lSum = static_cast<double>(mIntervalSum);
    const double lCount = static_cast<double>(mWindowCount);
    const double lDeviationNow = std::fabs(lPeriod - (lSum + lElapsed) / (lCount + 1.0));
    const double lDeviationKeep = std::fabs(lPeriod - lSum / lCount);
    if (lDeviationKeep > lDeviationNow || lDeviationNow > mLastDeviation || lElapsed >= lPeriod)
    {
        mLastDeviation = DBL_MAX;
        RecordShown(lNow);
        return true;
    }
    mLastDeviation = lDeviationNow;
    Refused(lNow, aTargetFPS);
    return false;
}

void FPSStabilizer::Refused(int64_t aNow, unsigned int aTargetFPS)
{
    mRefusedTick = aNow;
    mRefusedTarget = aTargetFPS;
}

void FPSStabilizer::RecordShown(int64_t aNow)
{
    if (mRingFull)
    {
        mIntervalSum -= mIntervals[mWriteIndex];
    }
    const uint64_t lInterval = static_cast<uint64_t>(aNow - mLastDisplayTick);
    mIntervals[mWriteIndex] = lInterval;
    mIntervalSum += lInterval;

    mWriteIndex = (mWriteIndex + 1) % kWindowSize;
    if (mWriteIndex == 0)
    {
        mRingFull = true;
    }
    mWindowCount = mRingFull ? kWindowSize : mWriteIndex;

    double lAverage = 0.0;
    if (mIntervalSum != 0 && mWindowCount > 0)
    {
        lAverage = 1000.0 / (static_cast<double>(mIntervalSum) / static_cast<double>(mWindowCount));
    }
    mAverage.store(lAverage, std::memory_order_relaxed);
    mLastDisplayTick = aNow;
    mRefusedTick = 0;
}

unsigned int FPSStabilizer::GetAverage() const
{
    // Never negative: adding a half and truncating rounds halves upwards.
    const double lAverage = mAverage.load(std::memory_order_relaxed);
    return static_cast<unsigned int>(lAverage + 0.5); // NOLINT(bugprone-incorrect-roundings)
}

void FPSStabilizer::Reset()
{
    mIntervalSum = 0;
    mWindowCount = 0;
    mWriteIndex = 0;
    mRingFull = false;
    mLastDisplayTick = 0;
    mAverage.store(0.0, std::memory_order_relaxed);
    mLastDeviation = DBL_MAX;
    mRefusedTick = 0;
}

} // namespace LxAppUtilsLib
