#include "StatsJson.h"

#include <LxSdk/LxGenParameterArray.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace LxView
{

namespace
{

using json = nlohmann::ordered_json;

// A counter of the stream's statistics, null when the stream has none.
json Counter(const LxGenParameterArray& aStream, const char* aName)
{
    int64_t lValue = 0;
    return aStream.GetIntegerValue(aName, lValue).IsOK() ? json(lValue) : json(nullptr);
}

} // namespace

json LatencyObject(const LatencyMeter::Figures& aFigures)
{
    return json{{"count", aFigures.mCount},
                {"medianms", aFigures.mMedian},
                {"p99ms", aFigures.mPercentile99},
                {"maxms", aFigures.mMaximum}};
}

json StatusObject(const StatusFigures& aFigures)
{
    json lObject = {{"type", "status"}, {"time", aFigures.mTime}};
    if (aFigures.mStream != nullptr)
    {
        const LxGenParameterArray& lStream = *aFigures.mStream;
        int64_t lImages = 0;
        const bool lHaveImages = lStream.GetIntegerValue("BlockCount", lImages).IsOK();
        lObject["images"] = lHaveImages ? json(lImages) : json(nullptr);
        // As in the status line: one image gives no rate yet.
        double lRate = 0.0;
        double lBandwidth = 0.0;
        lObject["acquisitionfps"] =
            lImages > 1 && lStream.GetFloatValue("AcquisitionRate", lRate).IsOK() ? json(lRate) : json(nullptr);
        lObject["bandwidthmbps"] = lImages > 1 && lStream.GetFloatValue("Bandwidth", lBandwidth).IsOK()
                                       ? json(lBandwidth / 1e6)
                                       : json(nullptr);
        lObject["warnings"] = {{"resends", Counter(lStream, "ResendPacketRequested")},
                               {"missingblockids", Counter(lStream, "BlockIDsMissing")},
                               {"pipelinedropped", Counter(lStream, "PipelineBlocksDropped")},
                               {"devicedropped", Counter(lStream, "BlocksDropped")},
                               {"partiallinesmissing", Counter(lStream, "PartialLineMissing")},
                               {"fulllinesmissing", Counter(lStream, "FullLineMissing")},
                               {"buffersreallocated", aFigures.mBufferReallocations}};
        lObject["errorcount"] = Counter(lStream, "ErrorCount");
        int64_t lLastError = 0;
        LxString lLastErrorName;
        lObject["lasterror"] = lStream.GetEnumValue("LastError", lLastError).IsOK() && lLastError != 0 &&
                                       lStream.GetEnumValue("LastError", lLastErrorName).IsOK()
                                   ? json(lLastErrorName.GetString())
                                   : json(nullptr);
    }
    const ViewerDisplayThread::Counters& lCounters = aFigures.mCounters;
    lObject["display"] = {{"fps", aFigures.mDisplayFPS}, {"targetfps", aFigures.mTargetFPS},
                          {"received", lCounters.mReceived}, {"shown", lCounters.mShown},
                          {"failed", lCounters.mFailed},     {"missing", lCounters.mMissing}};
    if (aFigures.mAnalysis)
    {
        lObject["analysis"] = {{"mean", aFigures.mAnalysis->first}, {"stddev", aFigures.mAnalysis->second}};
    }
    if (aFigures.mRangeFilter)
    {
        lObject["rangefilter"] = {{"dark", aFigures.mRangeFilter->first}, {"light", aFigures.mRangeFilter->second}};
    }
    if (aFigures.mWork)
    {
        const FrameWorker::Status& lWork = *aFigures.mWork;
        if (aFigures.mRecording)
        {
            lObject["recording"] = {{"frames", lWork.mRecorded}, {"bytes", lWork.mRecordedBytes}};
        }
        if (aFigures.mSnapshots)
        {
            lObject["snapshots"] = lWork.mSnapshots;
        }
        if (aFigures.mDecoding)
        {
            lObject["decoded"] = lWork.mDecoded;
        }
        lObject["workerdropped"] = lWork.mDropped;
    }
    json lLatency = json::object();
    for (size_t lIndex = 0; lIndex < LatencyMeter::kStageCount; ++lIndex)
    {
        const LatencyMeter::Stage lStage = LatencyMeter::Stage(lIndex);
        if (lStage == LatencyMeter::Stage::Display || aFigures.mLatency[lIndex].mCount > 0)
        {
            lLatency[LatencyMeter::StageName(lStage)] = LatencyObject(aFigures.mLatency[lIndex]);
        }
    }
    lLatency["unmatched"] = aFigures.mLatencyUnmatched;
    lObject["latency"] = lLatency;
    return lObject;
}

json SummaryObject(const StatusFigures& aFigures, const std::string& aReason, bool aAllBuffersBack, bool aUnlocked)
{
    json lObject = StatusObject(aFigures);
    lObject["type"] = "summary";
    lObject["displayrate"] =
        aFigures.mTime > 0.0 ? double(aFigures.mCounters.mShown) / aFigures.mTime : 0.0;
    lObject["stopped"] = aReason;
    lObject["allbuffersback"] = aAllBuffersBack;
    lObject["deviceunlocked"] = aUnlocked;
    return lObject;
}

StatsJson::~StatsJson()
{
    if (mFile != nullptr)
    {
        std::fclose(mFile);
    }
}

bool StatsJson::Open(const std::string& aPath, std::string& aError)
{
    if (aPath == "-")
    {
        // The JSON keeps the standard output's file; the standard output
        // itself becomes a copy of the standard error for every other line.
        std::fflush(stdout);
        const int lJson = ::dup(STDOUT_FILENO);
        if (lJson < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0 || (mFile = ::fdopen(lJson, "w")) == nullptr)
        {
            aError = std::string("--stats-json: cannot use the standard output (") + std::strerror(errno) + ")";
            return false;
        }
        // A reader that goes away (jq ended, head had its lines) makes the
        // next line fail with EPIPE, which ends the run cleanly, rather than
        // killing lxview with the camera still streaming.
        std::signal(SIGPIPE, SIG_IGN);
        mPath = "the standard output";
        return true;
    }
    mPath = "'" + aPath + "'";
    mFile = std::fopen(aPath.c_str(), "w");
    if (mFile == nullptr)
    {
        aError = "--stats-json: cannot create '" + aPath + "' (" + std::strerror(errno) + ")";
        return false;
    }
    return true;
}

bool StatsJson::Write(const json& aObject, std::string& aError)
{
    // Texts from a camera may hold bytes that are not UTF-8; they are
    // replaced rather than failing the line.
    const std::string lLine = aObject.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    if (std::fwrite(lLine.data(), 1, lLine.size(), mFile) != lLine.size() || std::fflush(mFile) != 0)
    {
        aError = "--stats-json: cannot write to " + mPath + " (" + std::strerror(errno) + ")";
        return false;
    }
    return true;
}

} // namespace LxView
