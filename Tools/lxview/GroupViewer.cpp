/*
 * Runs several cameras as one group, from checking the options to the summary and exit status. Run
 * goes through CheckOptions, Open, Start, Poll, Stop and Summary in that order, and a failure
 * before streaming begins returns at once, while a later one is kept in mStatus so that the
 * summary is still written. Each unit's display thread and, where used, its frame worker deal with
 * the frames; the main thread only polls their counters and the group's state. Poll loops until
 * something fills mReason, which with mStopCode then explains the end in text and JSON. The
 * group's watch thread enters through Events when a camera has been opened again, so a unit's
 * address and index must stay fixed once the group knows it.
 */
#include "GroupViewer.h"

#include "Camera.h"
#include "FrameWorker.h"
#include "OutputPath.h"
#include "ResultText.h"
#include "Snapshots.h"
#include "TerminalText.h"
#include "Viewer.h"
#include "ViewerDisplayThread.h"
#include "ViewerParts.h"

#include <LxAppUtils/LxAcquisitionStateManager.h>
#include <LxAppUtils/LxCameraRecovery.h>
#include <LxAppUtils/LxImageAnalysisMono.h>
#include <LxAppUtils/LxRangeFilter.h>
#include <LxAppUtils/LxStreamInfo.h>
#include <LxSdk/LxPipeline.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

namespace LxView
{

namespace
{

using Clock = std::chrono::steady_clock;

// How often the main loop looks at the stop conditions and the cameras.
constexpr std::chrono::milliseconds kPollPeriod(20);
// The group's default trigger rate, and how long a triggered set waits for
// its frames: a camera's frames are matched to their triggers by counting
// its block IDs on, so the window may span several triggers; it only has to
// outlast a busy machine's delays.
constexpr double kDefaultTriggerRate = 10.0;
// At the default 10 Hz a trigger comes every 100 ms, so this window of 500 ms spans five of them.
constexpr uint32_t kTriggeredMatchWindowUs = 500000;
constexpr std::chrono::milliseconds kTriggerSettle(500);

// The figures of the group's sets, as a status period's "sets" object and
// the run's "setsummary" have them.
nlohmann::ordered_json SetsObject(const char* aType, double aSeconds, const LxCameraGroupStatistics& aSets)
{
    // A braced list of name and value pairs becomes a JSON object, the nested one under "spreadms"
    // too, and ordered_json keeps the members in the order written here. Spreads arrive in
    // microseconds: 1500 is written as 1.5.
    return {{"type", aType},
            {"version", kStatsJsonVersion},
            {"timeseconds", aSeconds},
            {"triggers", aSets.mTriggers},
            {"complete", aSets.mCompleteSets},
            {"incomplete", aSets.mIncompleteSets},
            {"unmatchedframes", aSets.mUnmatchedFrames},
            {"spreadms",
             {{"last", aSets.mLastSpreadUs / 1000.0},
              {"mean", aSets.mMeanSpreadUs / 1000.0},
              {"max", aSets.mMaxSpreadUs / 1000.0}}}};
}

} // namespace

// Letters, digits, '.', '-' and '_' stay and any other byte becomes '_', so "cam:1/a" gives
// "cam_1_a". The length does not change, and an empty text stays empty.
std::string GroupCameraName(const std::string& aDevice)
{
    std::string lName = aDevice;
    for (char& lChar : lName)
    {
        // std::isalnum is undefined for negative values, which a plain char can have for bytes
        // above 127, hence the cast. A multi-byte UTF-8 character is replaced byte by byte in the
        // "C" locale, one '_' for each byte.
        const unsigned char lByte = static_cast<unsigned char>(lChar);
        if (!std::isalnum(lByte) && lChar != '.' && lChar != '-' && lChar != '_')
        {
            lChar = '_';
        }
    }
    return lName;
}

// Puts the name before the last dot of the file name. Without a usable extension the name goes at
// the end: "out" gives "out-cam".
std::string NamedOutputPath(const std::string& aPath, const std::string& aName)
{
    const size_t lSlash = aPath.find_last_of('/');
    const size_t lDot = aPath.find_last_of('.');
    // A dot counts as an extension only inside the last path component and not as its first
    // character: "run.1/rec" and "run/.rec" both get the name appended. With no slash at all
    // lSlash is npos, and npos + 1 wraps to 0, so the last test also catches a leading dot in a
    // bare name such as ".rec".
    if (lDot == std::string::npos || (lSlash != std::string::npos && lDot < lSlash) || lDot == lSlash + 1)
    {
        return aPath + "-" + aName;
    }
    return aPath.substr(0, lDot) + "-" + aName + aPath.substr(lDot);
}

// What one camera needs for the run. Units live on the heap behind unique_ptr, because the group
// is given the addresses of their members and these must not move when mUnits grows.
struct GroupViewer::Unit
{
    // Members are built in the order they are declared, not in the order of this list. The worker
    // takes mOptions, mRangeFilter and mAnalysis, so those must stay declared above it, and mInfo
    // reads the stream through mCamera because aCamera has been moved from by then.
    Unit(const Options& aOptions, std::string aName, std::unique_ptr<Camera> aCamera, bool aH264)
        : mOptions(aOptions), mName(std::move(aName)), mCamera(std::move(aCamera)), mH264(aH264),
          mWorker(mOptions, mRangeFilter, mAnalysis, aH264), mInfo(&mCamera->GetStream())
    {
    }

