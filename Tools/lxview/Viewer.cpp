/*
 * Runs one live view of a camera from the command line to the exit code. Run checks the output
 * paths, opens the camera into a Session, starts the threads, polls until a stop reason is set,
 * stops in a fixed order and prints the summary. Frames pass from the stream through the pipeline
 * to the display thread, and on to the worker, the window and the web server where these are in
 * use. The main thread never handles a frame itself: it reads counters, prints status and decides
 * when to end. A non-empty mReason in the Session is what ends the main loop.
 */
#include "Viewer.h"

#include "ViewerParts.h"

#include "Camera.h"
#include "FrameWorker.h"
#include "HistogramPlot.h"
#include "Mp4Frames.h"
#include "OutputPath.h"
#include "ResultText.h"
#include "ScopeExit.h"
#include "Snapshots.h"
#include "TerminalText.h"
#include "ViewerDisplayThread.h"
#include "Window/LiveWindow.h"
#include "Serve/FrameBroadcast.h"
#include "Serve/RawFrameTap.h"

#include <LxAppUtils/LxAcquisitionStateManager.h>
#include <LxAppUtils/LxCameraRecovery.h>
#include <LxAppUtils/LxImageAnalysisMono.h>
#include <LxAppUtils/LxRangeFilter.h>
#include <LxAppUtils/LxStreamInfo.h>
#include <LxSdk/LxGenParameterArray.h>
#include <LxSdk/LxImageFile.h>
#include <LxSdk/LxPipeline.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <unistd.h>

