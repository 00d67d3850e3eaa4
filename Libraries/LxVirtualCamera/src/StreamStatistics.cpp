/*
 * Accumulates what happened to a stream's blocks under one lock and passes arrival times and sizes
 * to a rate meter. Readers get a copy of the counters, so the values in it belong together.
 */
#include "StreamStatistics.h"

#include <LxSdk/LxBlockID.h>

namespace LxVirtualCameraLib
{

// The last block ID is kept, so a gap that spans the reset is still counted.
void StreamStatistics::Reset()
{
    std::lock_guard<std::mutex> lLock(mMutex);
    mCounters = Counters();
    mRate.Reset();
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
    // A later success leaves mLastError alone; it holds the latest failure until Reset.
    if (aResult.IsFailure())
    {
        ++mCounters.mErrorCount;
        mCounters.mLastError = aResult.GetCode();
    }
    // Only bytes that arrived count towards bandwidth: 1000 carried with 200 missing gives 800.
    mRate.OnArrival(aReceptionUs, uint64_t(aReport.mPayloadBytes) - aReport.mMissingBytes);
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
    return mRate.GetRate();
}

double StreamStatistics::GetBandwidth() const
{
    return mRate.GetBandwidth();
}

} // namespace LxVirtualCameraLib