    // The run's options as this camera sees them: its device, its file names.
    const Options mOptions;
    // Made by GroupCameraName: it labels the camera's lines and JSON objects, names it in the
    // group and goes into its file names.
    const std::string mName;
    std::unique_ptr<Camera> mCamera;
    ViewerDisplayThread mDisplay;
    LxRangeFilter mRangeFilter;
    LxImageAnalysisMono mAnalysis;
    const bool mH264;
    FrameWorker mWorker;
    // Passed to SetUpProcessing in OpenUnit. While false the worker is not started, its status is
    // not reported and its errors are not looked at.
    bool mUseWorker = false;
    LxStreamInfo mInfo;
    // The group's number for this camera, filled in by AddCamera; every later call to the group
    // about this camera needs it.
    uint32_t mIndex = 0;
    // The display rate taken in Stop just before the group stops, for the last status block and
    // the summary.
    unsigned int mFinalFPS = 0;
    // What the main loop has said of the camera: its end, its returns.
    LxCameraGroupEnd mToldEnd = LxCameraGroupEndNone;
    // The count of returns already announced; TellCamera reports a return when the group's count
    // differs from it.
    uint32_t mToldReconnects = 0;
    // The gap before its last return, from the group's watch thread.
    std::atomic<uint64_t> mGapUs{0};
    // Why it sent nothing in a run that ended before the frame timeout.
    std::string mNoFrameReason;
};

// Puts back the settings of a camera that the group opened again
// (--reconnect): the options of its unit, as at the start. Told on the
// group's watch thread.
class GroupViewer::Events : public LxCameraGroupEventSink
{
public:
    // Keeps a reference to the viewer's own list. The list must be complete before the group
    // starts, since the watch thread walks it without a lock.
    explicit Events(const std::vector<std::unique_ptr<Unit>>& aUnits) : mUnits(aUnits) {}