namespace LxView
{

namespace
{

using Clock = std::chrono::steady_clock;

// How often the main loop looks at the stop conditions.
constexpr std::chrono::milliseconds kPollPeriod(20);
// How often the window's status lines are read anew.
constexpr std::chrono::milliseconds kWindowTextPeriod(250);
// The window's size when the camera does not say its image size.
constexpr int64_t kDefaultWindowWidth = 640;
constexpr int64_t kDefaultWindowHeight = 480;
// How long a finished counted acquisition may take to reach the display
// thread through the pipeline.
constexpr std::chrono::seconds kDrainTimeout(3);
// How often --reconnect tries to open a lost camera.
constexpr std::chrono::milliseconds kReconnectPeriod(500);

// A state outside the two named ones reads as "unknown", so the text can go straight to printf
// without a null check.
const char* StateName(LxAcquisitionState aState)
{
    switch (aState)
    {
    case LxAcquisitionStateLocked:
        return "locked";
    case LxAcquisitionStateUnlocked:
        return "unlocked";
    default:
        return "unknown";
    }
}

// Remembers the state changes the manager reports. Told on the caller's or
// the stream's thread; only stores.
class StateWatcher : public LxAcquisitionStateEventSink
{
public:
    void OnAcquisitionStateChanged(LxDevice*, LxStream*, unsigned int, LxAcquisitionState aState) override
    {
        // The state is stored before the count goes up. Poll compares the count first and reads
        // the state after it, so a reader that sees a new count gets the state that belongs to it
        // or a later one.
        mState.store(aState);
        ++mChanges;
    }
    LxAcquisitionState GetState() const { return mState.load(); }
    uint64_t GetChanges() const { return mChanges.load(); }

private:
    std::atomic<LxAcquisitionState> mState{LxAcquisitionStateUnknown};
    std::atomic<uint64_t> mChanges{0};
};

} // namespace

// Overlay and log texts end their lines with "\r\n"; a status line shows
// them on one line.
std::string OneLine(const std::string& aText)
{
    // The "\r\n" between two lines becomes " | " and one at the very end is dropped: "A\r\nB\r\n"
    // gives "A | B". A lone "\r" or "\n" is copied as it is, which is why the status printing
    // passes the result through TerminalText as well.
    std::string lLine;
    for (size_t lIndex = 0; lIndex < aText.size(); ++lIndex)
    {
        if (aText.compare(lIndex, 2, "\r\n") == 0)
        {
            if (lIndex + 2 < aText.size())
            {
                lLine += " | ";
            }
            // Steps over the "\n" of the pair; the loop's own increment steps over the "\r".
            ++lIndex;
        }
        else
        {
            lLine += aText[lIndex];
        }
    }
    return lLine;
}

// The camera and its image as the run starts, for the statistics' first object.
StartFigures StartFiguresOf(Camera& aCamera, uint32_t aBufferCount)
{
    // A parameter the camera does not have leaves its figure at the default, so a sparse camera
    // still gets a start object. mCamera is a pointer to the camera's own information, not a copy:
    // the figures must be used while aCamera lives.
    StartFigures lFigures;
    lFigures.mCamera = &aCamera.GetInfo();
    lFigures.mStart = std::chrono::system_clock::now();
    lFigures.mBufferCount = aBufferCount;
    const LxGenParameterArray& lParameters = *aCamera.GetDevice().GetParameters();
    int64_t lInteger = 0;
    if (lParameters.GetIntegerValue("Width", lInteger).IsOK())
    {
        lFigures.mWidth = lInteger;
    }
    if (lParameters.GetIntegerValue("Height", lInteger).IsOK())
    {
        lFigures.mHeight = lInteger;
    }
    LxString lText;
    if (lParameters.GetEnumValue("PixelFormat", lText).IsOK())
    {
        lFigures.mPixelFormat = lText.GetString();
    }
    if (lParameters.GetEnumValue("AcquisitionMode", lText).IsOK())
    {
        lFigures.mAcquisitionMode = lText.GetString();
    }
    double lRate = 0.0;
    if (lParameters.GetFloatValue("AcquisitionFrameRate", lRate).IsOK())
    {
        lFigures.mFrameRate = lRate;
    }
    return lFigures;
}

// Sets just what the command line gave. Open has applied the settings file to the same display
// thread before this, so an option left out keeps the file's value and an option given overrides
// it.
void ApplyDisplayOptions(const Options& aOptions, ViewerDisplayThread& aDisplay)
{
    if (aOptions.mTargetFPS)
    {
        aDisplay.SetTargetFPS(*aOptions.mTargetFPS);
    }
    if (aOptions.mVSync)
    {
        aDisplay.SetVSyncEnabled(*aOptions.mVSync);
    }
    if (aOptions.mKeepPartial)
    {
        aDisplay.SetKeepPartialImagesEnabled(*aOptions.mKeepPartial);
    }
    if (aOptions.mBufferLogErrors)
    {
        aDisplay.SetBufferLogErrorEnabled(*aOptions.mBufferLogErrors);
    }
    if (aOptions.mBufferLogAll)
    {
        aDisplay.SetBufferLogAllEnabled(*aOptions.mBufferLogAll);
    }
    if (aOptions.mChunkLog)
    {
        aDisplay.SetChunkLogEnabled(*aOptions.mChunkLog);
    }
    if (aOptions.mChunkOverlay)
    {
        aDisplay.SetDisplayChunkDataEnabled(*aOptions.mChunkOverlay);
    }
    if (aOptions.mDeinterlacing)
    {
        aDisplay.SetDeinterlacing(*aOptions.mDeinterlacing);
    }
    if (aOptions.mTapGeometry)
    {
        aDisplay.SetTapGeometry(*aOptions.mTapGeometry);
    }
    // Not optional like the others: logs that nobody prints need not be kept, so this follows the
    // print option in every run.
    aDisplay.KeepLogs(aOptions.mPrintLog);
}

// As with the display options, an absent option leaves what the settings file set. The automatic
// mode just enables the filter here; the fixed mode sets its two thresholds too.
void ApplyAnalysisOptions(const Options& aOptions, LxRangeFilter& aRangeFilter, LxImageAnalysisMono& aAnalysis)
{
    if (aOptions.mRangeFilter)
    {
        aRangeFilter.SetEnabled(*aOptions.mRangeFilter != Options::RangeFilterMode::Off);
        if (*aOptions.mRangeFilter == Options::RangeFilterMode::Fixed)
        {
            // The setters keep dark below light, so open the range first.
            aRangeFilter.SetLight(255);
            // With a range of 0 to 50 in force and 100 to 200 wanted, setting dark to 100 first
            // would collide with light at 50. Opening light to 255 makes room for dark at 100, and
            // light then comes down to 200.
            aRangeFilter.SetDark(aOptions.mDark);
            aRangeFilter.SetLight(aOptions.mLight);
        }
    }
    if (aOptions.mAnalyze)
    {
        const std::array<int, 4>& lRegion = *aOptions.mAnalyze;
        aAnalysis.SetROI(lRegion[0], lRegion[1], lRegion[2], lRegion[3]);
    }
}

// The pipeline's buffers for the camera's payload and frame rate as
// configured (the resulting rate where the camera gives one).
uint32_t DefaultBufferCount(LxDevice& aDevice)
{
    LxGenParameterArray* lParameters = aDevice.GetParameters();
    double lRate = 0.0;
    // The resulting rate comes first because exposure or bandwidth can hold a camera below the
    // rate it was asked for. The configured rate is the fallback for cameras without that
    // parameter.
    if (!lParameters->GetFloatValue("ResultingFrameRate", lRate).IsOK())
    {
        (void)lParameters->GetFloatValue("AcquisitionFrameRate", lRate); // 0 (the least count) when absent
    }
    uint32_t lPayload = 0;
    (void)aDevice.GetPayloadSize(lPayload); // 0 (no memory bound) when unknown
    return LxPipeline::BufferCountFor(lRate, lPayload);
}

// A fixed region must lie inside the camera's image, as the analyser
// requires; a region that cannot fit is a bad value, found before the run.
bool CheckAnalysisRegion(LxDevice& aDevice, const Options& aOptions, std::string& aError)
{
    if (!aOptions.mAnalyze)
    {
        return true;
    }
    const auto [lX, lY, lWidth, lHeight] = *aOptions.mAnalyze;
    int64_t lImageWidth = 0;
    int64_t lImageHeight = 0;
    // Nothing to check for an empty size, which stands for the whole image (see RegionText), nor
    // for a camera that does not tell its image size. In that last case a region that does not fit
    // shows up during the run, as refused frames in PrintWorkStatus.
    if (lWidth <= 0 || lHeight <= 0 || !aDevice.GetParameters()->GetIntegerValue("Width", lImageWidth).IsOK() ||
        !aDevice.GetParameters()->GetIntegerValue("Height", lImageHeight).IsOK())
    {
        return true;
    }
    // The sum is made in 64 bits, so a large offset plus a large width cannot overflow an int. A
    // region may touch the edge: in a 640 wide image, 100 at 540 ends at 640 and fits, while 100
    // at 600 ends at 700 and is refused.
    if (int64_t{lX} + lWidth <= lImageWidth && int64_t{lY} + lHeight <= lImageHeight)
    {
        return true;
    }
    aError = "the region " + std::to_string(lWidth) + "x" + std::to_string(lHeight) + " at " + std::to_string(lX) +
             "," + std::to_string(lY) + " does not fit the " + std::to_string(lImageWidth) + "x" +
             std::to_string(lImageHeight) + " image";
    return false;
}

// Asks the analyser rather than the options, so the text also holds for a region that came from
// the settings file.
std::string RegionText(const LxImageAnalysisMono& aAnalysis)
{
    int lX = 0;
    int lY = 0;
    int lWidth = 0;
    int lHeight = 0;
    aAnalysis.GetROI(lX, lY, lWidth, lHeight);
    if (lWidth <= 0 || lHeight <= 0)
    {
        return "the whole image";
    }
    return std::to_string(lWidth) + "x" + std::to_string(lHeight) + " at " + std::to_string(lX) + "," +
           std::to_string(lY);
}

// Reads every value back from the display thread after the settings and options were applied, so
// the start line tells what is in force and not what was asked for. When both buffer logs are on,
// the wider one alone is named.
std::string DisplayDescription(ViewerDisplayThread& aDisplay)
{
    const LxTapGeometryEnum lGeometry = aDisplay.GetTapGeometry();
    std::string lText = "target " + std::to_string(aDisplay.GetTargetFPS()) + " FPS, deinterlacing " +
                        DeinterlacingName(aDisplay.GetDeinterlacing()) + ", taps " +
                        (lGeometry == LxTapGeometryUnknown ? std::string("none")
                                                            : LxTapFilter::GetGeometryName(lGeometry).GetString());
    if (aDisplay.GetVSyncEnabled())
    {
        lText += ", vsync";
    }
    if (aDisplay.GetKeepPartialImagesEnabled())
    {
        lText += ", keep partial";
    }
    if (aDisplay.GetBufferLogAllEnabled())
    {
        lText += ", buffer log all";
    }
    else if (aDisplay.GetBufferLogErrorEnabled())
    {
        lText += ", buffer log errors";
    }
    if (aDisplay.GetChunkLogEnabled())
    {
        lText += ", chunk log";
    }
    if (aDisplay.GetDisplayChunkDataEnabled())
    {
        lText += ", chunk overlay";
    }
    return lText;
}

// Frames a counted acquisition mode delivers; 0 for the other modes.
bool SetUpProcessing(const Options& aOptions, ViewerDisplayThread& aDisplay, LxRangeFilter& aRangeFilter,
                     LxImageAnalysisMono& aAnalysis, FrameWorker& aWorker, bool& aUseWorker)
{
    // Options go in before the worker is asked whether it is needed and able to run. The answer in
    // aUseWorker is kept in the Session: it decides whether Start starts the worker and whether
    // the reports and the summary show its figures.
    ApplyDisplayOptions(aOptions, aDisplay);
    ApplyAnalysisOptions(aOptions, aRangeFilter, aAnalysis);
    aUseWorker = aWorker.IsNeeded();
    if (aUseWorker)
    {
        std::string lError;
        if (!aWorker.CheckAvailable(lError))
        {
            std::fprintf(stderr, "lxview: %s\n", TerminalText(lError).c_str());
            return false;
        }
        aDisplay.SetWorker(&aWorker);
    }
    aDisplay.SetFrameLimit(aOptions.mMaxFrames.value_or(0));
    return true;
}

// Without a path aStats stays null and the run goes on. Every later write tests that pointer
// first, so a null mStats means "no statistics" throughout.
int OpenStatsJson(const Options& aOptions, std::unique_ptr<StatsJson>& aStats)
{
    if (!aOptions.mStatsJsonPath)
    {
        return kExitOK;
    }
    aStats = std::make_unique<StatsJson>();
    std::string lError;
    if (!aStats->Open(*aOptions.mStatsJsonPath, lError))
    {
        std::fprintf(stderr, "lxview: %s\n", TerminalText(lError).c_str());
        return kExitFailure;
    }
    return kExitOK;
}

// The number of frames after which the camera ends the acquisition by itself: 1 for the
// single-frame modes, the frame count for the multi-frame modes, 0 for anything else or for a
// value that cannot be read. Poll takes 0 as "no such end" and leaves its counted-mode branch
// alone.
int64_t ExpectedFrames(LxDevice& aDevice)
{
    LxString lMode;
    if (!aDevice.GetParameters()->GetEnumValue("AcquisitionMode", lMode).IsOK())
    {
        return 0;
    }
    if (lMode == "SingleFrame" || lMode == "SingleFrameReadout")
    {
        return 1;
    }
    int64_t lCount = 0;
    if ((lMode == "MultiFrame" || lMode == "MultiFrameReadout") &&
        aDevice.GetParameters()->GetIntegerValue("AcquisitionFrameCount", lCount).IsOK())
    {
        return lCount;
    }
    return 0;
}

namespace
{

// "1 frame", "2 frames".
std::string Frames(uint64_t aCount)
{
    return std::to_string(aCount) + (aCount == 1 ? " frame" : " frames");
}

// A rate over aFrames frames, "N/A" below two: one frame makes no rate.
std::string RateText(uint64_t aFrames, double aRate, const char* aFormat)
{
    // With one frame there is no interval to measure, so a number here would mean nothing. aFormat
    // must take exactly one double; a text beyond 31 characters is cut.
    if (aFrames < 2)
    {
        return "N/A";
    }
    char lText[32];
    std::snprintf(lText, sizeof(lText), aFormat, aRate);
    return lText;
}

// A buffer log text, one terminal line for each of its lines (a chunk's dump
// has one line per eight bytes), the first marked "Log:", the others indented
// below it.
void PrintLog(double aElapsed, const std::string& aLog)
{
    // Lines are split before they go through TerminalText, which would otherwise write the "\r\n"
    // between them as escapes. "A\r\nB" prints "Log: A" and then "B" indented by the same five
    // characters.
    const char* lLabel = "Log: ";
    size_t lStart = 0;
    while (lStart < aLog.size())
    {
        const size_t lEnd = aLog.find("\r\n", lStart);
        const std::string lLine = aLog.substr(lStart, lEnd == std::string::npos ? std::string::npos : lEnd - lStart);
        std::printf("[%7.2f s] %s%s\n", aElapsed, lLabel, TerminalText(lLine).c_str());
        lLabel = "     ";
        // After the last line the start is set to the text's end, which ends the loop. A closing
        // "\r\n" leads to the same place, so it adds no empty line, and an empty text prints
        // nothing.
        lStart = lEnd == std::string::npos ? aLog.size() : lEnd + 2;
    }
}

} // namespace

double Seconds(Clock::duration aDuration)
{
    return std::chrono::duration<double>(aDuration).count();
}

// The three stream-information lines and the display line.
std::vector<std::string> StatusLines(unsigned int aFPS, LxStreamInfo& aInfo, ViewerDisplayThread& aDisplay,
                                     LxPipeline& aPipeline, const ViewerDisplayThread::Counters& aCounters)
{
    // snprintf cuts a line that would not fit, so long counts cannot run over the buffer. The rate
    // goes by the frames shown, the "of" figure by the frames received. Callers pass the counters
    // in, so that one set of numbers serves everything they print.
    char lDisplay[160];
    std::snprintf(lDisplay, sizeof(lDisplay), "Display: %s (target %u), %" PRIu64 " of %s shown",
                  RateText(aCounters.mShown, aFPS, "%.0f FPS").c_str(), aDisplay.GetTargetFPS(), aCounters.mShown,
                  Frames(aCounters.mReceived).c_str());
    return {aInfo.GetStatistics(aFPS).GetString(),
            aInfo.GetWarnings(aPipeline.GetBufferReallocations() > 0).GetString(), aInfo.GetErrors().GetString(),
            lDisplay};
}

// Prints a line just for what is in use, from one copy of the worker's status, so the figures
// within a block belong together. Report calls it only in runs that use the worker.
void Viewer::PrintWorkStatus(double aElapsed, const FrameWorker& aWorker, LxRangeFilter& aRangeFilter,
                             LxImageAnalysisMono& aAnalysis, bool aH264) const
{
    const FrameWorker::Status lWork = aWorker.GetStatus();
    if (aH264)
    {
        std::printf("[%7.2f s] Decoded: %" PRIu64 " pictures\n", aElapsed, lWork.mDecoded);
    }
    if (aRangeFilter.IsEnabled())
    {
        std::printf("[%7.2f s] Range filter: dark %u, light %u\n", aElapsed, aRangeFilter.GetDark(),
                    aRangeFilter.GetLight());
    }
    // While every frame so far was refused there is no mean to print, and the line says why
    // instead. As soon as one frame has been measured, the figures take its place.
    if (aWorker.IsAnalyzing() && lWork.mAnalysed == 0 && lWork.mAnalysisRefused > 0)
    {
        std::printf("[%7.2f s] Analysis: nothing measured: %s does not fit the images (%" PRIu64 " refused)\n",
                    aElapsed, RegionText(aAnalysis).c_str(), lWork.mAnalysisRefused);
    }
    else if (aWorker.IsAnalyzing())
    {
        std::printf("[%7.2f s] Analysis: mean %.2f, standard deviation %.2f over %s\n", aElapsed, aAnalysis.GetAvg(),
                    aAnalysis.GetStdDev(), RegionText(aAnalysis).c_str());
    }
    if (mOptions.mRecordPath)
    {
        std::printf("[%7.2f s] Recording: %s, %" PRIu64 " bytes written\n", aElapsed, Frames(lWork.mRecorded).c_str(),
                    lWork.mRecordedBytes);
    }
    if (mOptions.mSnapshotPattern)
    {
        std::printf("[%7.2f s] Snapshots: %" PRIu64 " written%s%s\n", aElapsed, lWork.mSnapshots,
                    lWork.mSnapshots > 0 ? ", last " : "", TerminalText(lWork.mLastSnapshot).c_str());
    }
    // Silence here means that no frame was dropped; the line appears with the first one.
    if (lWork.mDropped > 0)
    {
        std::printf("[%7.2f s] Worker: %s dropped (the worker fell behind)\n", aElapsed,
                    Frames(lWork.mDropped).c_str());
    }
}

Viewer::Viewer(const Options& aOptions, Settings& aSettings, const std::atomic<bool>& aInterrupted)
    : mOptions(aOptions), mSettings(aSettings), mInterrupted(aInterrupted)
{
}


// Everything one run owns. Members are built in the order they are declared and destroyed in the
// reverse order, and that order carries the lifetimes: the camera comes first because the
// pipeline, the stream information and the manager hold pointers into it, and the range filter and
// the analysis come before the worker that is given them. Move a member only with this in mind.
struct Viewer::Session
{
    // The initialisers reach the device and the stream through mCamera, never through aCamera,
    // which is empty once it has been moved from.
    Session(std::unique_ptr<Camera> aCamera, const Options& aOptions, bool aH264)
        : mCamera(std::move(aCamera)), mPipeline(&mCamera->GetStream()), mH264(aH264),
          mWorker(aOptions, mRangeFilter, mAnalysis, aH264), mInfo(&mCamera->GetStream()),
          mManager(&mCamera->GetDevice(), &mCamera->GetStream(), 0)
    {
    }

