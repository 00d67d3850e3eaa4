#pragma once

#include "HistogramPlot.h"
#include "Serve/ServeAddress.h"

#include <LxAppUtils/LxAppUtilsEnums.h>
#include <LxAppUtils/LxMp4Writer.h>
#include <LxSdk/LxTapFilter.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace LxView
{

// What the command line (and a loaded settings file) asks lxview to do.
// Unset optionals leave the camera's or the display thread's own value.
struct Options
{
    // What to do instead of a run: list the cameras, print the opened
    // camera's features or some of their values.
    bool mList = false;
    bool mPrintFeatures = false;
    std::vector<std::string> mGet;

    // Camera.
    std::string mDevice = "virtual";
    // Every --device in order (mDevice is the first); more than one runs
    // them as a camera group.
    std::vector<std::string> mDevices;
    // The group's trigger ("software") and its rate in hertz.
    std::optional<std::string> mTrigger;
    std::optional<double> mTriggerRate;
    std::optional<int64_t> mWidth;
    std::optional<int64_t> mHeight;
    std::optional<std::string> mPixelFormat;
    std::optional<double> mFrameRate;
    std::optional<std::string> mAcquisitionMode;
    std::optional<int64_t> mFrameCount;
    std::optional<bool> mChunks;
    std::optional<std::string> mPayload;
    std::optional<std::string> mTransport;
    std::optional<std::string> mPattern;
    std::optional<bool> mInterlaced;
    // Fault feature name and interval ("FaultResendInterval", 10).
    std::vector<std::pair<std::string, int64_t>> mFaults;
    // Feature name and value text, applied in order after everything else.
    std::vector<std::pair<std::string, std::string>> mFeatures;
    // How many of mFeatures came from a settings file (they come first).
    size_t mLoadedFeatures = 0;
    // Unset: enough for LxPipeline::kBufferSeconds of frames.
    std::optional<uint32_t> mBufferCount;

    // When to stop (besides Ctrl-C and the camera's own counted modes).
    std::optional<double> mDurationSeconds;
    std::optional<uint64_t> mMaxFrames;

    // Display thread.
    std::optional<unsigned int> mTargetFPS;
    std::optional<bool> mVSync;
    std::optional<bool> mKeepPartial;
    std::optional<bool> mBufferLogErrors;
    std::optional<bool> mBufferLogAll;
    std::optional<bool> mChunkLog;
    std::optional<bool> mChunkOverlay;
    std::optional<LxDeinterlacingType> mDeinterlacing;
    std::optional<LxTapGeometryEnum> mTapGeometry;

    // Contrast stretch and analysis of the shown frames.
    enum class RangeFilterMode
    {
        Off,
        Auto,  // thresholds follow each frame's histogram
        Fixed, // mDark and mLight
    };
    std::optional<RangeFilterMode> mRangeFilter;
    unsigned char mDark = 0;
    unsigned char mLight = 255;
    // x, y, width, height; all 0 for the whole image.
    std::optional<std::array<int, 4>> mAnalyze;

    // Recording.
    std::optional<std::string> mRecordPath;
    std::optional<unsigned int> mBitrate;
    bool mRecordAll = false; // every frame, rather than the shown ones
    LxMp4Layout mMp4Layout = LxMp4LayoutFragmented;
    // Frames that may wait for the writer's encoding thread (0: encoding in
    // the frame worker).
    unsigned int mRecordQueue = LxMp4Writer::kDefaultQueueDepth;

    // The lowest priority of the library's log lines that are shown; unset
    // leaves the library's default (none, or LX_LOG_LEVEL's).
    std::optional<uint32_t> mLogPriority;

    // Snapshots of the shown frames and the histogram plot.
    std::optional<std::string> mSnapshotPattern; // checked by SnapshotPattern::Parse
    uint64_t mSnapshotEvery = 0;                 // 0: the first shown frame only
    bool mSnapshotRaw = false;                   // as delivered rather than as displayed
    bool mReconnect = false;                     // wait for a lost camera to come back
    std::optional<std::string> mHistogramPath;
    std::array<uint32_t, 2> mHistogramSize = {kHistogramPlotWidth, kHistogramPlotHeight}; // width, height
    // JSON Lines statistics: a file, or "-" for the standard output.
    std::optional<std::string> mStatsJsonPath;

    // Output.
    bool mWindow = false; // show the frames in a live window
    bool mPrintLog = false;
    bool mPrintOverlay = false;
    double mStatusPeriodSeconds = 1.0;

    // The web server: where it listens, the token its requests carry, and
    // how many browsers watch the picture at most.
    std::optional<ServeAddress> mServe;
    std::optional<std::string> mServeToken;
    unsigned int mServeViewers = 16;
    // Settings files.
    std::optional<std::string> mSaveSettings;
    std::optional<std::string> mLoadSettings;

    // The persisted options given so far, option name (without dashes) to
    // value text, in the form the option takes on the command line.
    std::map<std::string, std::string> mPersisted;
    // The options the command line gave, by name without dashes.
    std::set<std::string> mGiven;
};

enum class ParseOutcome
{
    Run,
    Help,
    Version,
    Error,
};

// Parses argv into aOptions. On Error, aError holds a one-line message.
ParseOutcome ParseOptions(int aArgc, const char* const* aArgv, Options& aOptions, std::string& aError);

// Applies one persisted option (as written by a settings file) unless the
// command line gave it already. False with aError for a value that does not
// parse or a name lxview does not know.
bool ApplyPersistedOption(const std::string& aName, const std::string& aValue, Options& aOptions,
                          std::string& aError);

// What some options bring with them, once the command line and a settings
// file are read: --histogram without --analyze or --range-filter analyses
// the whole image.
void ResolveImpliedOptions(Options& aOptions);

// Refuses an option of the command line that does nothing without another
// (--bitrate without --record): false with aError naming what is missing.
// Called once the settings file is read too, since it may bring the other.
bool CheckNeeds(const Options& aOptions, std::string& aError);

// The key a settings file keeps the aIndex-th --set feature under.
std::string FeatureKey(size_t aIndex);

// The name lxview uses for a deinterlacing mode ("weaving-half").
const char* DeinterlacingName(LxDeinterlacingType aType);

} // namespace LxView