    // Finds the unit by its group index and configures its camera again. An error result tells the
    // group that this attempt failed; an index that matches no unit returns success and changes
    // nothing.
    LxResult OnCameraReopened(uint32_t aCamera, const LxString& aName, uint64_t aGapUs) override
    {
        for (const std::unique_ptr<Unit>& lUnit : mUnits)
        {
            if (lUnit->mIndex != aCamera)
            {
                continue;
            }
            // The unit's own options are used, not the viewer's, so the camera gets the same
            // device and file names as in OpenUnit.
            std::string lError;
            if (!lUnit->mCamera->Configure(lUnit->mOptions, lError))
            {
                // Tried again at the next attempt: said once a run.
                std::call_once(mConfigureFailureTold, [&] {
                    std::fprintf(stderr, "lxview: %s is back but refuses its settings: %s\n",
                                 aName.GetString().c_str(), TerminalText(lError).c_str());
                });
                return LxResult(LxResult::GENERIC_ERROR, LxString(lError));
            }
            // Reached only once the settings are accepted, so a refused attempt leaves the block
            // count and the gap as they were. The gap is atomic because TellCamera reads it on the
            // main thread.
            lUnit->mDisplay.RestartBlockCount();
            lUnit->mGapUs.store(aGapUs);
        }
        return LxResult();
    }

private:
    const std::vector<std::unique_ptr<Unit>>& mUnits;
    // Shared by the units: after one camera's refusal has been printed, another camera's refusal
    // is not printed, though its error is still returned to the group.
    std::once_flag mConfigureFailureTold;
};

GroupViewer::GroupViewer(const Options& aOptions, Settings& aSettings, const std::atomic<bool>& aInterrupted)
    : mOptions(aOptions), mSettings(aSettings), mInterrupted(aInterrupted)
{
}

// Also covers the early returns of Run, which leave without calling Stop.
GroupViewer::~GroupViewer()
{
    // The group's pipelines and threads go before the cameras they use.
    (void)mGroup.Stop();
}

// Refuses what a group cannot do and tests the output folders before any camera is opened, so a
// mistyped path costs no time on the cameras. Returns kExitOK or the status to exit with.
int GroupViewer::CheckOptions()
{
    // Picks the first of the three options that is set, so a command line with both --window and
    // --serve is told about --window only.
    const char* lSingle = mOptions.mWindow          ? "--window"
                          : mOptions.mServe         ? "--serve"
                          : mOptions.mHistogramPath ? "--histogram"
                                                    : nullptr;
    if (lSingle != nullptr)
    {
        std::fprintf(stderr, "lxview: %s shows one camera: give one --device (see lxview --help)\n", lSingle);
        return kExitUsage;
    }
    if (mOptions.mSnapshotEvery > 0 && !mOptions.mSnapshotPattern)
    {
        std::fprintf(stderr, "lxview: --snapshot-every needs --snapshot (see lxview --help)\n");
        return kExitUsage;
    }
    std::string lError;
    for (const std::string& lDevice : mOptions.mDevices)
    {
        const std::string lName = GroupCameraName(lDevice);
        SnapshotPattern lPattern;
        // Folders are tested with the names the units will really use, built as in OpenUnit. A
        // snapshot pattern stands for many files, so the name of number 1 serves as the sample.
        // The two halves share lError, and the first one that fails leaves its message there.
        if ((mOptions.mSnapshotPattern &&
             SnapshotPattern::Parse(NamedOutputPath(*mOptions.mSnapshotPattern, lName), lPattern, lError) &&
             !CheckOutputFolder(lPattern.NameFor(1), "--snapshot", lError)) ||
            (mOptions.mRecordPath &&
             !CheckOutputFolder(NamedOutputPath(*mOptions.mRecordPath, lName), "--record", lError)))
        {
            std::fprintf(stderr, "lxview: %s\n", TerminalText(lError).c_str());
            return kExitFailure;
        }
    }
    if (mOptions.mSaveSettings && !CheckOutputFolder(*mOptions.mSaveSettings, "--save-settings", lError))
    {
        std::fprintf(stderr, "lxview: %s\n", TerminalText(lError).c_str());
        return kExitFailure;
    }
    // Comes last so that a run refused above has not opened its statistics output.
    return OpenStatsJson(mOptions, mStats);
}

// Opens and configures one camera, adds it to the group and sets up its processing. The unit joins
// mUnits only when all of that has worked, so the loops over mUnits see complete units.
int GroupViewer::OpenUnit(const std::string& aDevice, const std::string& aName)
{
    // A copy for this camera: the recording and snapshot paths get its name, so that two cameras
    // do not write to the same file.
    Options lOptions = mOptions;
    lOptions.mDevice = aDevice;
    if (mOptions.mRecordPath)
    {
        lOptions.mRecordPath = NamedOutputPath(*mOptions.mRecordPath, aName);
    }
    if (mOptions.mSnapshotPattern)
    {
        lOptions.mSnapshotPattern = NamedOutputPath(*mOptions.mSnapshotPattern, aName);
    }
    std::string lError;
    Camera::Failure lFailure = Camera::Failure::None;
    std::unique_ptr<Camera> lCamera = Camera::Open(lOptions, lError, lFailure);
    if (!lCamera)
    {
        // A device that is not known counts as a mistake on the command line and exits with the
        // usage status; other failures to open exit as plain failures.
        const bool lUsage = lFailure == Camera::Failure::Unknown;
        std::fprintf(stderr, "lxview: %s%s\n", TerminalText(lError).c_str(), lUsage ? " (see lxview --help)" : "");
        return lUsage ? kExitUsage : kExitFailure;
    }
    if (!lCamera->Configure(lOptions, lError))
    {
        std::fprintf(stderr, "lxview: %s: %s (see lxview --help)\n", aName.c_str(), TerminalText(lError).c_str());
        return kExitUsage;
    }
    // Follows Configure so that the region is checked against the camera with its settings
    // applied.
    if (!CheckAnalysisRegion(lCamera->GetDevice(), lOptions, lError))
    {
        std::fprintf(stderr, "lxview: %s: --analyze: %s (see lxview --help)\n", aName.c_str(),
                     TerminalText(lError).c_str());
        return kExitUsage;
    }
    LxString lPayloadForm;
    // A camera that has no such parameter, or does not let it be read, counts as not sending H264.
    const bool lH264 = lCamera->GetDevice().GetParameters()->GetEnumValue("PayloadForm", lPayloadForm).IsOK() &&
                       lPayloadForm == "H264";
    auto lUnit = std::make_unique<Unit>(lOptions, aName, std::move(lCamera), lH264);
    Unit& lRun = *lUnit;
    // AddCamera fills in mIndex, so GetPipeline below may be asked only after it has succeeded.
    // From here on the group holds the unit's device, stream and display thread by address.
    LxResult lResult = mGroup.AddCamera(LxString(aName), &lRun.mCamera->GetDevice(), &lRun.mCamera->GetStream(),
                                        &lRun.mDisplay, &lRun.mIndex);
    // The buffer count given by the user applies to every camera; without one, each camera gets
    // the default for its own device, so the counts within a group can differ.
    const uint32_t lBufferCount = mOptions.mBufferCount.value_or(DefaultBufferCount(lRun.mCamera->GetDevice()));
    if (lResult.IsOK())
    {
        lResult = mGroup.GetPipeline(lRun.mIndex)->SetBufferCount(lBufferCount);
    }
    if (!lResult.IsOK())
    {
        std::fprintf(stderr, "lxview: %s: cannot take the camera into the group (%s)\n", aName.c_str(),
                     ResultText(lResult).c_str());
        return kExitFailure;
    }
    // Settings are applied under the camera's name, which is how one settings file can tell the
    // cameras of a group apart.
    mSettings.ApplyTo(lRun.mDisplay, lRun.mRangeFilter, lRun.mAnalysis, aName);
    if (!SetUpProcessing(lOptions, lRun.mDisplay, lRun.mRangeFilter, lRun.mAnalysis, lRun.mWorker, lRun.mUseWorker))
    {
        return kExitFailure;
    }

    std::printf("lxview: %s: %s; %u buffers\n", aName.c_str(), lRun.mCamera->Describe().c_str(), lBufferCount);
    std::printf("lxview: %s: display %s\n", aName.c_str(), DisplayDescription(lRun.mDisplay).c_str());
    if (lOptions.mRecordPath)
    {
        std::printf("lxview: %s: recording the %s frames to %s\n", aName.c_str(),
                    mOptions.mRecordAll ? "received" : "shown", lOptions.mRecordPath->c_str());
    }
    // Written once for each camera; "groupcamera" is what lets a reader of the JSON lines tell
    // which camera an object belongs to.
    nlohmann::ordered_json lStart = StartObject(StartFiguresOf(*lRun.mCamera, lBufferCount));
    lStart["groupcamera"] = aName;
    mUnits.push_back(std::move(lUnit));
    return WriteJson(lStart) ? kExitOK : kExitFailure;
}

// Opens the cameras in the order of their --device options and stops at the first that fails. What
// applies to the group as a whole is set afterwards, while it is not yet running.
int GroupViewer::Open()
{
    for (const std::string& lDevice : mOptions.mDevices)
    {
        if (const int lStatus = OpenUnit(lDevice, GroupCameraName(lDevice)); lStatus != kExitOK)
        {
            return lStatus;
        }
    }
    // Each camera says why it sends nothing, as a single camera's run does.
    (void)mGroup.SetFrameTimeout(
        static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(kNoFrameTimeout).count()));
    if (mOptions.mReconnect)
    {
        for (const std::unique_ptr<Unit>& lUnit : mUnits)
        {
            // Fails only while the group runs.
            (void)mGroup.SetReconnectID(lUnit->mIndex, LxString(lUnit->mCamera->GetConnectionID()));
        }
    }
    mEvents = std::make_unique<Events>(mUnits);
    (void)mGroup.RegisterEventSink(mEvents.get()); // a new sink, not null: it cannot fail
    if (mOptions.mTrigger)
    {
        const double lRate = mOptions.mTriggerRate.value_or(kDefaultTriggerRate);
        // Both fail only while the group runs, which it does not yet.
        (void)mGroup.SetTrigger(LxCameraGroupTriggerSoftware);
        (void)mGroup.SetMatchWindow(kTriggeredMatchWindowUs);
        std::printf("lxview: group of %zu cameras, software trigger at %.2f Hz, sets within %.1f ms\n", mUnits.size(),
                    lRate, kTriggeredMatchWindowUs / 1000.0);
    }
    else
    {
        std::printf("lxview: group of %zu cameras, free-running, sets of the frames within %.1f ms\n", mUnits.size(),
                    mGroup.GetMatchWindow() / 1000.0);
    }
    std::fflush(stdout);
    return kExitOK;
}