    std::unique_ptr<Camera> mCamera;
    // Before everything that hands frames to it, so that it goes last.
    std::unique_ptr<LiveWindow> mWindow;
    // --serve: the web server goes before the broadcast and the tap it uses.
    std::unique_ptr<FrameBroadcast> mBroadcast;
    RawFrameTap mTap;
    std::unique_ptr<WebServer> mServer;
    // Starts at the clock's zero, so the first UpdateServer publishes a state at once instead of
    // after a period.
    Clock::time_point mNextServerState;
    LxPipeline mPipeline;
    ViewerDisplayThread mDisplay;
    LxRangeFilter mRangeFilter;
    LxImageAnalysisMono mAnalysis;
    const bool mH264;
    FrameWorker mWorker;
    // Set by SetUpProcessing. The worker object exists in every run; this tells whether it takes
    // part.
    bool mUseWorker = false;
    LxStreamInfo mInfo;
    StateWatcher mWatcher;
    LatencyMeter mLatency;
    LxAcquisitionStateManager mManager;
    int64_t mExpectedFrames = 0;

    // What the run has come to.
    int mStatus = kExitOK;
    // Also the main loop's condition. Whoever sets it sets mStopCode beside it, and mStatus when
    // the end is a failure.
    std::string mReason; // empty while the run goes on
    StopCode mStopCode = StopCode::Interrupted;
    Clock::time_point mStart;
    Clock::time_point mEnd;
    Clock::duration mStatusPeriod{};
    // Empty until the first status block, which is how Summary knows that a short run has shown
    // none.
    std::optional<Clock::time_point> mLastStatus;
    // The display thread forgets its rate when it stops.
    unsigned int mFinalFPS = 0;
    // When the window's status lines are read anew, and the key snapshots printed so far.
    Clock::time_point mNextWindowText;
    uint64_t mPrintedSnapshots = 0;

