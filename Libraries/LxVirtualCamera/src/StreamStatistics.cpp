#include "StreamStatistics.h"

#include <LxSdk/LxBlockID.h>

namespace LxVirtualCameraLib
{
namespace
{

constexpr uint64_t kWindowUs = 1000000;

} // namespace

void StreamStatistics::Reset()
{
    std::lock_guard<std::mutex> lLock(mMutex);
    mCounters = Counters();
    mArrivals.clear();
}

void StreamStatistics::ForgetBlockID()
{
    std::lock_guard<std::mutex> lLock(mMutex);
    mLastBlockID = 0;
}

void StreamStatistics::OnBlockID(uint64_t aBlockID, bool aExtended)
{
    std::lock_guard<std::mutex> lLock(mMutex);
    mCounters.mBlockIDsMissing += static_cast<int64_t>(LxSkippedBlockIDs(mLastBlockID, aBlockID, aExtended));
    mLastBlockID = aBlockID;
}

void StreamStatistics::OnBlockDelivered(const WriteReport& aReport, const LxResult& aResult,
                                        uint64_t aReceptionUs)
{
    std::lock_guard<std::mutex> lLock(mMutex);
    ++mCounters.mBlockCount;
    mCounters.mResendPacketRequested += aReport.mResendsRequested;
    mCounters.mPartialLineMissing += aReport.mPartialLinesMissing;
    mCounters.mFullLineMissing += aReport.mFullLinesMissing;
    if (aResult.IsFailure())
    {
        ++mCounters.mErrorCount;
        mCounters.mLastError = aResult.GetCode();
    }
    mArrivals.push_back({aReceptionUs, uint64_t(aReport.mPayloadBytes) - aReport.mMissingBytes});
    while (mArrivals.size() > 2 && mArrivals.back().mTimeUs - mArrivals.front().mTimeUs > kWindowUs)
    {
        mArrivals.pop_front();
    }
}

void StreamStatistics::OnDeviceDrop()
{
    std::lock_guard<std::mutex> lLock(mMutex);
    ++mCounters.mBlocksDropped;
}

StreamStatistics::Counters StreamStatistics::GetCounters() const
{
    std::lock_guard<std::mutex> lLock(mMutex);
    return mCounters;
}

double StreamStatistics::GetAcquisitionRate() const
{
    std::lock_guard<std::mutex> lLock(mMutex);
    if (mArrivals.size() < 2 || mArrivals.back().mTimeUs <= mArrivals.front().mTimeUs)
    {
        return 0.0;
    }
    const double lSpan = double(mArrivals.back().mTimeUs - mArrivals.front().mTimeUs);
    return double(mArrivals.size() - 1) * 1e6 / lSpan;
}

double StreamStatistics::GetBandwidth() const
{
    std::lock_guard<std::mutex> lLock(mMutex);
    if (mArrivals.size() < 2 || mArrivals.back().mTimeUs <= mArrivals.front().mTimeUs)
    {
        return 0.0;
    }
    uint64_t lBytes = 0;
    for (size_t lIndex = 1; lIndex < mArrivals.size(); ++lIndex)
    {
        lBytes += mArrivals[lIndex].mBytes;
    }
    const double lSpan = double(mArrivals.back().mTimeUs - mArrivals.front().mTimeUs);
    return double(lBytes) * 8.0 * 1e6 / lSpan;
}

} // namespace LxVirtualCameraLib
