/*
 * Builds the JSON objects that describe a run's start, its status periods and its end, and writes
 * them as lines to a file or the standard output. The builders work from the figures they are
 * given and keep nothing between calls; the summary is the status object with its type replaced
 * and the reasons for the end added. A figure that is not available becomes null while its key
 * stays, so a reader finds the same keys in each object of a type. StatsJson owns the output file:
 * Open has to succeed before Write, which uses the file directly, and the destructor closes it.
 */
#include "StatsJson.h"

#include <LxSdk/LxDeviceEnumeration.h>
#include <LxSdk/LxGenParameterArray.h>

#include <cerrno>
#include <ctime>
#include <cstring>
#include <unistd.h>

namespace LxView
{

namespace
{

using json = nlohmann::ordered_json;

// Keeps "not known" apart from a real zero: an empty optional gives null, while one holding 0
// gives 0.
template <typename Value>
json OrNull(const std::optional<Value>& aValue)
{
    return aValue ? json(*aValue) : json(nullptr);
}

// A counter of the stream's statistics, null when the stream has none.
json Counter(const LxGenParameterArray* aStream, const char* aName)
{
    int64_t lValue = 0;
    // The null test comes first and guards the call. A parameter that cannot be read also gives
    // null, so a 0 in the output is a count the stream really reported.
    return aStream != nullptr && aStream->GetIntegerValue(aName, lValue).IsOK() ? json(lValue) : json(nullptr);
}


// UTC as ISO 8601 with milliseconds: "2024-05-01T12:00:00.123Z".
std::string UtcText(std::chrono::system_clock::time_point aTime)
{
    // Both parts come from this one count, so they cannot disagree: 1714564800123 ms gives the
    // second 1714564800, which is 2024-05-01T12:00:00, and the remainder 123.
    const auto lMilliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(aTime.time_since_epoch()).count();
    const std::time_t lSeconds = static_cast<std::time_t>(lMilliseconds / 1000);
    std::tm lUtc{};
    gmtime_r(&lSeconds, &lUtc);
    char lText[40];
    const size_t lLength = std::strftime(lText, sizeof(lText), "%Y-%m-%dT%H:%M:%S", &lUtc);
    // strftime returns the length without the terminator, so the milliseconds overwrite that
    // terminator and continue the text. "%03d" keeps leading zeros: 7 ms is ".007Z", not ".7Z".
    std::snprintf(lText + lLength, sizeof(lText) - lLength, ".%03dZ", static_cast<int>(lMilliseconds % 1000));
    return lText;
}

// An empty text as null: the camera does not say.
json TextOrNull(const LxString& aText)
{
    return aText.GetString().empty() ? json(nullptr) : json(aText.GetString());
}

// The transport as a stable code, as --transport names it.
const char* TransportCode(LxTransportType aTransport)
{
    switch (aTransport)
    {
    case LxTransportType::GigEVision:
        return "gev";
    case LxTransportType::USB3Vision:
        return "u3v";
    case LxTransportType::Virtual:
        // Leaves the switch for the return below, which also serves a value outside the
        // enumeration.
        break;
    }
    return "virtual";
}

} // namespace

// A stage's latency; the times are null while it has no samples.
json LatencyObject(const LatencyMeter::Figures& aFigures)
{
    // With no samples the median, percentile and maximum have no meaning; null keeps them from
    // being read as a latency of 0 ms.
    const bool lKnown = aFigures.mCount > 0;
    return json{{"count", aFigures.mCount},
                {"medianms", lKnown ? json(aFigures.mMedian) : json(nullptr)},
                {"p99ms", lKnown ? json(aFigures.mPercentile99) : json(nullptr)},
                {"maxms", lKnown ? json(aFigures.mMaximum) : json(nullptr)}};
}

const char* StopCodeName(StopCode aCode)
{
    // There is no default label, so a compiler that checks switches over enumerations can point
    // out a newly added code that has no name here.
    switch (aCode)
    {
    case StopCode::Duration:
        return "duration";
    case StopCode::Frames:
        return "frames";
    case StopCode::CountedMode:
        return "counted-mode";
    case StopCode::Interrupted:
        return "interrupted";
    case StopCode::Window:
        return "window";
    case StopCode::OutputClosed:
        return "output-closed";
    case StopCode::CameraLost:
        return "camera-lost";
    case StopCode::OutputFailed:
        return "output-failed";
    case StopCode::StartFailed:
        return "start-failed";
    case StopCode::NoFrames:
        return "no-frames";
    }
    return "unknown";
}

json StartObject(const StartFigures& aFigures)
{
    // The same seven keys as in the assignment below, all null, so a run without camera
    // information still has the full "camera" object. A key added to one list belongs in the other
    // too.
    json lCamera = {{"id", nullptr},           {"vendor", nullptr},    {"model", nullptr},
                    {"serialnumber", nullptr}, {"username", nullptr}, {"transport", nullptr},
                    {"address", nullptr}};
    if (aFigures.mCamera != nullptr)
    {
        const LxDeviceInfo& lInfo = *aFigures.mCamera;
        lCamera = {{"id", TextOrNull(lInfo.mID)},
                   {"vendor", TextOrNull(lInfo.mVendor)},
                   {"model", TextOrNull(lInfo.mModel)},
                   {"serialnumber", TextOrNull(lInfo.mSerialNumber)},
                   {"username", TextOrNull(lInfo.mUserName)},
                   {"transport", TransportCode(lInfo.mTransport)},
                   {"address", TextOrNull(lInfo.mAddress)}};
    }
    return json{{"type", "start"},
                {"version", kStatsJsonVersion},
                {"startutc", UtcText(aFigures.mStart)},
                {"camera", lCamera},
                {"image",
                 {{"widthpx", OrNull(aFigures.mWidth)},
                  {"heightpx", OrNull(aFigures.mHeight)},
                  {"pixelformat", OrNull(aFigures.mPixelFormat)}}},
                {"acquisition",
                 {{"mode", OrNull(aFigures.mAcquisitionMode)},
                  {"frameratefps", OrNull(aFigures.mFrameRate)},
                  {"buffers", aFigures.mBufferCount}}}};
}

json StatusObject(const StatusFigures& aFigures)
{
    const LxGenParameterArray* lStream = aFigures.mStream;
    int64_t lImages = 0;
    // False for a null stream as well, so the rate and bandwidth reads below, which test
    // lHaveImages first, never go through a null pointer.
    const bool lHaveImages = lStream != nullptr && lStream->GetIntegerValue("BlockCount", lImages).IsOK();
    // As in the status line: one image gives no rate yet.
    double lRate = 0.0;
    double lBandwidth = 0.0;
    const bool lHaveRate = lHaveImages && lImages > 1 && lStream->GetFloatValue("AcquisitionRate", lRate).IsOK();
    const bool lHaveBandwidth = lHaveImages && lImages > 1 && lStream->GetFloatValue("Bandwidth", lBandwidth).IsOK();
    int64_t lLastError = 0;
    LxString lLastErrorName;
    // The parameter is read twice, first as a number and then as a name. The number 0 counts as no
    // error and leads to null rather than to the name of that entry.
    const bool lHaveLastError = lStream != nullptr && lStream->GetEnumValue("LastError", lLastError).IsOK() &&
                                lLastError != 0 && lStream->GetEnumValue("LastError", lLastErrorName).IsOK();

    // ordered_json keeps keys in the order they are added, so the order of the statements here is
    // the order in the written line.
    json lObject = {{"type", "status"}, {"version", kStatsJsonVersion}, {"timeseconds", aFigures.mTime}};
    lObject["images"] = lHaveImages ? json(lImages) : json(nullptr);
    lObject["acquisitionfps"] = lHaveRate ? json(lRate) : json(nullptr);
    // Divided by a million for the output: a stream value of 950000000 is written as 950.
    lObject["bandwidthmbps"] = lHaveBandwidth ? json(lBandwidth / 1e6) : json(nullptr);
    lObject["warnings"] = {{"resends", Counter(lStream, "ResendPacketRequested")},
                           {"missingblockids", Counter(lStream, "BlockIDsMissing")},
                           {"pipelinedropped", Counter(lStream, "PipelineBlocksDropped")},
                           {"devicedropped", Counter(lStream, "BlocksDropped")},
                           {"partiallinesmissing", Counter(lStream, "PartialLineMissing")},
                           {"fulllinesmissing", Counter(lStream, "FullLineMissing")},
                           {"buffersreallocated", aFigures.mBufferReallocations}};
    lObject["errorcount"] = Counter(lStream, "ErrorCount");
    lObject["lasterror"] = lHaveLastError ? json(lLastErrorName.GetString()) : json(nullptr);

    const ViewerDisplayThread::Counters& lCounters = aFigures.mCounters;
    lObject["display"] = {{"fps", aFigures.mDisplayFPS}, {"targetfps", aFigures.mTargetFPS},
                          {"received", lCounters.mReceived}, {"shown", lCounters.mShown},
                          {"failed", lCounters.mFailed},     {"missing", lCounters.mMissing}};
    const auto& lAnalysis = aFigures.mAnalysis;
    lObject["analysis"] = {{"mean", lAnalysis ? json(lAnalysis->first) : json(nullptr)},
                           {"stddev", lAnalysis ? json(lAnalysis->second) : json(nullptr)}};
    const auto& lRange = aFigures.mRangeFilter;
    lObject["rangefilter"] = {{"dark", lRange ? json(lRange->first) : json(nullptr)},
                              {"light", lRange ? json(lRange->second) : json(nullptr)}};
    const std::optional<FrameWorker::Status>& lWork = aFigures.mWork;
    // Both are needed: the worker's figures must exist and recording must be on. A recording that
    // has no frames yet then shows 0, while a run that does not record shows null.
    const bool lRecording = lWork && aFigures.mRecording;
    lObject["recording"] = {{"frames", lRecording ? json(lWork->mRecorded) : json(nullptr)},
                            {"bytes", lRecording ? json(lWork->mRecordedBytes) : json(nullptr)}};
    lObject["snapshots"] = lWork && aFigures.mSnapshots ? json(lWork->mSnapshots) : json(nullptr);
    lObject["decoded"] = lWork && aFigures.mDecoding ? json(lWork->mDecoded) : json(nullptr);
    lObject["workerdropped"] = lWork ? json(lWork->mDropped) : json(nullptr);
    json lLatency = json::object();
    for (size_t lIndex = 0; lIndex < LatencyMeter::kStageCount; ++lIndex)
    {
        // The array index is the stage's number, so mLatency has to be filled in the order of the
        // Stage values.
        lLatency[LatencyMeter::StageName(LatencyMeter::Stage(lIndex))] = LatencyObject(aFigures.mLatency[lIndex]);
    }
    // Shares the object with the stage names, so a stage of this name would be overwritten.
    lLatency["unmatched"] = aFigures.mLatencyUnmatched;
    lObject["latency"] = lLatency;
    return lObject;
}

json SummaryObject(const StatusFigures& aFigures, StopCode aCode, const std::string& aReason, bool aAllBuffersBack,
                   bool aUnlocked)
{
    json lObject = StatusObject(aFigures);
    // Replaces the value under the existing key, so "type" stays first in the line; the keys below
    // are new and go to the end. 300 frames shown in 10 seconds give a "shownfps" of 30.
    lObject["type"] = "summary";
    // A rate needs two frames at least: one frame over a moment is no rate.
    lObject["shownfps"] = aFigures.mTime > 0.0 && aFigures.mCounters.mShown > 1
                              ? json(double(aFigures.mCounters.mShown) / aFigures.mTime)
                              : json(nullptr);
    lObject["stopcode"] = StopCodeName(aCode);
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
        // The duplicate has to be taken before dup2, which closes the old standard output. The
        // flush above comes earlier still, or text waiting in the buffer would end up on the
        // standard error.
        const int lJson = ::dup(STDOUT_FILENO);
        if (lJson < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0 || (mFile = ::fdopen(lJson, "w")) == nullptr)
        {
            aError = std::string("--stats-json: cannot use the standard output (") + std::strerror(errno) + ")";
            return false;
        }
        // A reader that goes away (jq ended, head had its lines) makes the
        // next line fail with EPIPE (lxview ignores SIGPIPE), which ends the
        // run cleanly.
        mPath = "the standard output";
        return true;
    }
    mPath = "'" + aPath + "'";
    // Mode "w" empties an existing file, so lines of an earlier run are not kept.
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
    // dump with an indent of -1 puts the object on a single line, and line breaks inside texts are
    // escaped, so the added one is the only separator. The flush is part of the test because
    // fwrite may merely fill the buffer, and a full disk or closed pipe then shows only here.
    if (std::fwrite(lLine.data(), 1, lLine.size(), mFile) != lLine.size() || std::fflush(mFile) != 0)
    {
        // Tells a reader that went away from other failures, such as a full disk; IsClosed passes
        // this on to the caller.
        mClosed = errno == EPIPE;
        aError = "--stats-json: cannot write to " + mPath + " (" + std::strerror(errno) + ")";
        return false;
    }
    return true;
}

} // namespace LxView