    // The display thread's counters, with the stream's own count of the
    // blocks that never arrived where the stream keeps one, so that the
    // summary and the warnings give one figure.
    ViewerDisplayThread::Counters GetCounters() const
    {
        ViewerDisplayThread::Counters lCounters = mDisplay.GetCounters();
        int64_t lMissing = 0;
        // A negative value is passed over and the display thread's own count stands: cast to an
        // unsigned type, -1 would read as a gigantic number of missing blocks.
        if (mCamera->GetStream().GetParameters()->GetIntegerValue("BlockIDsMissing", lMissing).IsOK() &&
            lMissing >= 0)
        {
            lCounters.mMissing = static_cast<uint64_t>(lMissing);
        }
        return lCounters;
    }
};

// The stream lines come first and the overlay after them on a line of its own, joined by OneLine.
// The overlay can hold text from the camera, hence TerminalText.
void Viewer::PrintStatus(double aElapsed, unsigned int aFPS, Session& aRun,
                         const ViewerDisplayThread::Counters& aCounters) const
{
    for (const std::string& lLine : StatusLines(aFPS, aRun.mInfo, aRun.mDisplay, aRun.mPipeline, aCounters))
    {
        std::printf("[%7.2f s] %s\n", aElapsed, lLine.c_str());
    }
    if (mOptions.mPrintOverlay)
    {
        std::printf("[%7.2f s] Overlay: %s\n", aElapsed, TerminalText(OneLine(aRun.mDisplay.GetOverlay())).c_str());
    }
}

int Viewer::Run()
{
    // The outputs are looked at before the camera is opened, so a mistyped folder ends the run
    // without touching the device.
    if (const int lStatus = CheckOutputs(); lStatus != kExitOK)
    {
        return lStatus;
    }
    std::unique_ptr<Session> lSession;
    if (const int lStatus = Open(lSession); lStatus != kExitOK)
    {
        return lStatus;
    }
    Session& lRun = *lSession;
    // Fails only for a null sink or one (un)registered already, which this one is not.
    (void)lRun.mManager.RegisterEventSink(&lRun.mWatcher);
    // Declared after lSession, so it runs before the Session is destroyed, on every way out of
    // Run. The manager would otherwise be left with a pointer to a watcher that is gone.
    const ScopeExit lUnregister([&lRun] { (void)lRun.mManager.UnregisterEventSink(&lRun.mWatcher); });
    LxStream& lStream = lRun.mCamera->GetStream();
    // Fails only for a null sink or one (un)registered already, which this one is not.
    (void)lStream.RegisterEventSink(&lRun.mLatency);
    const ScopeExit lUnregisterLatency([&lStream, &lRun]
                                       { (void)lStream.UnregisterEventSink(&lRun.mLatency); });
    // False means that the pipeline or the display thread is not running, Start having undone its
    // own steps, so Stop and Summary are skipped. A camera that refuses to start acquiring is not
    // such a case: Start then returns true with a reason set, Poll returns without a pass, and the
    // run is stopped and summed up as usual.
    if (!Start(lRun))
    {
        return kExitFailure;
    }
    Poll(lRun);
    Stop(lRun);
    return Summary(lRun);
}

int Viewer::CheckOutputs()
{
    std::string lError;
    SnapshotPattern lPattern;
    // The pattern's first name stands for the rest when its folder is checked.
    if (mOptions.mSnapshotPattern && SnapshotPattern::Parse(*mOptions.mSnapshotPattern, lPattern, lError) &&
        !CheckOutputFolder(lPattern.NameFor(1), "--snapshot", lError))
    {
        std::fprintf(stderr, "lxview: %s\n", TerminalText(lError).c_str());
        return kExitFailure;
    }
    // The checks stop at the first failure, so lError holds the message of that one path.
    if ((mOptions.mHistogramPath && !CheckOutputFolder(*mOptions.mHistogramPath, "--histogram", lError)) ||
        (mOptions.mRecordPath && !CheckOutputFolder(*mOptions.mRecordPath, "--record", lError)) ||
        (mOptions.mSaveSettings && !CheckOutputFolder(*mOptions.mSaveSettings, "--save-settings", lError)))
    {
        std::fprintf(stderr, "lxview: %s\n", TerminalText(lError).c_str());
        return kExitFailure;
    }
    // Comes last because it opens its output: a run refused for one of the other paths has not
    // touched the statistics file.
    return OpenStatsJson(mOptions, mStats);
}

// Gathers the figures shared by the status blocks, the web page and the summary. The latency is
// left for the caller to fill in: Report puts in the figures of the period, Summary those of the
// whole run.
StatusFigures Viewer::Figures(Session& aRun, double aElapsed, unsigned int aFPS,
                              const ViewerDisplayThread::Counters& aCounters) const
{
    StatusFigures lFigures;
    lFigures.mTime = aElapsed;
    // The stream's parameters are handed on just while the stream is open; otherwise mStream keeps
    // its default.
    if (aRun.mCamera->GetStream().IsOpen())
    {
        lFigures.mStream = aRun.mCamera->GetStream().GetParameters();
    }
    lFigures.mBufferReallocations = aRun.mPipeline.GetBufferReallocations();
    lFigures.mDisplayFPS = aFPS;
    lFigures.mTargetFPS = aRun.mDisplay.GetTargetFPS();
    lFigures.mCounters = aCounters;
    lFigures.mLatencyUnmatched = aRun.mLatency.GetUnmatched();
    if (mOptions.mAnalyze)
    {
        lFigures.mAnalysis = std::make_pair(aRun.mAnalysis.GetAvg(), aRun.mAnalysis.GetStdDev());
    }
    if (aRun.mRangeFilter.IsEnabled())
    {
        lFigures.mRangeFilter = std::make_pair(static_cast<unsigned int>(aRun.mRangeFilter.GetDark()),
                                               static_cast<unsigned int>(aRun.mRangeFilter.GetLight()));
    }
    // A run without the worker has no work figures at all, rather than zeros that would look like
    // measurements.
    if (aRun.mUseWorker)
    {
        lFigures.mWork = aRun.mWorker.GetStatus();
        lFigures.mRecording = mOptions.mRecordPath.has_value();
        lFigures.mSnapshots = mOptions.mSnapshotPattern.has_value();
        lFigures.mDecoding = aRun.mH264;
    }
    return lFigures;
}

void Viewer::PrintLatency(double aElapsed,
                          const std::array<LatencyMeter::Figures, LatencyMeter::kStageCount>& aFigures,
                          const char* aLabel) const
{
    for (size_t lIndex = 0; lIndex < LatencyMeter::kStageCount; ++lIndex)
    {
        const LatencyMeter::Figures& lFigures = aFigures[lIndex];
        // A stage that measured nothing in this period is left out, as its median and maximum
        // would be meaningless.
        if (lFigures.mCount == 0)
        {
            continue;
        }
        // A negative time means "no time stamp": Summary passes -1.0 for the figures over the
        // whole run, which belong to no single moment.
        const std::string lTime = aElapsed < 0.0 ? std::string() : [&] {
            char lStamp[32];
            std::snprintf(lStamp, sizeof(lStamp), "[%7.2f s] ", aElapsed);
            return std::string(lStamp);
        }();
        std::printf("%s%s to %s: median %.2f ms, 99%% %.2f ms, max %.2f ms over %s\n", lTime.c_str(),
                    aLabel, LatencyMeter::StageName(LatencyMeter::Stage(lIndex)), lFigures.mMedian,
                    lFigures.mPercentile99, lFigures.mMaximum, Frames(lFigures.mCount).c_str());
    }
}

// One status block, given to the terminal, the web server and the statistics from the same
// figures. Returns false only when the statistics could not be written for a reason other than a
// closed output. A closed output sets the stop reason itself and returns true.
bool Viewer::Report(Session& aRun, double aElapsed, unsigned int aFPS)
{
    // The latency first and the counters after it: a frame is counted as
    // shown before it is measured, so the block never measures more frames
    // than it says were shown.
    std::array<LatencyMeter::Figures, LatencyMeter::kStageCount> lLatency;
    for (size_t lIndex = 0; lIndex < LatencyMeter::kStageCount; ++lIndex)
    {
        lLatency[lIndex] = aRun.mLatency.TakePeriod(LatencyMeter::Stage(lIndex));
    }
    const ViewerDisplayThread::Counters lCounters = aRun.GetCounters();
    PrintStatus(aElapsed, aFPS, aRun, lCounters);
    StatusFigures lFigures = Figures(aRun, aElapsed, aFPS, lCounters);
    lFigures.mLatency = lLatency;
    PrintLatency(aElapsed, lFigures.mLatency, "Latency");
    if (aRun.mUseWorker)
    {
        PrintWorkStatus(aElapsed, aRun.mWorker, aRun.mRangeFilter, aRun.mAnalysis, aRun.mH264);
    }
    if (aRun.mWindow)
    {
        const LiveWindow::Status lWindow = aRun.mWindow->GetStatus();
        std::printf("[%7.2f s] Window: %s presented%s%s%s\n", aElapsed, Frames(lWindow.mPresented).c_str(),
                    lWindow.mPaused ? ", paused" : "", lWindow.mSnapshots > 0 ? ", last snapshot " : "",
                    lWindow.mLastSnapshot.c_str());
    }
    if (aRun.mServer)
    {
        aRun.mServer->SetStatus(StatusObject(lFigures));
    }
    std::string lError;
    if (mStats && !mStats->Write(StatusObject(lFigures), lError))
    {
        // Asked before the reset, which destroys the object that knows the answer.
        const bool lClosed = mStats->IsClosed();
        // Said once: no further line is tried.
        mStats.reset();
        if (lClosed)
        {
            // The JSON's reader went away: a closed output, not a failure.
            if (aRun.mReason.empty())
            {
                aRun.mReason = "the output was closed";
                aRun.mStopCode = StopCode::OutputClosed;
            }
            return true;
        }
        std::fprintf(stderr, "lxview: %s\n", TerminalText(lError).c_str());
        return false;
    }
    return true;
}

// Draws what the analysis holds at the moment of the call. Summary calls it after Stop has let the
// worker finish, so the last frames are in the plot. A run in which no frame was measured counts
// as a failure, since the file that was asked for is not written.
bool Viewer::WriteHistogram(Session& aRun) const
{
    HistogramPlotData lData;
    if (!CollectHistogram(aRun.mAnalysis, mOptions.mAnalyze.has_value(), aRun.mRangeFilter, lData))
    {
        std::fprintf(stderr, "lxview: --histogram: no histogram to plot, no frame was measured\n");
        return false;
    }
    LxImage lPlot;
    LxResult lResult = DrawHistogram(lData, mOptions.mHistogramSize[0], mOptions.mHistogramSize[1], lPlot);
    // The file is written only if the plot could be drawn. lResult carries the first failure of
    // the two steps on to the one message below.
    if (lResult.IsOK())
    {
        LxImageFile lFiles;
        lResult = lFiles.Write(lPlot, mOptions.mHistogramPath->c_str());
    }
    if (!lResult.IsOK())
    {
        std::fprintf(stderr, "lxview: --histogram: %s\n", TerminalText(ResultText(lResult)).c_str());
        return false;
    }
    std::printf("Histogram: %s plotted to %s\n", lData.mTitle.c_str(),
                TerminalText(*mOptions.mHistogramPath).c_str());
    return true;
}

// Builds the Session in steps that each depend on the one before: open, configure, check against
// the configured image, then settings, options, window and server. Mistakes in the command line
// give kExitUsage, things that went wrong give kExitFailure. No frame flows yet when it returns;
// that is left to Start.
int Viewer::Open(std::unique_ptr<Session>& aSession)
{
    std::string lError;
    // Asked before the camera is opened, so that a run without a display does not take the device
    // first.
    if (mOptions.mWindow && !Window::HasDisplay())
    {
        std::fprintf(stderr, "lxview: --window needs a display, and neither DISPLAY nor WAYLAND_DISPLAY is set "
                             "(see lxview --help)\n");
        return kExitUsage;
    }
    Camera::Failure lFailure = Camera::Failure::None;
    std::unique_ptr<Camera> lCamera = Camera::Open(mOptions, lError, lFailure);
    if (!lCamera)
    {
        if (lFailure == Camera::Failure::Unknown)
        {
            std::fprintf(stderr, "lxview: %s (see lxview --help)\n", TerminalText(lError).c_str());
            return kExitUsage;
        }
        std::fprintf(stderr, "lxview: %s\n", TerminalText(lError).c_str());
        return kExitFailure;
    }
    // Caught here, where the message can name the cause. Configure and the start of acquisition
    // both need to write to the camera.
    if (Camera::IsReadOnly(lCamera->GetDevice()))
    {
        std::fprintf(stderr, "lxview: cannot stream the camera '%s': it is open for reading only, as another "
                     "program controls it (--get and --features read it)\n",
                     TerminalText(mOptions.mDevice).c_str());
        return kExitFailure;
    }
    if (!lCamera->Configure(mOptions, lError))
    {
        std::fprintf(stderr, "lxview: %s (see lxview --help)\n", TerminalText(lError).c_str());
        return kExitUsage;
    }

    // Has to follow Configure, which may change the image size the region is compared with.
    if (!CheckAnalysisRegion(lCamera->GetDevice(), mOptions, lError))
    {
        std::fprintf(stderr, "lxview: --analyze: %s (see lxview --help)\n", TerminalText(lError).c_str());
        return kExitUsage;
    }
    LxString lPayloadForm;
    // Read after Configure as well, since the options may choose the payload. The answer is fixed
    // for the Session: it is a constant there and is given to the worker when that is built.
    const bool lH264 = lCamera->GetDevice().GetParameters()->GetEnumValue("PayloadForm", lPayloadForm).IsOK() &&
                       lPayloadForm == "H264";
    aSession = std::make_unique<Session>(std::move(lCamera), mOptions, lH264);
    Session& lRun = *aSession;
    // value_or works out its argument in any case, so the camera is asked for its rate and payload
    // even when the command line gives a count.
    const uint32_t lBufferCount = mOptions.mBufferCount.value_or(DefaultBufferCount(lRun.mCamera->GetDevice()));
    const LxResult lResult = lRun.mPipeline.SetBufferCount(lBufferCount);
    if (!lResult.IsOK())
    {
        std::fprintf(stderr, "lxview: cannot set %u pipeline buffers (%s)\n", lBufferCount,
                     ResultText(lResult).c_str());
        return kExitFailure;
    }

    // The settings file goes first and the options after it, in SetUpProcessing: swapped, a value
    // from the file would override the one on the command line.
    mSettings.ApplyTo(lRun.mDisplay, lRun.mRangeFilter, lRun.mAnalysis);
    lRun.mDisplay.SetLatencyMeter(&lRun.mLatency);
    if (!SetUpProcessing(mOptions, lRun.mDisplay, lRun.mRangeFilter, lRun.mAnalysis, lRun.mWorker, lRun.mUseWorker))
    {
        return kExitFailure;
    }
    // The window and the server are attached while neither the display thread nor the worker runs,
    // so the lists of receivers are complete before the first frame arrives.
    if (mOptions.mWindow && !OpenWindow(lRun, lError))
    {
        std::fprintf(stderr, "lxview: --window: %s\n", lError.c_str());
        return kExitFailure;
    }
    if (mOptions.mServe && !OpenServer(lRun, lError))
    {
        std::fprintf(stderr, "lxview: --serve: %s\n", TerminalText(lError).c_str());
        return kExitFailure;
    }

    std::printf("lxview: %s; %u buffers%s\n", lRun.mCamera->Describe().c_str(), lRun.mPipeline.GetBufferCount(),
                mOptions.mBufferCount ? "" : " (a quarter of a second of frames)");
    std::printf("lxview: display %s\n", DisplayDescription(lRun.mDisplay).c_str());
    if (lRun.mRangeFilter.IsEnabled())
    {
        std::printf("lxview: range filter %s\n",
                    mOptions.mRangeFilter == Options::RangeFilterMode::Auto ? "with automatic thresholds" : "on");
    }
    if (mOptions.mAnalyze)
    {
        std::printf("lxview: analysis of %s\n", RegionText(lRun.mAnalysis).c_str());
    }
    if (lPayloadForm == "MultiPart" || lPayloadForm == "ChunkData")
    {
        // The display thread shows image and H.264 payloads and passes the
        // others through its log and callbacks only.
        std::printf("lxview: %s payloads are received, counted and logged, not shown: the display shows image "
                    "and (decoded) H.264 payloads%s\n",
                    lPayloadForm == "MultiPart" ? "multi-part" : "chunk-data",
                    lPayloadForm == "MultiPart" ? "" : "; --payload image --chunks sends images with the same chunks");
    }
    if (mOptions.mRecordPath)
    {
        std::printf("lxview: recording the %s frames to %s\n", mOptions.mRecordAll ? "received" : "shown",
                    mOptions.mRecordPath->c_str());
    }
    // Standard output is buffered when it goes to a pipe or a file; without this the start lines
    // could stay unseen until the first pass of the main loop.
    std::fflush(stdout);

    // Taken from the configured camera before acquisition starts, and kept, so Poll need not ask
    // the camera on each pass.
    lRun.mExpectedFrames = ExpectedFrames(lRun.mCamera->GetDevice());
    return kExitOK;
}

bool Viewer::OpenWindow(Session& aRun, std::string& aError)
{
    // The window opens at the camera's image size; frames of another size
    // (a single field, rebuilt taps) are scaled into it.
    int64_t lWidth = 0;
    int64_t lHeight = 0;
    LxGenParameterArray* lParameters = aRun.mCamera->GetDevice().GetParameters();
    // If either side is missing or not positive, both fall back to the default, so the window
    // never mixes a camera's width with a default height. The casts to unsigned below rely on this
    // check.
    if (!lParameters->GetIntegerValue("Width", lWidth).IsOK() || !lParameters->GetIntegerValue("Height", lHeight).IsOK() ||
        lWidth <= 0 || lHeight <= 0)
    {
        lWidth = kDefaultWindowWidth;
        lHeight = kDefaultWindowHeight;
    }
    aRun.mWindow = std::make_unique<LiveWindow>(mOptions, aRun.mRangeFilter, aRun.mAnalysis, aRun.mWorker);
    // On failure the window object stays in the Session but is not attached to anything; the run
    // ends and the Session destroys it.
    if (!aRun.mWindow->Open(static_cast<uint32_t>(lWidth), static_cast<uint32_t>(lHeight), aError))
    {
        return false;
    }
    aRun.mWindow->SetLatencyMeter(&aRun.mLatency);
    // Both the display thread and the worker can hand frames over, so the window is registered
    // with both.
    aRun.mDisplay.AddHandOver(&aRun.mWindow->GetHandOver());
    aRun.mWorker.AddHandOver(&aRun.mWindow->GetHandOver());
    return true;
}

bool Viewer::OpenServer(Session& aRun, std::string& aError)
{
    WebServer::Config lConfig;
    lConfig.mAddress = *mOptions.mServe;
    lConfig.mMaxViewers = mOptions.mServeViewers;
    lConfig.mCamera = mOptions.mDevice;
    // Beyond this machine, nobody comes in without the token.
    const bool lMadeToken = !mOptions.mServeToken && !lConfig.mAddress.IsLoopback();
    // A token from the command line is used whatever the address. Without one, a loopback address
    // gets an empty token, which means none is asked for, and any other address gets one made for
    // this run.
    lConfig.mToken = mOptions.mServeToken ? *mOptions.mServeToken : lMadeToken ? MakeServeToken() : std::string();
    // The broadcast's latency meter: the browsers say when they painted a frame.
    aRun.mBroadcast = std::make_unique<FrameBroadcast>(&aRun.mLatency);
    // The server is given the broadcast and the tap by reference, so the broadcast has to exist
    // first and both have to outlive the server.
    aRun.mServer = std::make_unique<WebServer>(lConfig, *aRun.mBroadcast, *aRun.mCamera->GetDevice().GetParameters(),
                                               aRun.mTap);
    // The server starts before the broadcast, and the hand-overs come last: if it cannot start, no
    // frames are routed to it and nothing has to be taken back.
    if (!aRun.mServer->Start(aError))
    {
        return false;
    }
    aRun.mBroadcast->Start();
    aRun.mDisplay.AddHandOver(&aRun.mBroadcast->GetHandOver());
    aRun.mWorker.AddHandOver(&aRun.mBroadcast->GetHandOver());
    aRun.mDisplay.SetRawTap(&aRun.mTap);
    const std::string lHost = lConfig.mAddress.mHost == "0.0.0.0" ? "127.0.0.1" : lConfig.mAddress.mHost;
    const std::string lAddress = "http://" + lHost + ":" + std::to_string(aRun.mServer->GetPort()) + "/";
    if (lConfig.mToken.empty())
    {
        std::printf("lxview: serving on %s\n", lAddress.c_str());
    }
    else
    {
        // Printed this once: the page keeps it in a cookie from the first visit.
        std::printf("lxview: serving on %s:%u; open %s?token=%s%s\n", lConfig.mAddress.mHost.c_str(),
                    aRun.mServer->GetPort(), lAddress.c_str(), lConfig.mToken.c_str(),
                    lMadeToken ? " (token made up for this run)" : "");
    }
    return true;
}

void Viewer::UpdateServer(Session& aRun, Clock::time_point aNow)
{
    // In a run without a window this is the main loop's wait, at most one poll period long. It
    // comes before the time check below because an action sets mNextServerState back to zero, so
    // the state published in this same call already shows its effect.
    aRun.mServer->RunActions(kPollPeriod, [this, &aRun](const nlohmann::json& aRequest) {
        return ServeAction(aRun, aRequest);
    });
    if (aNow < aRun.mNextServerState)
    {
        return;
    }
    aRun.mNextServerState = aNow + kWindowTextPeriod;
    const FrameWorker::Status lWork = aRun.mWorker.GetStatus();
    const FrameBroadcast::Counters lServed = aRun.mBroadcast->GetCounters();
    // What the page shows, built anew each time. The encoding time is the mean per frame in
    // milliseconds: 400000 microseconds over 50 frames are 400 ms, so 8 ms each. Before the first
    // encoded frame it is 0.0, which avoids dividing by zero.
    nlohmann::ordered_json lState = {
        {"camera", aRun.mCamera->Describe()},
        {"acquisition", aRun.mManager.GetState() == LxAcquisitionStateLocked ? "running" : "stopped"},
        {"lines", StatusLines(aRun.mDisplay.GetFPS(), aRun.mInfo, aRun.mDisplay, aRun.mPipeline,
                              aRun.mDisplay.GetCounters())},
        {"overlay", aRun.mDisplay.GetOverlay()},
        {"rangeFilter", aRun.mRangeFilter.IsEnabled()},
        {"recording",
         {{"available", mOptions.mRecordPath.has_value()},
          {"on", lWork.mRecordingOn},
          {"file", lWork.mRecordingFile},
          {"frames", lWork.mRecorded},
          {"error", lWork.mError}}},
        {"latency",
         {{"display", LatencyObject(aRun.mLatency.GetTotal(LatencyMeter::Stage::Display))},
          {"present", LatencyObject(aRun.mLatency.GetTotal(LatencyMeter::Stage::Present))}}},
        {"served",
         {{"viewers", lServed.mViewers},
          {"encoded", lServed.mEncoded},
          {"sent", lServed.mSent},
          {"skipped", lServed.mSkipped},
          {"encodems", lServed.mEncoded > 0 ? static_cast<double>(lServed.mEncodeMicroseconds) / 1000.0 /
                                                  static_cast<double>(lServed.mEncoded)
                                            : 0.0}}}};
    HistogramPlotData lHistogram;
    // The histogram is part of the state just while the worker analyses and something has been
    // measured. Otherwise the key is absent.
    if (aRun.mWorker.IsAnalyzing() &&
        CollectHistogram(aRun.mAnalysis, true, aRun.mRangeFilter, lHistogram))
    {
        nlohmann::ordered_json lPlot = {{"title", lHistogram.mTitle}, {"bins", lHistogram.mBins}};
        // A value that is not known is left out of the object instead of being sent as null. The
        // first entry spells out the pair's type, and the others are converted to it.
        for (const auto& [lKey, lValue] : {std::pair<const char*, std::optional<double>>{"mean", lHistogram.mMean},
                                           {"dark", lHistogram.mDark},
                                           {"light", lHistogram.mLight}})
        {
            if (lValue)
            {
                lPlot[lKey] = *lValue;
            }
        }
        lState["histogram"] = std::move(lPlot);
    }
    aRun.mServer->SetState(lState);
}

// Carries out one request of the web page, called from RunActions in UpdateServer. A request the
// run cannot fulfil is answered with 409, an unknown action with 400, each with a text for the
// page. Neither ends the run.
WebServer::Reply Viewer::ServeAction(Session& aRun, const nlohmann::json& aRequest)
{
    WebServer::Reply lReply;
    const std::string lAction = aRequest.value("action", std::string());
    // A missing "on", or one that is not a boolean, counts as false; get<bool> would throw on
    // another type.
    const bool lOn = aRequest.contains("on") && aRequest["on"].is_boolean() && aRequest["on"].get<bool>();
    if (lAction == "start" || lAction == "stop")
    {
        const bool lStart = lAction == "start";
        const bool lRunning = aRun.mManager.GetState() == LxAcquisitionStateLocked;
        // Asking for the state that is already there succeeds without a call to the manager. A
        // second "start" while running finds lStart and lRunning both true and gives a default
        // result, so two open pages do not cause an error.
        const LxResult lResult =
            lStart == lRunning ? LxResult() : lStart ? aRun.mManager.Start() : aRun.mManager.Stop();
        if (!lResult.IsOK())
        {
            lReply.mStatus = 409;
            lReply.mBody = {{"error", "cannot " + lAction + " acquisition: " + ResultText(lResult)}};
            return lReply;
        }
        std::printf("lxview: acquisition %s from the web page\n", lStart ? "started" : "stopped");
    }
    else if (lAction == "record")
    {
        // Refused when the run was started without a recording file: the page can switch a
        // recording on and off but cannot name a file.
        if (!aRun.mWorker.SetRecording(lOn))
        {
            lReply.mStatus = 409;
            lReply.mBody = {{"error", "recording needs lxview --record FILE.mp4"}};
            return lReply;
        }
    }
    else if (lAction == "histogram")
    {
        // The histogram comes from the analysis of the shown frames.
        aRun.mWorker.SetAnalyzing(lOn || mOptions.mAnalyze.has_value());
    }
    else if (lAction == "range-filter")
    {
        // A toggle: it ignores "on", and two requests cancel each other.
        aRun.mWorker.ToggleRangeFilter();
    }
    else
    {
        lReply.mStatus = 400;
        lReply.mBody = {{"error", "no action '" + lAction + "' (start, stop, record, histogram, range-filter)"}};
        return lReply;
    }
    // The page sees the change at its next look.
    aRun.mNextServerState = Clock::time_point();
    lReply.mBody = {{"ok", true}};
    return lReply;
}

// Starts the receivers before the source: pipeline, display thread, worker, and the camera last,
// so that the first frame finds everything ready.
bool Viewer::Start(Session& aRun)
{
    std::string lError;
    // Written before anything runs, so that the start object comes ahead of the first status
    // object.
    if (mStats && !mStats->Write(StartObject(StartFiguresOf(*aRun.mCamera, aRun.mPipeline.GetBufferCount())), lError))
    {
        std::fprintf(stderr, "lxview: %s\n", TerminalText(lError).c_str());
        return false;
    }
    LxResult lResult = aRun.mPipeline.Start();
    if (!lResult.IsOK())
    {
        std::fprintf(stderr, "lxview: cannot start the pipeline (%s)\n", ResultText(lResult).c_str());
        return false;
    }
    // The display thread takes its buffers from the pipeline, which is therefore running by now.
    // If the thread cannot start, the pipeline is stopped again, because Run does not call Stop
    // after a false return.
    lResult = aRun.mDisplay.Start(&aRun.mPipeline, aRun.mCamera->GetDevice().GetParameters());
    if (!lResult.IsOK())
    {
        std::fprintf(stderr, "lxview: cannot start the display thread (%s)\n", ResultText(lResult).c_str());
        // Best effort on the way out: nobody is left to hear a failure.
        (void)aRun.mPipeline.Stop();
        return false;
    }

    if (aRun.mUseWorker)
    {
        aRun.mWorker.Start();
    }
    // The run's zero: the time stamps, the duration and the summary's rate count from here, so the
    // time spent opening the camera is not part of them.
    aRun.mStart = Clock::now();
    lResult = aRun.mManager.Start();
    if (!lResult.IsOK())
    {
        // The run still stops and reports in order.
        std::fprintf(stderr, "lxview: cannot start acquisition (%s)\n", ResultText(lResult).c_str());
        aRun.mStatus = kExitFailure;
        aRun.mReason = "acquisition did not start";
        aRun.mStopCode = StopCode::StartFailed;
    }
    return true;
}

// The main loop. Each pass waits a little, prints what is new, looks for a reason to stop and then
// prints a status block if one is due. The stop conditions form one chain, so a pass takes the
// first that holds: a request by the user comes before a lost camera, and a failed output before a
// duration that is reached.
void Viewer::Poll(Session& aRun)
{
    const Clock::duration lPeriod = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(mOptions.mStatusPeriodSeconds));
    // Stored before the loop, because Summary needs it even when the loop makes no pass at all.
    aRun.mStatusPeriod = lPeriod;
    Clock::time_point lNextStatus = aRun.mStart + lPeriod;
    // The count of state changes already printed. A run that locks and later unlocks has made two,
    // so "more than one" together with an unlocked manager tells an acquisition that ended from
    // one that has not begun.
    uint64_t lPrintedChanges = 0;
    std::optional<Clock::time_point> lDrainStart;
    uint64_t lLastReceived = 0;
    Clock::time_point lLastFrame = aRun.mStart;
    while (aRun.mReason.empty())
    {
        // With a window, its events and frames pace the loop; the wait ends
        // early for each of them.
        std::string lWindowStop;
        if (aRun.mWindow)
        {
            lWindowStop = aRun.mWindow->Poll(kPollPeriod);
        }
        else if (aRun.mServer)
        {
            // The page's actions end the wait early.
            UpdateServer(aRun, Clock::now());
        }
        else
        {
            std::this_thread::sleep_for(kPollPeriod);
        }
        const Clock::time_point lNow = Clock::now();
        const double lElapsed = Seconds(lNow - aRun.mStart);
        const ViewerDisplayThread::Counters lCounters = aRun.GetCounters();
        // Any change of the count restarts the no-frame clock. The time is that of this pass, so
        // it can be late by about one wait.
        if (lCounters.mReceived != lLastReceived)
        {
            lLastReceived = lCounters.mReceived;
            lLastFrame = lNow;
        }
        if (aRun.mWindow)
        {
            UpdateWindow(aRun, lElapsed, lNow);
        }

        for (const std::string& lLog : aRun.mDisplay.TakeLogs())
        {
            PrintLog(lElapsed, lLog);
        }
        // Two changes within one pass print one line, with the newer state.
        if (aRun.mWatcher.GetChanges() != lPrintedChanges)
        {
            lPrintedChanges = aRun.mWatcher.GetChanges();
            std::printf("[%7.2f s] Acquisition state: %s\n", lElapsed, StateName(aRun.mWatcher.GetState()));
        }

        // Looked at after the logs and the state changes, so that what the last pass brought is
        // printed before the loop ends.
        if (!lWindowStop.empty())
        {
            aRun.mReason = lWindowStop;
            aRun.mStopCode = StopCode::Window;
        }
        else if (mInterrupted.load())
        {
            aRun.mReason = "interrupted";
            aRun.mStopCode = StopCode::Interrupted;
        }
        else if (!aRun.mCamera->GetDevice().IsConnected() ||
                 (lCounters.mReceived == lLastReceived && lNow - lLastFrame >= kNoFrameTimeout &&
                  LxDiagnoseNoFrames(aRun.mCamera->GetDevice(), aRun.mManager.GetState()) == LxNoFramesLinkDown))
        {
            // A real camera that lost power or its link: its control channel
            // is gone, and with it the stream.
            if (mOptions.mReconnect)
            {
                // On success the no-frame clock starts afresh; otherwise the wait itself would
                // count as time without frames and the camera would be given up at once. On
                // failure AwaitCamera has set the reason, and the loop's condition ends the run.
                if (AwaitCamera(aRun, lLastFrame))
                {
                    lLastFrame = Clock::now();
                    lLastReceived = aRun.GetCounters().mReceived;
                }
                continue;
            }
            std::fprintf(stderr, "lxview: the camera stopped answering; the run ends\n");
            aRun.mReason = "the camera stopped answering";
            aRun.mStopCode = StopCode::CameraLost;
            aRun.mStatus = kExitFailure;
        }
        else if (aRun.mUseWorker && aRun.mWorker.GetStatus().mStopRequested)
        {
            // A snapshot or a frame of the recording could not be written.
            aRun.mReason = "an output file could not be written";
            aRun.mStopCode = StopCode::OutputFailed;
            aRun.mStatus = kExitFailure;
        }
        else if (mOptions.mDurationSeconds && lElapsed >= *mOptions.mDurationSeconds)
        {
            aRun.mReason = "duration reached";
            aRun.mStopCode = StopCode::Duration;
            // A run that reached its duration is a success only if at least one frame came. The
            // diagnosis is added to the reason, so the summary names the cause as well.
            if (lCounters.mReceived == 0)
            {
                // Shorter than the watchdog, and not one frame: a failure all the same.
                LxString lWhy;
                (void)LxDiagnoseNoFrames(aRun.mCamera->GetDevice(), aRun.mManager.GetState(), &lWhy);
                std::fprintf(stderr, "lxview: no frame received: %s\n", lWhy.GetString().c_str());
                aRun.mReason += " without a frame (" + lWhy.GetString() + ")";
                aRun.mStatus = kExitFailure;
            }
        }
        else if (lCounters.mReceived == lLastReceived && lNow - lLastFrame >= kNoFrameTimeout &&
                 !(aRun.mExpectedFrames > 0 && lPrintedChanges > 1 &&
                   aRun.mManager.GetState() == LxAcquisitionStateUnlocked))
        {
            if (!aRun.mCamera->GetDevice().IsConnected())
            {
                continue; // lost just now: the next pass ends the run (or waits) as for a lost camera
            }
            LxString lWhy;
            const LxNoFramesCause lCause =
                LxDiagnoseNoFrames(aRun.mCamera->GetDevice(), aRun.mManager.GetState(), &lWhy);
            std::fprintf(stderr, "lxview: no frame for %d s: %s\n", int(kNoFrameTimeout.count()),
                         lWhy.GetString().c_str());
            // A camera that waits for a trigger is not lost, and opening it again would bring no
            // frames, so this cause ends the run even with reconnecting on.
            if (mOptions.mReconnect && lCause != LxNoFramesTriggerMode)
            {
                // A camera that came back by itself answers, but no longer
                // streams to this program: it is opened again.
                if (AwaitCamera(aRun, lLastFrame))
                {
                    lLastFrame = Clock::now();
                    lLastReceived = aRun.GetCounters().mReceived;
                }
                continue;
            }
            aRun.mReason = "no frame for " + std::to_string(kNoFrameTimeout.count()) + " s (" + lWhy.GetString() + ")";
            aRun.mStopCode = StopCode::NoFrames;
            aRun.mStatus = kExitFailure;
        }
        else if (mOptions.mMaxFrames && lCounters.mReceived >= *mOptions.mMaxFrames)
        {
            // Tells the count actually received, which can be above the maximum when several
            // frames arrived within one pass.
            aRun.mReason = Frames(lCounters.mReceived) + " received";
            aRun.mStopCode = StopCode::Frames;
        }
        else if (aRun.mExpectedFrames > 0 && lPrintedChanges > 1 &&
                 aRun.mManager.GetState() == LxAcquisitionStateUnlocked)
        {
            // The manager stopped a counted acquisition by itself; the last
            // frames may still be on their way through the pipeline.
            if (!lDrainStart)
            {
                // Set once, on the first pass that sees the camera unlocked, so that the timeout
                // runs from there and is not pushed back by later passes.
                lDrainStart = lNow;
            }
            // With 10 frames expected and 8 received when the camera unlocks, the loop goes on
            // until the count is 10 or three seconds have passed. The no-frame branch above
            // excludes this state, so it cannot cut the wait short.
            if (lCounters.mReceived >= static_cast<uint64_t>(aRun.mExpectedFrames) ||
                lNow - *lDrainStart >= kDrainTimeout)
            {
                aRun.mReason = "the camera delivered its " + Frames(static_cast<uint64_t>(aRun.mExpectedFrames));
                aRun.mStopCode = StopCode::CountedMode;
            }
        }

        if (lNow >= lNextStatus)
        {
            // Advanced from the planned time, not from now, so small delays do not add up: with a
            // period of 2 s the blocks are due at 2, 4 and 6 s even if each is noticed a few
            // milliseconds late.
            lNextStatus += lPeriod;
            aRun.mLastStatus = lNow;
            // A reason found earlier in this pass is kept; the failed write sets one only if there
            // is none.
            if (!Report(aRun, lElapsed, aRun.mDisplay.GetFPS()) && aRun.mReason.empty())
            {
                aRun.mReason = "the statistics could not be written";
                aRun.mStopCode = StopCode::OutputFailed;
                aRun.mStatus = kExitFailure;
            }
        }
        // A reader that went away (lxview | head -1) ends the run as asked:
        // the camera stops cleanly, and what is left to say goes to the
        // standard error.
        if (std::fflush(stdout) != 0 && errno == EPIPE && aRun.mReason.empty())
        {
            ::dup2(STDERR_FILENO, STDOUT_FILENO);
            // The stream's error flag stays set after a failed write, so it is cleared once the
            // descriptor leads to the standard error. EPIPE can be seen here only where SIGPIPE
            // does not end the process, which is its default action.
            std::clearerr(stdout);
            aRun.mReason = "the output was closed";
            aRun.mStopCode = StopCode::OutputClosed;
        }
    }
}