// Starts the workers before the group, so that they are ready when the first frames come in. If
// the group does not start, the workers are finished again here, because Run then returns without
// calling Stop.
bool GroupViewer::Start()
{
    for (const std::unique_ptr<Unit>& lUnit : mUnits)
    {
        if (lUnit->mUseWorker)
        {
            lUnit->mWorker.Start();
        }
    }
    // Taken before the group starts, so elapsed times include the time the cameras need to start.
    // mLastStatus begins at the same point, which lets Summary measure a run that ended before its
    // first status block.
    mStart = Clock::now();
    mLastStatus = mStart;
    const LxResult lResult = mGroup.Start();
    if (!lResult.IsOK())
    {
        std::fprintf(stderr, "lxview: cannot start the cameras (%s)\n", ResultText(lResult).c_str());
        for (const std::unique_ptr<Unit>& lUnit : mUnits)
        {
            lUnit->mWorker.Finish();
        }
        return false;
    }
    return true;
}

// The main loop: each pass may send a trigger, then reports news of the cameras, tests the stop
// conditions and writes the status block when due. It ends after the pass in which mReason was
// set, so that pass can still write a block.
void GroupViewer::Poll()
{
    const Clock::duration lPeriod = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(mOptions.mStatusPeriodSeconds));
    Clock::time_point lNextStatus = mStart + lPeriod;
    const Clock::duration lTriggerPeriod = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / mOptions.mTriggerRate.value_or(kDefaultTriggerRate)));
    // A camera may not take a trigger at the very moment its acquisition
    // starts (some look for the start only now and then): the cameras have
    // a moment to settle first.
    Clock::time_point lNextTrigger = mStart + std::max<Clock::duration>(lTriggerPeriod, kTriggerSettle);
    bool lTriggerFailureTold = false;
    while (mReason.empty())
    {
        // Sleeps for 20 ms or until the next trigger, whichever comes first, so the trigger rate
        // is not rounded to the poll period. With a trigger due in 7 ms the pass sleeps for 7 ms.
        Clock::time_point lWake = Clock::now() + kPollPeriod;
        if (mOptions.mTrigger)
        {
            lWake = std::min(lWake, lNextTrigger);
        }
        std::this_thread::sleep_until(lWake);
        Clock::time_point lNow = Clock::now();
        // The first trigger goes out after 500 ms at the default 10 Hz, but after 1 s at 1 Hz,
        // where the period is longer than the settling time. Each later one is a period after the
        // last wake: due at 500 ms and woken at 503 ms, the next is due at 603 ms.
        if (mOptions.mTrigger && lNow >= lNextTrigger)
        {
            const LxResult lResult = mGroup.Trigger();
            if (!lResult.IsOK() && !lTriggerFailureTold)
            {
                // A camera that refuses is about to be found gone; said once.
                std::fprintf(stderr, "lxview: a trigger failed (%s)\n", ResultText(lResult).c_str());
                lTriggerFailureTold = true;
            }
            // Never two triggers closer than a period: a trigger sent late
            // (a busy machine) is not made up for, since a camera that takes
            // triggers only as fast as its frame rate would merge the two.
            lNextTrigger = std::max(lNextTrigger + lTriggerPeriod, lNow + lTriggerPeriod);
        }
        // Read again because sending the trigger takes time, and the duration and status tests
        // should not use the older value.
        lNow = Clock::now();
        const double lElapsed = Seconds(lNow - mStart);

        // Gathered afresh in each pass. lLive counts the cameras still streaming or being waited
        // for.
        size_t lLive = 0;
        bool lNoFrames = false;
        bool lAllHaveFrames = true;
        bool lOutputFailed = false;
        for (const std::unique_ptr<Unit>& lUnit : mUnits)
        {
            for (const std::string& lLog : lUnit->mDisplay.TakeLogs())
            {
                std::printf("[%7.2f s] %s: Log: %s\n", lElapsed, lUnit->mName.c_str(), OneLine(lLog).c_str());
            }
            // Must come before the test below, which reads the mToldEnd that this call sets.
            TellCamera(*lUnit, lElapsed);
            if (mGroup.HasCameraEnded(lUnit->mIndex))
            {
                // A camera that is waited for keeps the run going.
                lLive += mGroup.IsCameraReopening(lUnit->mIndex) ? 1 : 0;
                lNoFrames = lNoFrames || lUnit->mToldEnd == LxCameraGroupEndNoFrames;
                continue;
            }
            ++lLive;
            // Without --frames the middle term makes this false, and it also keeps the empty
            // optional from being read.
            lAllHaveFrames = lAllHaveFrames && mOptions.mMaxFrames &&
                             lUnit->mDisplay.GetCounters().mReceived >= *mOptions.mMaxFrames;
            lOutputFailed = lOutputFailed || (lUnit->mUseWorker && lUnit->mWorker.GetStatus().mStopRequested);
        }

        // The first condition that holds names the reason, so an interrupt wins over everything
        // else, and a failed output file over a duration reached in the same pass. An interrupt,
        // the duration and the frame count leave mStatus as it is.
        if (mInterrupted.load())
        {
            mReason = "interrupted";
            mStopCode = StopCode::Interrupted;
        }
        else if (lLive == 0)
        {
            // With two cameras and one ended for good, lLive is still 1 and the run goes on; it
            // ends here only when it reaches 0. One camera that ended for want of frames is enough
            // to make the stop code NoFrames rather than CameraLost.
            mReason = "no camera is left streaming";
            mStopCode = lNoFrames ? StopCode::NoFrames : StopCode::CameraLost;
            mStatus = kExitFailure;
        }
        else if (lOutputFailed)
        {
            mReason = "an output file could not be written";
            mStopCode = StopCode::OutputFailed;
            mStatus = kExitFailure;
        }
        else if (mOptions.mDurationSeconds && lElapsed >= *mOptions.mDurationSeconds)
        {
            mReason = "duration reached";
            mStopCode = StopCode::Duration;
            // Done here, while the group still runs, so the diagnosis sees the camera as it
            // streams. The reason stays "duration reached", but the exit status becomes a failure.
            for (const std::unique_ptr<Unit>& lUnit : mUnits)
            {
                if (!mGroup.HasCameraEnded(lUnit->mIndex) && lUnit->mDisplay.GetCounters().mReceived == 0)
                {
                    // Shorter than the frame timeout, and not one frame: a
                    // failure all the same.
                    LxString lWhy;
                    (void)mGroup.DiagnoseNoFrames(lUnit->mIndex, &lWhy);
                    lUnit->mNoFrameReason = lWhy.GetString();
                    std::fprintf(stderr, "lxview: %s: no frame received: %s\n", lUnit->mName.c_str(),
                                 lWhy.GetString().c_str());
                    mStatus = kExitFailure;
                }
            }
        }
        else if (mOptions.mMaxFrames && lAllHaveFrames)
        {
            mReason = std::to_string(*mOptions.mMaxFrames) + " frames received from every camera";
            mStopCode = StopCode::Frames;
        }

        // Status times stay on a fixed grid from mStart: with a period of 1 s, a block written at
        // 1.02 s is still followed by one due at 2 s. This differs from the triggers, which shift
        // with a late one.
        if (lNow >= lNextStatus)
        {
            lNextStatus += lPeriod;
            mLastStatus = lNow;
            // A failed write ends the run only if nothing else has; a reason found above is kept.
            if (!Report(lElapsed, false) && mReason.empty())
            {
                mReason = "the statistics could not be written";
                mStopCode = StopCode::OutputFailed;
                mStatus = kExitFailure;
            }
        }
        std::fflush(stdout);
    }
}