// Holds the main loop until the camera streams again (true), or until an interrupt or the end of
// the duration (false, with reason, code and status set). The display thread and the worker are
// left running meanwhile; just the acquisition and the pipeline are stopped and started.
// aLastFrame serves to tell how long the gap was.
bool Viewer::AwaitCamera(Session& aRun, Clock::time_point aLastFrame)
{
    std::fprintf(stderr, "lxview: the camera is lost; opening it again once it answers (--reconnect)\n");
    std::fflush(stderr);
    // The lost camera answers none of this; the stream and the pipeline
    // stop all the same.
    (void)aRun.mManager.Stop();
    (void)aRun.mPipeline.Stop();
    std::string lError;
    for (;;)
    {
        const double lElapsed = Seconds(Clock::now() - aRun.mStart);
        // The duration goes on counting while the camera is away. With 60 s asked for and the
        // camera lost at 50 s, the wait ends after about 10 s, and as a failure.
        if (mInterrupted.load() || (mOptions.mDurationSeconds && lElapsed >= *mOptions.mDurationSeconds))
        {
            aRun.mReason = mInterrupted.load() ? "interrupted while waiting for the camera"
                                               : "duration reached while waiting for the camera";
            aRun.mStopCode = mInterrupted.load() ? StopCode::Interrupted : StopCode::CameraLost;
            aRun.mStatus = kExitFailure;
            return false;
        }
        // A camera that lost its power may come back with other settings, so the options are
        // applied again before anything starts. If either step fails, the loop tries both again
        // after a pause.
        if (LxReopenCamera(aRun.mCamera->GetDevice(), aRun.mCamera->GetStream(),
                           LxString(aRun.mCamera->GetConnectionID()))
                .IsOK() &&
            aRun.mCamera->Configure(mOptions, lError))
        {
            aRun.mDisplay.RestartBlockCount();
            const LxResult lPipeline = aRun.mPipeline.Start();
            // The same order as in Start: pipeline first, then acquisition. When the pipeline
            // fails, its result is passed on and the camera is not asked to send.
            const LxResult lStarted = lPipeline.IsOK() ? aRun.mManager.Start() : lPipeline;
            if (lStarted.IsOK())
            {
                const double lGap = Seconds(Clock::now() - aLastFrame);
                std::printf("[%7.2f s] Camera: back after %.1f s without frames; streaming again\n",
                            Seconds(Clock::now() - aRun.mStart), lGap);
                std::fprintf(stderr, "lxview: the camera is back after %.1f s without frames\n", lGap);
                return true;
            }
            // Best effort: the next attempt starts afresh.
            (void)aRun.mPipeline.Stop();
        }
        // Reached after a failed attempt. An interrupt is noticed after this pause at the latest,
        // plus the time an attempt takes.
        std::this_thread::sleep_for(kReconnectPeriod);
    }
}

void Viewer::UpdateWindow(Session& aRun, double aElapsed, Clock::time_point aNow)
{
    LiveWindow& lWindow = *aRun.mWindow;
    lWindow.SetOverlayText(aRun.mDisplay.GetOverlay());
    // The overlay is handed over on each pass, while the status lines wait for their period: text
    // that changes fifty times a second could not be read.
    if (aNow >= aRun.mNextWindowText)
    {
        aRun.mNextWindowText = aNow + kWindowTextPeriod;
        lWindow.SetStatusLines(StatusLines(aRun.mDisplay.GetFPS(), aRun.mInfo, aRun.mDisplay, aRun.mPipeline,
                                           aRun.GetCounters()));
    }
    const LiveWindow::Status lStatus = lWindow.GetStatus();
    // Compared by count, so each new snapshot is noticed once. If several were made since the last
    // pass, the newest is the one named.
    if (lStatus.mSnapshots != aRun.mPrintedSnapshots)
    {
        aRun.mPrintedSnapshots = lStatus.mSnapshots;
        std::printf("[%7.2f s] Snapshot: %s\n", aElapsed, lStatus.mLastSnapshot.c_str());
    }
}

void Viewer::Stop(Session& aRun)
{
    // The stop order matters: the camera stops sending and unlocks first,
    // then the display thread is asked to end, and stopping the pipeline
    // wakes its wait for a buffer and brings every buffer home.
    aRun.mEnd = Clock::now();
    // Read while the display thread still runs, since its rate is gone afterwards; Summary uses
    // this copy.
    aRun.mFinalFPS = aRun.mDisplay.GetFPS();
    // The viewers go first: no page action runs while the run stops.
    if (aRun.mServer)
    {
        aRun.mServer->Stop();
        aRun.mBroadcast->Stop();
    }
    // A counted acquisition has unlocked the camera by itself, and so may the web page have done;
    // there is nothing left to stop then.
    if (aRun.mManager.GetState() != LxAcquisitionStateUnlocked)
    {
        const LxResult lResult = aRun.mManager.Stop();
        if (!lResult.IsOK())
        {
            std::fprintf(stderr, "lxview: cannot stop acquisition (%s)\n", ResultText(lResult).c_str());
            aRun.mStatus = kExitFailure;
        }
    }
    // Best effort on the way out: nobody is left to hear a failure.
    (void)aRun.mDisplay.Stop(false);
    (void)aRun.mPipeline.Stop();
    // A thread that never started or has ended already has nothing to stop or wait for.
    (void)aRun.mDisplay.WaitComplete();
    // Every frame the display thread handed over is worked off, and the
    // recording completed, before the summary.
    aRun.mWorker.Finish();
}