// Prints each change once by comparing the group's state with what the unit has been told. Called
// in each pass of Poll, so news appears within about a poll period.
void GroupViewer::TellCamera(Unit& aUnit, double aElapsed)
{
    const char* lName = aUnit.mName.c_str();
    const uint32_t lReconnects = mGroup.GetCameraReconnects(aUnit.mIndex);
    // Comes before the end is looked at: clearing mToldEnd lets a second loss be announced, even
    // in the same call if the camera has already gone again. Two returns between polls give one
    // line, with the later gap.
    if (lReconnects != aUnit.mToldReconnects)
    {
        aUnit.mToldReconnects = lReconnects;
        aUnit.mToldEnd = LxCameraGroupEndNone;
        // Microseconds to seconds: 2500000 prints as 2.5 s.
        const double lGap = aUnit.mGapUs.load() / 1e6;
        std::printf("[%7.2f s] %s: Camera: back after %.1f s without frames; streaming again\n", aElapsed, lName,
                    lGap);
        std::fprintf(stderr, "lxview: %s is back after %.1f s without frames\n", lName, lGap);
    }
    LxString lReason;
    const LxCameraGroupEnd lEnd = mGroup.GetCameraEnd(aUnit.mIndex, &lReason);
    // Nothing to say while the camera streams, or when its present end has already been told.
    if (lEnd == LxCameraGroupEndNone || aUnit.mToldEnd != LxCameraGroupEndNone)
    {
        return;
    }
    aUnit.mToldEnd = lEnd;
    const bool lReopening = mGroup.IsCameraReopening(aUnit.mIndex);
    if (lEnd == LxCameraGroupEndLost)
    {
        std::fprintf(stderr,
                     lReopening ? "lxview: %s is lost; opening it again once it answers (--reconnect)\n"
                                : "lxview: %s stopped answering; its stream ended, the others go on\n",
                     lName);
    }
    else
    {
        std::fprintf(stderr, "lxview: %s: %s; %s\n", lName, lReason.GetString().c_str(),
                     lReopening ? "opening it again (--reconnect)" : "its stream ended, the others go on");
    }
}