// Reports on a run whose threads have ended, so the counters no longer change while it reads them.
// Failures found here turn the exit code to kExitFailure but never cut the summary short: each
// later step is still tried.
int Viewer::Summary(Session& aRun)
{
    // mEnd was taken when Stop began, so the time spent stopping and completing the recording does
    // not lower the rate.
    const double lRunSeconds = Seconds(aRun.mEnd - aRun.mStart);
    for (const std::string& lLog : aRun.mDisplay.TakeLogs())
    {
        PrintLog(lRunSeconds, lLog);
    }

    const ViewerDisplayThread::Counters lCounters = aRun.GetCounters();
    // A last block unless one came just now, so that short runs show the
    // statistics too.
    if (!aRun.mLastStatus || aRun.mEnd - *aRun.mLastStatus > aRun.mStatusPeriod / 2)
    {
        if (!Report(aRun, lRunSeconds, aRun.mFinalFPS))
        {
            aRun.mStatus = kExitFailure;
        }
    }
    const LxPipelineBufferCounts lBuffers = aRun.mPipeline.GetBufferCounts();
    // Checked after the pipeline has stopped, when every buffer should be home. One still held by
    // the application or the stream makes the run a failure further down.
    const bool lAllBack = lBuffers.mInApplication == 0 && lBuffers.mInStream == 0;
    const std::string lLocked = aRun.mCamera->GetLockedText();
    // The manager's state and the camera's own answer must agree. A camera that gives no such text
    // is judged by the manager alone.
    const bool lUnlocked =
        aRun.mManager.GetState() == LxAcquisitionStateUnlocked && (lLocked.empty() || lLocked == "0");

    // A run without any length, as when it ends right at the start, would divide by zero.
    const double lShownRate = lRunSeconds > 0.0 ? static_cast<double>(lCounters.mShown) / lRunSeconds : 0.0;
    std::printf("Summary: %s received, %" PRIu64 " shown, %" PRIu64 " failed, %" PRIu64
                " missing; display rate %s over %.2f s\n",
                Frames(lCounters.mReceived).c_str(), lCounters.mShown, lCounters.mFailed, lCounters.mMissing,
                RateText(lRunSeconds > 0.0 ? lCounters.mShown : 0, lShownRate, "%.1f FPS").c_str(), lRunSeconds);
    const std::string lBufferText =
        lAllBack ? "all " + std::to_string(lBuffers.Total()) + " buffers back in the pipeline"
                 : std::to_string(lBuffers.mInApplication + lBuffers.mInStream) + " buffers not back";
    std::printf("Stopped: %s; %s; device %s\n", aRun.mReason.c_str(), lBufferText.c_str(),
                lUnlocked ? "unlocked" : "still locked");
    StatusFigures lFigures = Figures(aRun, lRunSeconds, aRun.mFinalFPS, lCounters);
    for (size_t lIndex = 0; lIndex < LatencyMeter::kStageCount; ++lIndex)
    {
        // The totals over the run, in place of the period figures a status block has.
        lFigures.mLatency[lIndex] = aRun.mLatency.GetTotal(LatencyMeter::Stage(lIndex));
    }
    PrintLatency(-1.0, lFigures.mLatency, "Latency over the run");
    std::fflush(stdout);
    int lStatus = aRun.mStatus;
    std::string lError;
    // A reader of the statistics that has gone away is no failure, here as in Report. After an
    // earlier failed write mStats is null and no summary object is tried.
    if (mStats && !mStats->Write(SummaryObject(lFigures, aRun.mStopCode, aRun.mReason, lAllBack, lUnlocked), lError) &&
        !mStats->IsClosed())
    {
        std::fprintf(stderr, "lxview: %s\n", TerminalText(lError).c_str());
        lStatus = kExitFailure;
    }
    if (!lAllBack || !lUnlocked)
    {
        lStatus = kExitFailure;
    }
    if (aRun.mUseWorker)
    {
        const FrameWorker::Status lWork = aRun.mWorker.GetStatus();
        if (mOptions.mRecordPath && lWork.mRecorded > 0)
        {
            // What the file holds, which a full disk makes less than what
            // was sent to it.
            std::error_code lSizeError;
            // The form with an error code does not throw when the file cannot be read; the size is
            // then printed as 0.
            const uintmax_t lSize = std::filesystem::file_size(*mOptions.mRecordPath, lSizeError);
            // Counted from the file itself and compared below with what the worker says it
            // recorded. The worker has finished by now, so the file is complete or will not become
            // so.
            const uint64_t lInFile = CountMp4Frames(*mOptions.mRecordPath);
            std::printf("Recorded: %s to %s, %ju bytes\n", Frames(lInFile).c_str(), mOptions.mRecordPath->c_str(),
                        lSizeError ? uintmax_t(0) : lSize);
            // A failed write has said why already; a file that came out
            // short without one (its completion failed) says so here.
            if (lInFile < lWork.mRecorded && lWork.mError.empty())
            {
                std::fprintf(stderr, "lxview: '%s' holds %" PRIu64 " of the %" PRIu64 " frames recorded\n",
                             TerminalText(*mOptions.mRecordPath).c_str(), lInFile, lWork.mRecorded);
                lStatus = kExitFailure;
            }
        }
        if (mOptions.mSnapshotPattern)
        {
            std::printf("Snapshots: %" PRIu64 " written to %s\n", lWork.mSnapshots,
                        TerminalText(*mOptions.mSnapshotPattern).c_str());
        }
        if (!lWork.mError.empty())
        {
            std::fprintf(stderr, "lxview: %s\n", lWork.mError.c_str());
            lStatus = kExitFailure;
        }
    }
    // Its own message has been printed by then; here it just decides the exit code.
    if (mOptions.mHistogramPath && !WriteHistogram(aRun))
    {
        lStatus = kExitFailure;
    }

    if (mOptions.mSaveSettings)
    {
        // Given the live objects as well as the options, so values are taken as they stand at the
        // end of the run, after the settings file and the options were applied.
        if (Settings::Save(*mOptions.mSaveSettings, mOptions, aRun.mDisplay, aRun.mRangeFilter, aRun.mAnalysis,
                           lError))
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

} // namespace LxView