// A camera's own end goes before the run's: one lost halfway through a timed run reports
// CameraLost, while the others report the duration. aCode is always set. An end that is neither a
// loss nor missing frames gives its own text with the run's code.
std::string GroupViewer::StopReason(Unit& aUnit, StopCode& aCode) const
{
    LxString lReason;
    const LxCameraGroupEnd lEnd = mGroup.GetCameraEnd(aUnit.mIndex, &lReason);
    aCode = lEnd == LxCameraGroupEndLost ? StopCode::CameraLost
            : lEnd == LxCameraGroupEndNoFrames ? StopCode::NoFrames
                                               : mStopCode;
    if (lEnd != LxCameraGroupEndNone)
    {
        return lReason.GetString();
    }
    if (!aUnit.mNoFrameReason.empty())
    {
        // Gives, for instance, "duration reached without a frame (...)", with the diagnosis made
        // in Poll in the brackets.
        return mReason + " without a frame (" + aUnit.mNoFrameReason + ")";
    }
    return mReason;
}

// Order matters: wait for the last sets, note the time and the display rates, stop the group, then
// finish the workers. Summary relies on all of this being done.
void GroupViewer::Stop()
{
    if (mOptions.mTrigger)
    {
        // No more triggers: the sets of those sent have their window to fill.
        const Clock::time_point lDeadline = Clock::now() + std::chrono::microseconds(mGroup.GetMatchWindow());
        for (;;)
        {
            const LxCameraGroupStatistics lSets = mGroup.GetStatistics();
            // Each trigger ends up as a complete or an incomplete set, so the wait is over once
            // these add up to the triggers sent. The deadline of one match window, 500 ms here,
            // bounds the wait if they do not.
            if (lSets.mCompleteSets + lSets.mIncompleteSets >= lSets.mTriggers || Clock::now() >= lDeadline)
            {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // After the wait for the sets, so the run time used for the summary's rates includes it.
    mEnd = Clock::now();
    for (const std::unique_ptr<Unit>& lUnit : mUnits)
    {
        // Read before the group stops, while the display still has a current rate to give.
        lUnit->mFinalFPS = lUnit->mDisplay.GetFPS();
    }
    const LxResult lResult = mGroup.Stop();
    if (!lResult.IsOK())
    {
        std::fprintf(stderr, "lxview: cannot stop acquisition (%s)\n", ResultText(lResult).c_str());
        mStatus = kExitFailure;
    }
    for (const std::unique_ptr<Unit>& lUnit : mUnits)
    {
        // Follows the group's stop, so that no new frames are handed to a worker that is
        // finishing. Summary reads the worker's counts and the size of the recording afterwards.
        lUnit->mWorker.Finish();
    }
}

// Collects one camera's figures for both the status and the summary objects. The rate is passed in
// because after the stop it has to be the saved one.
StatusFigures GroupViewer::Figures(Unit& aUnit, double aElapsed, unsigned int aFPS) const
{
    StatusFigures lFigures;
    lFigures.mTime = aElapsed;
    // The stream of a camera that was lost or is being opened again may be closed; mStream then
    // keeps its default.
    if (aUnit.mCamera->GetStream().IsOpen())
    {
        lFigures.mStream = aUnit.mCamera->GetStream().GetParameters();
    }
    lFigures.mBufferReallocations = mGroup.GetPipeline(aUnit.mIndex)->GetBufferReallocations();
    lFigures.mDisplayFPS = aFPS;
    lFigures.mTargetFPS = aUnit.mDisplay.GetTargetFPS();
    lFigures.mCounters = aUnit.mDisplay.GetCounters();
    if (aUnit.mUseWorker)
    {
        lFigures.mWork = aUnit.mWorker.GetStatus();
        lFigures.mRecording = aUnit.mOptions.mRecordPath.has_value();
        lFigures.mSnapshots = aUnit.mOptions.mSnapshotPattern.has_value();
        lFigures.mDecoding = aUnit.mH264;
    }
    return lFigures;
}

// One line for the sets, used in each status block and again in the summary. snprintf cuts a text
// longer than the buffer and still terminates it. Triggers are named only when the group is
// triggered.
std::string GroupViewer::SetsLine() const
{
    const LxCameraGroupStatistics lSets = mGroup.GetStatistics();
    char lLine[256];
    std::snprintf(lLine, sizeof(lLine),
                  "Sets: %" PRIu64 " complete, %" PRIu64 " incomplete, %" PRIu64
                  " frames unmatched; spread last %.3f ms, mean %.3f ms, max %.3f ms",
                  lSets.mCompleteSets, lSets.mIncompleteSets, lSets.mUnmatchedFrames, lSets.mLastSpreadUs / 1000.0,
                  lSets.mMeanSpreadUs / 1000.0, lSets.mMaxSpreadUs / 1000.0);
    std::string lText = lLine;
    if (mOptions.mTrigger)
    {
        lText += "; " + std::to_string(lSets.mTriggers) + " triggers";
    }
    return lText;
}

// Returns true when there is no JSON output. After a failed write mStats is empty, so later calls
// return true as well: the failure is returned once, and the caller has to remember it.
bool GroupViewer::WriteJson(const nlohmann::ordered_json& aObject)
{
    std::string lError;
    if (mStats && !mStats->Write(aObject, lError))
    {
        // Said once: no further line is tried.
        std::fprintf(stderr, "lxview: %s\n", TerminalText(lError).c_str());
        mStats.reset();
        return false;
    }
    return true;
}

// Prints every camera's lines and then the line for the sets, even when the JSON fails on the way.
// aFinal selects the display rate saved before the stop.
bool GroupViewer::Report(double aElapsed, bool aFinal)
{
    bool lWritten = true;
    for (const std::unique_ptr<Unit>& lUnit : mUnits)
    {
        const unsigned int lFPS = aFinal ? lUnit->mFinalFPS : lUnit->mDisplay.GetFPS();
        const StatusFigures lFigures = Figures(*lUnit, aElapsed, lFPS);
        for (const std::string& lLine : StatusLines(lFPS, lUnit->mInfo, lUnit->mDisplay,
                                                    *mGroup.GetPipeline(lUnit->mIndex), lFigures.mCounters))
        {
            std::printf("[%7.2f s] %s: %s\n", aElapsed, lUnit->mName.c_str(), lLine.c_str());
        }
        nlohmann::ordered_json lObject = StatusObject(lFigures);
        lObject["groupcamera"] = lUnit->mName;
        // Once a write has failed, the && skips the other cameras' writes and keeps lWritten
        // false.
        lWritten = lWritten && WriteJson(lObject);
    }
    std::printf("[%7.2f s] %s\n", aElapsed, SetsLine().c_str());
    // The write stands before lWritten so that it is always called. After an earlier failure it
    // returns true, having no output left, and lWritten then carries the failure to the caller.
    return WriteJson(SetsObject("sets", aElapsed, mGroup.GetStatistics())) && lWritten;
}

// Runs after Stop, when counters and buffer counts no longer change. lStatus starts from what Poll
// and Stop found and can only turn into a failure from there, so one bad camera is enough to fail
// the run.
int GroupViewer::Summary()
{
    const double lRunSeconds = Seconds(mEnd - mStart);
    // Adds a last status block only if more than half a period has passed since the previous one.
    // With a period of 1 s, a run ending at 10.3 s adds none and one ending at 10.7 s does.
    if (mEnd - mLastStatus > std::chrono::duration<double>(mOptions.mStatusPeriodSeconds / 2))
    {
        if (!Report(lRunSeconds, true))
        {
            mStatus = kExitFailure;
        }
    }
    int lStatus = mStatus;
    std::vector<std::string> lEnded;
    for (const std::unique_ptr<Unit>& lUnit : mUnits)
    {
        const char* lName = lUnit->mName.c_str();
        const ViewerDisplayThread::Counters lCounters = lUnit->mDisplay.GetCounters();
        const LxPipelineBufferCounts lBuffers = mGroup.GetPipeline(lUnit->mIndex)->GetBufferCounts();
        // After the stop the buffers should be back with the pipeline. With 3 still in the
        // application and 1 in the stream the line says "4 buffers not back", and the run counts
        // as failed.
        const bool lAllBack = lBuffers.mInApplication == 0 && lBuffers.mInStream == 0;
        const bool lCameraEnded = mGroup.HasCameraEnded(lUnit->mIndex);
        const bool lCameraGone = mGroup.GetCameraEnd(lUnit->mIndex) == LxCameraGroupEndLost;
        // A camera that has ended is not asked, since it may no longer answer; the empty text then
        // leaves the decision to the state manager.
        const std::string lLocked = lCameraEnded ? std::string() : lUnit->mCamera->GetLockedText();
        const bool lUnlocked = mGroup.GetStateManager(lUnit->mIndex)->GetState() == LxAcquisitionStateUnlocked &&
                               (lLocked.empty() || lLocked == "0");
        std::printf("Summary %s: %" PRIu64 " frames received, %" PRIu64 " shown, %" PRIu64 " failed, %" PRIu64
                    " missing; display rate %.1f FPS over %.2f s\n",
                    lName, lCounters.mReceived, lCounters.mShown, lCounters.mFailed, lCounters.mMissing,
                    lRunSeconds > 0.0 ? static_cast<double>(lCounters.mShown) / lRunSeconds : 0.0, lRunSeconds);
        const std::string lBufferText =
            lAllBack ? "all " + std::to_string(lBuffers.Total()) + " buffers back in the pipeline"
                     : std::to_string(lBuffers.mInApplication + lBuffers.mInStream) + " buffers not back";
        // Replaced by StopReason, which gives a camera that ended by itself its own code.
        StopCode lCode = mStopCode;
        const std::string lReason = StopReason(*lUnit, lCode);
        const uint32_t lReconnects = mGroup.GetCameraReconnects(lUnit->mIndex);
        const std::string lBack = lReconnects == 0 ? std::string()
                                  : "; back " + std::to_string(lReconnects) +
                                        (lReconnects == 1 ? " time" : " times") + " after a loss";
        std::printf("Stopped %s: %s%s; %s; device %s\n", lName, lReason.c_str(), lBack.c_str(), lBufferText.c_str(),
                    lCameraGone ? "gone" : lUnlocked ? "unlocked" : "still locked");
        nlohmann::ordered_json lObject = SummaryObject(Figures(*lUnit, lRunSeconds, lUnit->mFinalFPS), lCode,
                                                       lReason, lAllBack, lUnlocked);
        lObject["groupcamera"] = lUnit->mName;
        lObject["reconnects"] = lReconnects;
        if (!WriteJson(lObject))
        {
            lStatus = kExitFailure;
        }
        // An ended camera fails the run by itself, so its buffers and lock are not judged. A
        // camera still being waited for at the stop counts as ended too.
        if (lCameraEnded)
        {
            lEnded.push_back(lUnit->mName);
            lStatus = kExitFailure;
        }
        else if (!lAllBack || !lUnlocked || !lUnit->mNoFrameReason.empty())
        {
            lStatus = kExitFailure;
        }
        if (lUnit->mUseWorker)
        {
            const FrameWorker::Status lWork = lUnit->mWorker.GetStatus();
            // The options say that a recording was asked for, the count that something was
            // written; a recording without frames gets no line.
            if (lUnit->mOptions.mRecordPath && lWork.mRecorded > 0)
            {
                std::error_code lSizeError;
                // The overload with an error code does not throw. On failure it returns the
                // largest uintmax_t, so the line prints 0 instead.
                const uintmax_t lSize = std::filesystem::file_size(*lUnit->mOptions.mRecordPath, lSizeError);
                std::printf("Recorded %s: %" PRIu64 " frames to %s, %ju bytes\n", lName, lWork.mRecorded,
                            lUnit->mOptions.mRecordPath->c_str(), lSizeError ? uintmax_t(0) : lSize);
            }
            if (lUnit->mOptions.mSnapshotPattern)
            {
                std::printf("Snapshots %s: %" PRIu64 " written to %s\n", lName, lWork.mSnapshots,
                            TerminalText(*lUnit->mOptions.mSnapshotPattern).c_str());
            }
            if (!lWork.mError.empty())
            {
                std::fprintf(stderr, "lxview: %s: %s\n", lName, lWork.mError.c_str());
                lStatus = kExitFailure;
            }
        }
    }
    std::printf("%s\n", SetsLine().c_str());
    std::string lEndedText;
    for (const std::string& lName : lEnded)
    {
        lEndedText += (lEndedText.empty() ? "" : ", ") + lName;
    }
    // The joined text is a temporary that lives until printf has returned, so its c_str() may be
    // used within this call but not kept for later.
    std::printf("Group: %s; %s\n", mReason.c_str(),
                lEnded.empty() ? "every camera streamed to the end" : ("ended early: " + lEndedText).c_str());
    // The closing JSON object, for the group as a whole: its stop code and reason are the run's
    // own, and "ended" is an empty list when every camera streamed to the end.
    nlohmann::ordered_json lObject = SetsObject("setsummary", lRunSeconds, mGroup.GetStatistics());
    lObject["stopcode"] = StopCodeName(mStopCode);
    lObject["stopped"] = mReason;
    lObject["ended"] = lEnded;
    if (!WriteJson(lObject))
    {
        lStatus = kExitFailure;
    }
    std::fflush(stdout);

    // Comes after the results are out, so a failure to save costs none of them.
    if (mOptions.mSaveSettings)
    {
        std::vector<Settings::CameraSettings> lCameras;
        for (const std::unique_ptr<Unit>& lUnit : mUnits)
        {
            lCameras.push_back({lUnit->mName, &lUnit->mDisplay});
        }
        std::string lError;
        // The display settings are passed for each camera by name, but the range filter and the
        // analysis come from the first camera only. front() needs at least one unit, which is
        // there because Open has added one for each device.
        Unit& lFirst = *mUnits.front();
        if (Settings::Save(*mOptions.mSaveSettings, mOptions, lFirst.mDisplay, lFirst.mRangeFilter,
                           lFirst.mAnalysis, lError, lCameras))
        {
            std::printf("Settings saved to %s\n", mOptions.mSaveSettings->c_str());
        }
        else
        {
            std::fprintf(stderr, "lxview: %s\n", TerminalText(lError).c_str());
            lStatus = kExitFailure;
        }
    }
    return lStatus;
}

// The first three steps can end the run early with their own status. From Poll on nothing returns
// early, so once the cameras have started they are stopped and summed up whatever ended the run.
int GroupViewer::Run()
{
    if (const int lStatus = CheckOptions(); lStatus != kExitOK)
    {
        return lStatus;
    }
    if (const int lStatus = Open(); lStatus != kExitOK)
    {
        return lStatus;
    }
    if (!Start())
    {
        return kExitFailure;
    }
    Poll();
    Stop();
    return Summary();
}

} // namespace LxView
