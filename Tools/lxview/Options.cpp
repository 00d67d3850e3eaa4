/*
 * Turns the command line and the entries of a settings file into one Options object, driven by a
 * table whose rows hold each option's parser, help text and condition. ParseOptions runs a row's
 * handler per argument and records the option in mGiven and, if it can be saved, its text in
 * mPersisted. ApplyPersistedOption sends file entries through the same handlers but skips keys
 * already in mPersisted, so the command line has to be parsed first for it to win. CheckNeeds and
 * ResolveImpliedOptions judge the combined result and belong after both.
 */
#include "Options.h"

#include "OptionTable.h"
#include "Snapshots.h"

#include <QxUtils/QxLogger.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>

namespace LxView
{

namespace
{

// A row that starts a group of options in --help and the man page.
OptionSpec Heading(const char* aTitle)
{
    // The null name is what marks a row as a heading, and the title travels in the place of the
    // help text. OptionTable reads it from there and drops the row.
    return OptionSpec{nullptr, nullptr, false, aTitle, Handler()};
}

// The whole text has to be the number: "12x", " 12", "+12" and an empty text give nothing, and so
// does a value beyond 64 bits. "-5" is accepted; limits are up to the caller.
std::optional<int64_t> ParseInteger(const std::string& aText)
{
    int64_t lValue = 0;
    const char* lEnd = aText.data() + aText.size();
    const auto [lPtr, lError] = std::from_chars(aText.data(), lEnd, lValue);
    if (aText.empty() || lError != std::errc() || lPtr != lEnd)
    {
        return std::nullopt;
    }
    return lValue;
}

// Reads the number the same way in every locale, with a dot as the decimal sign; "1e3" is
// accepted. from_chars also accepts "inf" and "nan", which isfinite turns away. A NaN would
// otherwise pass the range checks in Positive, as each comparison with it is false.
std::optional<double> ParseNumber(const std::string& aText)
{
    double lValue = 0.0;
    const char* lEnd = aText.data() + aText.size();
    const auto [lPtr, lError] = std::from_chars(aText.data(), lEnd, lValue);
    if (aText.empty() || lError != std::errc() || lPtr != lEnd || !std::isfinite(lValue))
    {
        return std::nullopt;
    }
    return lValue;
}

// Comma-separated whole numbers; an entry that does not parse is empty.
std::vector<std::optional<int64_t>> ParseList(const std::string& aText)
{
    std::vector<std::optional<int64_t>> lValues;
    size_t lStart = 0;
    while (true)
    {
        const size_t lComma = aText.find(',', lStart);
        // For the last entry lComma is npos and the length is far too large, which substr cuts to
        // the end of the text. "16,235" gives 16 and 235, "16," gives 16 and an empty entry, and
        // an empty text gives one empty entry, so the callers have to check both the count and
        // each entry.
        lValues.push_back(ParseInteger(aText.substr(lStart, lComma - lStart)));
        if (lComma == std::string::npos)
        {
            return lValues;
        }
        lStart = lComma + 1;
    }
}

// "Name=Value" as the feature's name and its value text.
std::optional<std::pair<std::string, std::string>> ParseFeature(const std::string& aText)
{
    // The first '=' splits, so the value may itself hold one: "A=b=c" is A with "b=c". "A=" is
    // accepted with an empty value, while "=5" is refused for want of a name.
    const size_t lEqual = aText.find('=');
    if (lEqual == std::string::npos || lEqual == 0)
    {
        return std::nullopt;
    }
    return std::make_pair(aText.substr(0, lEqual), aText.substr(lEqual + 1));
}

// Settings files keep the --set features under numbered keys ("set1",
// "set2", ...), which keeps their order and lets one feature appear once.
constexpr const char kFeatureKeyPrefix[] = "set";

// Accepts the prefix followed by at least one digit and nothing else: "set1" and "set12", but not
// "set" or "setup". No persisted option may have a key of this form, as ApplyPersistedOption tests
// for features first.
bool IsFeatureKey(const std::string& aName)
{
    // sizeof counts the terminating zero too, so the prefix length is 4 - 1 = 3.
    const size_t lPrefix = sizeof(kFeatureKeyPrefix) - 1;
    return aName.size() > lPrefix && aName.compare(0, lPrefix, kFeatureKeyPrefix) == 0 &&
           std::all_of(aName.begin() + lPrefix, aName.end(), [](unsigned char aChar) { return std::isdigit(aChar); });
}

// A whole number within [aMin, aMax].
Handler Integer(int64_t aMin, int64_t aMax, const std::function<void(Options&, int64_t)>& aStore)
{
    // Everything is captured by value, because the handler lives on in the option table after
    // aMin, aMax and aStore are gone.
    return [=](Options& aOptions, const std::string& aText) -> std::string {
        const std::optional<int64_t> lValue = ParseInteger(aText);
        if (!lValue)
        {
            return "'" + aText + "' is not a whole number";
        }
        // Both limits are allowed values. aStore is reached after this check, so it may narrow the
        // value to a smaller type if the limits fit that type, and a refused value leaves the
        // options as they were.
        if (*lValue < aMin || *lValue > aMax)
        {
            return "'" + aText + "' is outside " + std::to_string(aMin) + " to " + std::to_string(aMax);
        }
        aStore(aOptions, *lValue);
        return std::string();
    };
}

// Longest time a time option takes, in seconds: a year. Longer times would
// overflow the clock's representation and are no use for a viewer anyway.
constexpr double kMaxSeconds = 365.0 * 24 * 3600;

// A number greater than 0 (or at least 0 when aAllowZero), at most aMax.
Handler Positive(bool aAllowZero, double aMax, const std::function<void(Options&, double)>& aStore)
{
    // The same pattern as Integer: captured by value, checked in full, then stored. The checks go
    // from "not a number" to the sign to the upper limit, so that the message names the first
    // thing that is wrong.
    return [=](Options& aOptions, const std::string& aText) -> std::string {
        const std::optional<double> lValue = ParseNumber(aText);
        if (!lValue)
        {
            return "'" + aText + "' is not a number";
        }
        if (*lValue < 0.0 || (*lValue == 0.0 && !aAllowZero))
        {
            return aAllowZero ? "'" + aText + "' must not be negative" : "'" + aText + "' must be greater than 0";
        }
        if (*lValue > aMax)
        {
            char lMax[32];
            // Prints the limit without decimals, so the longest time reads 31536000 and not
            // 31536000.000000.
            std::snprintf(lMax, sizeof(lMax), "%.0f", aMax);
            return "'" + aText + "' is more than " + lMax;
        }
        aStore(aOptions, *lValue);
        return std::string();
    };
}

// The recorder writes MP4 files, and a name that says otherwise would
// mislead whoever opens it. ".mp4" alone is a name too (a hidden file).
bool HasMp4Extension(const std::string& aPath)
{
    // Without this check size() - 4 would wrap around to a huge position, and substr would throw
    // for a short name.
    if (aPath.size() < 4)
    {
        return false;
    }
    std::string lExtension = aPath.substr(aPath.size() - 4);
    // The case of the letters does not matter, so "a.MP4" passes. tolower is given an unsigned
    // char because a negative char is outside the values it is defined for.
    std::transform(lExtension.begin(), lExtension.end(), lExtension.begin(),
                   [](unsigned char aChar) { return static_cast<char>(std::tolower(aChar)); });
    return lExtension == ".mp4";
}

// One of a fixed list of words.
Handler Choice(const std::vector<std::string>& aWords,
               const std::function<void(Options&, const std::string&)>& aStore)
{
    const auto lParse = [=](Options& aOptions, const std::string& aText) -> std::string {
        // The word has to match exactly, capitals included: "continuous" is refused where the list
        // has "Continuous".
        if (std::find(aWords.begin(), aWords.end(), aText) == aWords.end())
        {
            std::string lList;
            for (const std::string& lWord : aWords)
            {
                lList += (lList.empty() ? "" : ", ") + lWord;
            }
            return "'" + aText + "' is not one of " + lList;
        }
        aStore(aOptions, aText);
        return std::string();
    };
    // The same list goes to the parser and into mWords, so the shell completion offers just the
    // words that the parser accepts.
    return Handler(lParse, aWords);
}

// A flag; in a settings file its value is "1" or "0".
Handler Flag(const std::function<void(Options&, bool)>& aStore)
{
    return [=](Options& aOptions, const std::string& aText) -> std::string {
        // On the command line ParseOptions passes "1" for a flag. The "0" can come from a settings
        // file, for a flag that is persisted.
        if (aText != "1" && aText != "0")
        {
            return "'" + aText + "' is not 1 or 0";
        }
        aStore(aOptions, aText == "1");
        return std::string();
    };
}

// Read in both directions: the --deinterlacing option looks up the type of a name,
// DeinterlacingName the name of a type. Names and types must each appear once. The option's help
// text and its error message spell the names out, so they have to follow a change here.
constexpr struct
{
    const char* mName;
    LxDeinterlacingType mType;
} kDeinterlacingNames[] = {
    {"disabled", LxDeinterlacingDisabled},
    {"weaving-half", LxDeinterlacingWeavingHalf},
    {"weaving-full", LxDeinterlacingWeavingFull},
    {"blending", LxDeinterlacingBlending},
    {"line-doubling", LxDeinterlacingLineDoubling},
};

// What some options do nothing without (see Need).
bool HasCountedMode(const Options& aOptions)
{
    const auto lCounted = [](const std::string& aMode) {
        return aMode == "MultiFrame" || aMode == "MultiFrameReadout";
    };
    // The option, where given, decides alone; the features are looked at when it is absent.
    // "--acquisition-mode Continuous" is thus not counted, whatever --set says.
    if (aOptions.mAcquisitionMode)
    {
        return lCounted(*aOptions.mAcquisitionMode);
    }
    // Set as a feature, on the command line or by a settings file.
    return std::any_of(aOptions.mFeatures.begin(), aOptions.mFeatures.end(), [&](const auto& aFeature) {
        return aFeature.first == "AcquisitionMode" && lCounted(aFeature.second);
    });
}

bool HasBufferLog(const Options& aOptions)
{
    // An option that was not given counts as off.
    return aOptions.mBufferLogErrors.value_or(false) || aOptions.mBufferLogAll.value_or(false);
}

// A Need holds a plain function pointer, so its test may not capture anything; all it knows comes
// from the Options. This one is met when none of the three options that print something and exit
// is given.
constexpr Need kNeedsARun = {"a run, not --list, --features or --get", [](const Options& aOptions) {
                                 return !aOptions.mList && !aOptions.mPrintFeatures && aOptions.mGet.empty();
                             }};
constexpr Need kNeedsCountedMode = {"a counted --acquisition-mode (MultiFrame or MultiFrameReadout)", HasCountedMode};
constexpr Need kNeedsBufferLog = {"--buffer-log errors or all", HasBufferLog};
// Also met while no buffer is logged, so "--buffer-log off" may stand alone whereas "--buffer-log
// errors" asks for --print-log. kNeedsBufferLog is the other half: --print-log in turn asks for
// errors or all.
constexpr Need kNeedsPrintLog = {"--print-log (unless off)", [](const Options& aOptions) {
                                     return aOptions.mPrintLog || !HasBufferLog(aOptions);
                                 }};
// A settings file may switch the display thread's overlay on.
constexpr Need kNeedsChunkOverlay = {"--chunk-overlay", [](const Options& aOptions) {
                                         return aOptions.mChunkOverlay.value_or(false) || aOptions.mLoadSettings;
                                     }};
// The --device handler refuses a name given twice, so the size counts different names.
constexpr Need kNeedsGroup = {"more than one --device",
                              [](const Options& aOptions) { return aOptions.mDevices.size() > 1; }};
constexpr Need kNeedsTrigger = {"--trigger", [](const Options& aOptions) { return aOptions.mTrigger.has_value(); }};
constexpr Need kNeedsRecord = {"--record", [](const Options& aOptions) { return aOptions.mRecordPath.has_value(); }};
constexpr Need kNeedsServe = {"--serve", [](const Options& aOptions) { return aOptions.mServe.has_value(); }};
constexpr Need kNeedsHistogram = {"--histogram",
                                  [](const Options& aOptions) { return aOptions.mHistogramPath.has_value(); }};
constexpr Need kNeedsSnapshot = {"--snapshot",
                                 [](const Options& aOptions) { return aOptions.mSnapshotPattern.has_value(); }};

// The option table: each option's row, under the heading of its group.
// Adding an option is adding its row here (and its member to Options): the
// parser, the settings files, --help, the man page and the shell completion
// all read this table. See docs/ARCHITECTURE.md.
std::vector<OptionSpec> Rows()
{
    // The values of a row follow the order of OptionSpec's members, so a row with a need has to
    // spell out mVirtualOnly before it, as in "false, kNeedsRecord". A bare lambda becomes a
    // Handler without words. The first row must be a heading, because OptionTable gives each
    // option the title last seen.
    return {
        Heading("What to do"),
        {"list", nullptr, false, "list the cameras found (ID, vendor, model, serial number, transport, address) and exit",
         Flag([](Options& aOptions, bool aValue) { aOptions.mList = aValue; })},
        {"features", nullptr, false,
         "print the camera's features by category (type, access, value, range or entries) and exit",
         Flag([](Options& aOptions, bool aValue) { aOptions.mPrintFeatures = aValue; })},
        {"get", "FEATURE", false, "print the value of a camera feature (or of a stream parameter) and exit (repeatable)",
         [](Options& aOptions, const std::string& aText) -> std::string {
             if (aText.empty())
             {
                 return "the feature name is empty";
             }
             // Each --get adds a name, in the order given. The list being non-empty is also what
             // tells kNeedsARun that there will be no run.
             aOptions.mGet.push_back(aText);
             return std::string();
         }},
        {"duration", "SECONDS", false, "stop after this time",
         Positive(true, kMaxSeconds, [](Options& aOptions, double aValue) { aOptions.mDurationSeconds = aValue; }),
         false, kNeedsARun},
        {"frames", "N", false, "stop after this many frames received",
         Integer(1, INT64_MAX,
                 [](Options& aOptions, int64_t aValue) { aOptions.mMaxFrames = static_cast<uint64_t>(aValue); }),
         false, kNeedsARun},
        Heading("Camera"),
        {"device", "ID", true,
         "camera to open: its ID, serial number or IP address, gev://ADDRESS or u3v://SERIAL (default: virtual, "
         "the built-in virtual camera); given more than once, the cameras run together as a group, each named "
         "by its ID in the lines and the file names",
         [](Options& aOptions, const std::string& aText) -> std::string {
             if (aText.empty())
             {
                 return "the device name is empty";
             }
             if (std::find(aOptions.mDevices.begin(), aOptions.mDevices.end(), aText) != aOptions.mDevices.end())
             {
                 return "'" + aText + "' is given twice";
             }
             // mDevice keeps the first name and mDevices all of them in order, so the two agree
             // when a single camera is given. The refusals stand before this point, so a bad name
             // changes neither.
             if (aOptions.mDevices.empty())
             {
                 aOptions.mDevice = aText;
             }
             aOptions.mDevices.push_back(aText);
             return std::string();
         }},
        {"trigger", "KIND", false,
         "trigger the group's cameras in step: software (TriggerSoftware sent to every camera in one pass; "
         "GigE Vision action commands are not offered, as Aravis has none), and group the frames of each "
         "trigger into a set",
         Choice({"software"}, [](Options& aOptions, const std::string& aText) { aOptions.mTrigger = aText; }),
         false, kNeedsGroup},
        {"trigger-rate", "HZ", false, "triggers per second of --trigger (default 10)",
         Positive(false, 10000.0, [](Options& aOptions, double aValue) { aOptions.mTriggerRate = aValue; }), false,
         kNeedsTrigger},
        {"width", "N", true, "image width in pixels",
         Integer(1, 65535, [](Options& aOptions, int64_t aValue) { aOptions.mWidth = aValue; })},
        {"height", "N", true, "image height in pixels",
         Integer(1, 65535, [](Options& aOptions, int64_t aValue) { aOptions.mHeight = aValue; })},
        {"pixel-format", "NAME", true, "pixel format by its standard name (Mono8, RGB8, BayerRG8, ...)",
         [](Options& aOptions, const std::string& aText) -> std::string {
             // Just emptiness is refused here; the name is kept as text and not compared with a
             // list of formats.
             if (aText.empty())
             {
                 return "the pixel format is empty";
             }
             aOptions.mPixelFormat = aText;
             return std::string();
         }},
        {"frame-rate", "FPS", true, "acquisition frame rate",
         Positive(false, 1e6, [](Options& aOptions, double aValue) { aOptions.mFrameRate = aValue; })},
        {"acquisition-mode", "MODE", true,
         "Continuous, SingleFrame, MultiFrame, SingleFrameReadout or MultiFrameReadout; the counted modes end "
         "the run by themselves",
         Choice({"Continuous", "SingleFrame", "MultiFrame", "SingleFrameReadout", "MultiFrameReadout"},
                [](Options& aOptions, const std::string& aText) { aOptions.mAcquisitionMode = aText; })},
        {"frame-count", "N", true, "frames of the MultiFrame modes",
         Integer(1, INT32_MAX, [](Options& aOptions, int64_t aValue) { aOptions.mFrameCount = aValue; }),
         false, kNeedsCountedMode},
        // The display thread gives a buffer back only once the next one has
        // arrived, so a single buffer would stall the stream after one frame.
        {"buffer-count", "N", true, "buffers of the pipeline, 2 or more (default: a quarter of a second of frames at the camera's frame rate, 16 to 1024 and 1 GiB at most)",
         Integer(2, 1024,
                 [](Options& aOptions, int64_t aValue) { aOptions.mBufferCount = static_cast<uint32_t>(aValue); })},
        {"set", "FEATURE=VALUE", false,
         "set any camera feature from text, after the options above (repeatable); the virtual camera's faults "
         "are features too, and so are the stream's parameters (PacketResend, PacketSize, PacketTimeout, "
         "InitialPacketTimeout, FrameRetention, PacketRequestRatio, SocketBufferSize, DataReceiverType (1 "
         "Aravis's packet socket, 0 its UDP socket) of a real camera); a "
         "command runs with the value execute (or none)",
         [](Options& aOptions, const std::string& aText) -> std::string {
             const std::optional<std::pair<std::string, std::string>> lFeature = ParseFeature(aText);
             if (!lFeature)
             {
                 return "'" + aText + "' is not FEATURE=VALUE";
             }
             // Repeated features are all kept, in the order given. They go to the end of the list,
             // behind the mLoadedFeatures entries that came from a settings file;
             // ApplyPersistedOption relies on that division.
             aOptions.mFeatures.push_back(*lFeature);
             return std::string();
         }},
        {"chunks", nullptr, true, "send chunk data with every image",
         Flag([](Options& aOptions, bool aValue) { aOptions.mChunks = aValue; })},
        {"payload", "FORM", true, "payload form: image, chunk (chunk-data image), multipart or h264",
         Choice({"image", "chunk", "multipart", "h264"},
                [](Options& aOptions, const std::string& aText) { aOptions.mPayload = aText; }), true},
        {"transport", "KIND", true, "how the camera presents itself: gev (default), u3v or rtp",
         Choice({"gev", "u3v", "rtp"},
                [](Options& aOptions, const std::string& aText) { aOptions.mTransport = aText; }), true},
        {"pattern", "NAME", true, "test pattern: Off (the default: a moving diagonal ramp), Black, White, GreyHorizontalRamp, "
         "GreyVerticalRamp, the three Grey...RampMoving, ColorBar (eight bars across the image) or PseudoRandom",
         [](Options& aOptions, const std::string& aText) -> std::string {
             if (aText.empty())
             {
                 return "the pattern name is empty";
             }
             aOptions.mPattern = aText;
             return std::string();
         }, true},
        {"interlaced", nullptr, true, "send each frame as an odd and an even field",
         Flag([](Options& aOptions, bool aValue) { aOptions.mInterlaced = aValue; }), true},
        {"fault", "KIND=N", false,
         "make every N-th block fail: missing-packets, skipped-id, device-drop or resend (repeatable)",
         [](Options& aOptions, const std::string& aText) -> std::string {
             // Maps the short kind the user types to the camera feature that is stored. The help
             // text and the last error message name the kinds too and have to change along with
             // this table.
             static constexpr struct
             {
                 const char* mKind;
                 const char* mFeature;
             } kFaults[] = {{"missing-packets", "FaultMissingPacketsInterval"},
                            {"skipped-id", "FaultSkippedBlockIDInterval"},
                            {"device-drop", "FaultDeviceDropInterval"},
                            {"resend", "FaultResendInterval"}};
             const size_t lEqual = aText.find('=');
             // Without an '=' lEqual is npos and the whole text is the kind. "resend" alone is
             // therefore recognised and told that it needs an interval, rather than being called
             // an unknown kind.
             const std::string lKind = aText.substr(0, lEqual);
             for (const auto& lFault : kFaults)
             {
                 if (lKind != lFault.mKind)
                 {
                     continue;
                 }
                 const std::optional<int64_t> lInterval =
                     lEqual == std::string::npos ? std::nullopt : ParseInteger(aText.substr(lEqual + 1));
                 // "resend=10" stores FaultResendInterval with 10, and 0 is accepted as well.
                 // "resend=-1", "resend=" and "resend=x" all end in this message.
                 if (!lInterval || *lInterval < 0)
                 {
                     return "'" + aText + "' needs an interval of 0 or more, as " + lKind + "=10";
                 }
                 aOptions.mFaults.emplace_back(lFault.mFeature, *lInterval);
                 return std::string();
             }
             // Reached when no row of the table matched, so the message names the kind without its
             // interval.
             return "'" + lKind + "' is not missing-packets, skipped-id, device-drop or resend";
         }, true},
        Heading("Real cameras"),
        // Losing a real camera, and having it back.
        {"reconnect", nullptr, false,
         "when the camera stops answering, wait for it to come back (the run's time and Ctrl-C still end the "
         "run), then open and configure it again and stream on; lxview says how long the gap was; in a group, "
         "per camera, while the others go on",
         Flag([](Options& aOptions, bool aValue) { aOptions.mReconnect = aValue; })},
        Heading("Display"),
        {"target-fps", "N", false, "display rate to aim at (default 30)",
         Integer(0, 1000, [](Options& aOptions, int64_t aValue) {
             // The limits of 0 to 1000 make the cast to the narrower type keep the value. The same
             // holds for the other casts in this table's Integer rows.
             aOptions.mTargetFPS = static_cast<unsigned int>(aValue);
         })},
        {"vsync", nullptr, false, "mark the display as synchronised to the screen",
         Flag([](Options& aOptions, bool aValue) { aOptions.mVSync = aValue; })},
        {"keep-partial", nullptr, false, "show incomplete images too",
         Flag([](Options& aOptions, bool aValue) { aOptions.mKeepPartial = aValue; })},
        {"deinterlacing", "MODE", false, "disabled, weaving-half (default), weaving-full, blending or line-doubling",
         [](Options& aOptions, const std::string& aText) -> std::string {
             // Looks the name up in kDeinterlacingNames instead of using Choice, because each word
             // stands for a type that has to be stored.
             for (const auto& lEntry : kDeinterlacingNames)
             {
                 if (aText == lEntry.mName)
                 {
                     aOptions.mDeinterlacing = lEntry.mType;
                     return std::string();
                 }
             }
             return "'" + aText + "' is not disabled, weaving-half, weaving-full, blending or line-doubling";
         }},
        {"tap-geometry", "NAME", true, "rebuild multi-tap images of this geometry (Geometry_2XE_1Y, ...; none)",
         [](Options& aOptions, const std::string& aText) -> std::string {
             // "none" has to be dealt with before the lookup: it stores LxTapGeometryUnknown, the
             // very value by which the lookup reports a name it does not know.
             if (aText == "none")
             {
                 aOptions.mTapGeometry = LxTapGeometryUnknown;
                 return std::string();
             }
             const LxTapGeometryEnum lGeometry = LxTapFilter::GetGeometryFromName(LxString(aText));
             if (lGeometry == LxTapGeometryUnknown)
             {
                 return "'" + aText + "' is not a tap geometry";
             }
             aOptions.mTapGeometry = lGeometry;
             return std::string();
         }},
        {"chunk-overlay", nullptr, false, "build the chunk-data overlay text",
         Flag([](Options& aOptions, bool aValue) { aOptions.mChunkOverlay = aValue; })},
        {"buffer-log", "WHAT", true, "log buffers: off, errors or all",
         Choice({"off", "errors", "all"},
                [](Options& aOptions, const std::string& aText) {
                    // Both members are set each time, so a later --buffer-log replaces an earlier
                    // one completely. "errors" gives true and false, "all" false and true, "off"
                    // false for both.
                    aOptions.mBufferLogErrors = aText == "errors";
                    aOptions.mBufferLogAll = aText == "all";
                }),
         false, kNeedsPrintLog},
        {"chunk-log", nullptr, true, "add the chunk data to the buffer log",
         Flag([](Options& aOptions, bool aValue) { aOptions.mChunkLog = aValue; }),
         false, kNeedsBufferLog},
        Heading("Analysis"),
        {"range-filter", "MODE", true,
         "stretch the contrast of the shown frames: off, auto (thresholds from each frame) or DARK,LIGHT "
         "(0 to 255, DARK below LIGHT)",
         [](Options& aOptions, const std::string& aText) -> std::string {
             if (aText == "off" || aText == "auto")
             {
                 // The thresholds mDark and mLight are left as they are; they are set together
                 // with the Fixed mode below.
                 aOptions.mRangeFilter =
                     aText == "off" ? Options::RangeFilterMode::Off : Options::RangeFilterMode::Auto;
                 return std::string();
             }
             const std::vector<std::optional<int64_t>> lValues = ParseList(aText);
             // The count and the presence of both numbers are tested before the values are read.
             // Checking DARK from below and LIGHT from above is enough, as DARK < LIGHT bounds the
             // other two ends. "16,235" passes; "100,100" and "235,16" do not.
             if (lValues.size() != 2 || !lValues[0] || !lValues[1] || *lValues[0] < 0 || *lValues[1] > 255 ||
                 *lValues[0] >= *lValues[1])
             {
                 return "'" + aText + "' is not off, auto or DARK,LIGHT with 0 <= DARK < LIGHT <= 255";
             }
             aOptions.mRangeFilter = Options::RangeFilterMode::Fixed;
             aOptions.mDark = static_cast<unsigned char>(*lValues[0]);
             aOptions.mLight = static_cast<unsigned char>(*lValues[1]);
             return std::string();
         }},
        {"analyze", "REGION", true,
         "measure the grey levels of the shown frames (mean, standard deviation): whole or X,Y,WIDTH,HEIGHT",
         [](Options& aOptions, const std::string& aText) -> std::string {
             if (aText == "whole")
             {
                 // Four zeros stand for the whole image. A typed region cannot be mistaken for it,
                 // since its width and height have to be at least 1.
                 aOptions.mAnalyze = std::array<int, 4>{0, 0, 0, 0};
                 return std::string();
             }
             const std::vector<std::optional<int64_t>> lValues = ParseList(aText);
             bool lValid = lValues.size() == 4;
             // lValid in the loop's condition stops at the first bad entry and keeps a list of the
             // wrong length from being indexed at all.
             for (size_t lIndex = 0; lValid && lIndex < 4; ++lIndex)
             {
                 // The first two entries are X and Y and may be 0, the last two are the sizes and
                 // start at 1. "0,0,64,48" is accepted and "0,0,0,48" refused.
                 const int64_t lMin = lIndex < 2 ? 0 : 1;
                 lValid = lValues[lIndex] && *lValues[lIndex] >= lMin && *lValues[lIndex] <= 65535;
             }
             if (!lValid)
             {
                 return "'" + aText + "' is not whole or X,Y,WIDTH,HEIGHT (X, Y from 0, WIDTH, HEIGHT from 1)";
             }
             aOptions.mAnalyze = std::array<int, 4>{static_cast<int>(*lValues[0]), static_cast<int>(*lValues[1]),
                                                    static_cast<int>(*lValues[2]), static_cast<int>(*lValues[3])};
             return std::string();
         }},
        Heading("Recording"),
        {"record", "FILE.mp4", false, "record the frames into an MP4 file (H.264)",
         [](Options& aOptions, const std::string& aText) -> std::string {
             // Has a message of its own; an empty name would otherwise be told that it lacks the
             // extension.
             if (aText.empty())
             {
                 return "the file name is empty";
             }
             if (!HasMp4Extension(aText))
             {
                 return "'" + aText + "' does not end in .mp4";
             }
             aOptions.mRecordPath = aText;
             return std::string();
         }},
        {"mp4-layout", "LAYOUT", true,
         "fragmented (default: the recording plays up to its last second however the run ends) or standard "
         "(readable only once the run has ended normally)",
         Choice({"fragmented", "standard"},
                [](Options& aOptions, const std::string& aText) {
                    // Choice has let through just the two words, so whatever is not "standard" is
                    // "fragmented".
                    aOptions.mMp4Layout = aText == "standard" ? LxMp4LayoutStandard : LxMp4LayoutFragmented;
                }),
         false, kNeedsRecord},
        {"record-queue", "FRAMES", true,
         "frames that wait for the encoder's own thread while the next ones are converted (default 2, at most 16; "
         "0: no encoder thread)",
         Integer(0, LxMp4Writer::kMaxQueueDepth,
                 [](Options& aOptions, int64_t aValue) { aOptions.mRecordQueue = static_cast<unsigned int>(aValue); }),
         false, kNeedsRecord},
        {"bitrate", "BITS", true, "average bit rate of the recording in bits per second (0: constant quality)",
         Integer(0, 1000000000, [](Options& aOptions, int64_t aValue) {
             aOptions.mBitrate = static_cast<unsigned int>(aValue);
         }),
         false, kNeedsRecord},
        {"record-frames", "WHICH", true,
         "shown (default: the frames displayed, after deinterlacing and taps) or all (every image)",
         Choice({"shown", "all"},
                [](Options& aOptions, const std::string& aText) { aOptions.mRecordAll = aText == "all"; }),
         false, kNeedsRecord},
        Heading("Output files"),
        {"snapshot", "PATTERN", false,
         "write the shown frames as PNG or TIFF files: a name with a frame number (frames/img-%05d.png) or "
         "one plain name",
         [](Options& aOptions, const std::string& aText) -> std::string {
             SnapshotPattern lPattern;
             std::string lError;
             // The pattern is parsed here so that a bad one is refused while the options are read.
             // The parsed form is dropped and the text itself stored.
             if (!SnapshotPattern::Parse(aText, lPattern, lError))
             {
                 return lError;
             }
             aOptions.mSnapshotPattern = aText;
             return std::string();
         }},
        {"snapshot-every", "N", false,
         "write every N-th shown frame, counting from the first (default: the first only; a plain name is "
         "replaced each time)",
         Integer(1, INT64_MAX,
                 [](Options& aOptions, int64_t aValue) { aOptions.mSnapshotEvery = static_cast<uint64_t>(aValue); }),
         false, kNeedsSnapshot},
        {"snapshot-raw", nullptr, false,
         "write the frames as delivered rather than as displayed (8 bits, demosaiced): Mono8 as it is, deeper "
         "grey (Mono10, Mono12, Mono16) as 16-bit grey with the bits kept, a Bayer mosaic as grey (8 or 16 "
         "bits) with its colour filter pattern in the file (CFAPattern=RGGB, ...), RGB8 as it is, deeper colour "
         "as 16-bit RGB, YUV forms as RGB8",
         Flag([](Options& aOptions, bool aValue) { aOptions.mSnapshotRaw = aValue; }),
         false, kNeedsSnapshot},
        {"histogram", "FILE.png", false,
         "plot the last histogram into an image file when the run ends: the analysis's (the whole image "
         "unless --analyze says otherwise) or, with --range-filter alone, the range filter's",
         [](Options& aOptions, const std::string& aText) -> std::string {
             // The format follows from the file's name. The message lists the endings by hand, so
             // it has to be kept in step with what GetFormat recognises.
             if (LxImageFile::GetFormat(aText.c_str()) == LxImageFileFormat::Unknown)
             {
                 return "'" + aText + "' does not end in .png, .tif or .tiff";
             }
             aOptions.mHistogramPath = aText;
             return std::string();
         }},
        {"histogram-size", "WIDTHxHEIGHT", false,
         "the size of --histogram's plot in pixels (default 640x400; 240x160 to 8192x8192)",
         [](Options& aOptions, const std::string& aText) -> std::string {
             unsigned int lWidth = 0;
             unsigned int lHeight = 0;
             // Takes a character left over after the two numbers. "640x400" fills two fields and
             // is accepted, while "640x400px" fills a third and is refused.
             char lEnd = 0;
             // At most five digits are read per number, so the values cannot overflow. %u would
             // also skip leading blanks or take a sign, which the isdigit test rules out for the
             // width. It must come after the sscanf test: for an empty text sscanf does not return
             // 2, and front() is not reached.
             if (std::sscanf(aText.c_str(), "%5ux%5u%c", &lWidth, &lHeight, &lEnd) != 2 ||
                 !std::isdigit(static_cast<unsigned char>(aText.front())) || lWidth < kHistogramPlotMinWidth ||
                 lHeight < kHistogramPlotMinHeight || lWidth > kHistogramPlotMaxSide ||
                 lHeight > kHistogramPlotMaxSide)
             {
                 return "'" + aText + "' is not WIDTHxHEIGHT from 240x160 to 8192x8192";
             }
             aOptions.mHistogramSize = {lWidth, lHeight};
             return std::string();
         },
         false, kNeedsHistogram},
        {"stats-json", "FILE", false,
         "write each status period and the summary as one JSON object per line to FILE; - for the standard "
         "output, which then carries nothing else (the text goes to the standard error)",
         [](Options& aOptions, const std::string& aText) -> std::string {
             // Just emptiness is refused; "-" is stored like any other name.
             if (aText.empty())
             {
                 return "the file name is empty";
             }
             aOptions.mStatsJsonPath = aText;
             return std::string();
         }},
        {"save-settings", "FILE", false, "write the settings in effect to FILE when the run ends",
         [](Options& aOptions, const std::string& aText) -> std::string {
             if (aText.empty())
             {
                 return "the file name is empty";
             }
             // Besides naming the file, a value here makes CheckNeeds let persisted options pass
             // without their companion.
             aOptions.mSaveSettings = aText;
             return std::string();
         }},
        Heading("Terminal and window"),
        {"window", nullptr, false,
         "show the frames in a window: q or Escape quits, space pauses the picture, s writes a snapshot, h shows "
         "the histogram, o the texts, r switches the range filter, f full screen",
         [](Options& aOptions, const std::string&) -> std::string {
             // Ignores its text, unlike Flag: the option is not persisted, so no "0" can reach it
             // from a settings file, and ParseOptions passes "1". The same goes for --print-log,
             // --print-overlay and --verbose.
             aOptions.mWindow = true;
             return std::string();
         }},
        {"status-period", "SECONDS", false, "time between status lines (default 1)",
         Positive(false, kMaxSeconds,
                  [](Options& aOptions, double aValue) { aOptions.mStatusPeriodSeconds = aValue; })},
        {"print-log", nullptr, false, "print the buffer log lines",
         [](Options& aOptions, const std::string&) -> std::string {
             aOptions.mPrintLog = true;
             return std::string();
         },
         false, kNeedsBufferLog},
        {"print-overlay", nullptr, false, "print the overlay text with the status lines",
         [](Options& aOptions, const std::string&) -> std::string {
             aOptions.mPrintOverlay = true;
             return std::string();
         },
         false, kNeedsChunkOverlay},
        Heading("Web server"),
        {"serve", "[ADDRESS:]PORT", false,
         "serve the camera to web browsers on ADDRESS:PORT (default address 127.0.0.1); any other address than "
         "the loopback needs a token (--serve-token, or one made up and printed)",
         [](Options& aOptions, const std::string& aText) -> std::string {
             ServeAddress lAddress;
             std::string lError;
             if (!ParseServeAddress(aText, lAddress, lError))
             {
                 return lError;
             }
             // Stores the parsed address and not the text, so the later code needs no second
             // parse. It is set after the check has passed, which keeps a refused address out of
             // mServe.
             aOptions.mServe = lAddress;
             return std::string();
         }},
        {"serve-token", "TOKEN", false,
         "the token that every request to --serve must carry (16 to 128 letters, digits, '-' or '_')",
         [](Options& aOptions, const std::string& aText) -> std::string {
             std::string lError;
             if (!CheckServeToken(aText, lError))
             {
                 return lError;
             }
             // Stored once CheckServeToken has accepted it; otherwise that function's own message
             // is handed on to the user.
             aOptions.mServeToken = aText;
             return std::string();
         },
         false, kNeedsServe},
        {"serve-viewers", "N", false, "the most browsers --serve shows the picture to at once (default 16)",
         Integer(1, 64, [](Options& aOptions, int64_t aValue) {
             aOptions.mServeViewers = static_cast<unsigned int>(aValue);
         }),
         false, kNeedsServe},
        Heading("Messages and settings"),
        {"verbose", nullptr, false, "show the library's own log lines (progress and above) on standard error",
         [](Options& aOptions, const std::string&) -> std::string {
             // Writes the same member as --log-level, so of the two the one further right on the
             // command line decides.
             aOptions.mLogPriority = QxUtilsLib::PriorityProgress;
             return std::string();
         }},
        {"log-level", "LEVEL", false,
         "show the library's own log lines from LEVEL up on standard error: progress, warning, error or off "
         "(default: off, or what LX_LOG_LEVEL says; lxview reports failures itself)",
         Choice({"progress", "warning", "error", "off"},
                [](Options& aOptions, const std::string& aText) {
                    // The last branch is "off", the one word left once Choice has refused
                    // everything outside its list.
                    aOptions.mLogPriority = aText == "progress"  ? QxUtilsLib::PriorityProgress
                                            : aText == "warning" ? QxUtilsLib::PriorityWarning
                                            : aText == "error"   ? QxUtilsLib::PriorityError
                                                                 : QxUtilsLib::kLogOff;
                })},
        {"load-settings", "FILE", false, "read settings from FILE; options on the command line win",
         [](Options& aOptions, const std::string& aText) -> std::string {
             if (aText.empty())
             {
                 return "the file name is empty";
             }
             // Just the name is stored here and the file is not read. Options further right are
             // thus still parsed ahead of the file's entries, and win over them wherever they
             // stand.
             aOptions.mLoadSettings = aText;
             return std::string();
         }},
        // Answered by the parser itself, before any other option is used.
        {"help", nullptr, false, "show this text and exit", Handler()},
        {"version", nullptr, false, "show lxview's version and exit", Handler()},
    };
}

// The usual one-letter forms of the options used most.
constexpr struct
{
    // The case of a letter counts: 'v' is --verbose and 'V' is --version. The table is searched by
    // letter and by name, and the first match is taken, so neither may appear twice.
    char mLetter;
    const char* mName;
} kShortOptions[] = {
    {'d', "device"}, {'n', "frames"}, {'t', "duration"}, {'o', "record"},
    {'v', "verbose"}, {'h', "help"}, {'V', "version"},
};

} // namespace

const std::vector<OptionSpec>& OptionTable()
{
    // Built at the first call and not changed afterwards, so pointers to its entries, such as
    // those FindSpec returns, stay valid until the program ends.
    static const std::vector<OptionSpec> kSpecs = [] {
        std::vector<OptionSpec> lSpecs;
        const char* lGroup = nullptr;
        for (OptionSpec& lRow : Rows())
        {
            if (lRow.mName == nullptr)
            {
                // The title is a string literal, so the pointer outlives the temporary rows from
                // which it is taken. The heading itself is left out of the result, which means
                // that each entry of the finished table has a name.
                lGroup = lRow.mHelp;
                continue;
            }
            lRow.mGroup = lGroup;
            lSpecs.push_back(std::move(lRow));
        }
        return lSpecs;
    }();
    return kSpecs;
}

char ShortLetterOf(const char* aName)
{
    for (const auto& lShort : kShortOptions)
    {
        // Turning one side into a std::string makes this compare the characters; two const char*
        // would compare their addresses.
        if (std::string(lShort.mName) == aName)
        {
            return lShort.mLetter;
        }
    }
    return 0;
}

namespace
{

// The name has to match in full, without the dashes. Abbreviations are not completed: "frame"
// finds nothing, although "frames", "frame-rate" and "frame-count" exist. The result points into
// the table and is not the caller's to free.
const OptionSpec* FindSpec(const std::string& aName)
{
    for (const OptionSpec& lSpec : OptionTable())
    {
        if (aName == lSpec.mName)
        {
            return &lSpec;
        }
    }
    return nullptr;
}

// The opposite of ShortLetterOf; null for a letter that no option has.
const char* LongNameOf(char aLetter)
{
    for (const auto& lShort : kShortOptions)
    {
        if (lShort.mLetter == aLetter)
        {
            return lShort.mName;
        }
    }
    return nullptr;
}

// The key a persisted option is saved under: its name without the hyphens.
std::string PersistedKey(const char* aName)
{
    // "mp4-layout" becomes "mp4layout". Two persisted options may not differ by hyphens alone, or
    // they would share a key.
    std::string lKey(aName);
    lKey.erase(std::remove(lKey.begin(), lKey.end(), '-'), lKey.end());
    return lKey;
}

} // namespace

// Goes through the arguments from left to right and stops at the first problem. aOptions then
// keeps what the earlier arguments stored, so it is of use to the caller just when the outcome is
// Run.
ParseOutcome ParseOptions(int aArgc, const char* const* aArgv, Options& aOptions, std::string& aError)
{
    // Starts at 1 because the first entry is the program's own name.
    for (int lIndex = 1; lIndex < aArgc; ++lIndex)
    {
        const std::string lArgument = aArgv[lIndex];
        std::string lName;
        std::optional<std::string> lValue;
        std::string lShown; // the option as the user wrote it, for messages
        // A lone "-" is too short for this branch, and "--" is taken by neither this one nor the
        // next, so both end as unexpected arguments.
        if (lArgument.size() >= 2 && lArgument[0] == '-' && lArgument[1] != '-')
        {
            // -n 5 or -n5.
            const char* lLong = LongNameOf(lArgument[1]);
            lShown = lArgument.substr(0, 2);
            if (lLong == nullptr)
            {
                aError = "unknown option " + lShown;
                return ParseOutcome::Error;
            }
            lName = lLong;
            if (lArgument.size() > 2)
            {
                // The rest of the argument is the value as it stands: "-n5" gives "5", but "-n=5"
                // gives "=5", which is not a number. Letters cannot be bundled either, since "-vh"
                // is --verbose with the value "h" and is refused.
                lValue = lArgument.substr(2);
            }
        }
        else if (lArgument.rfind("--", 0) == 0 && lArgument.size() > 2)
        {
            lName = lArgument.substr(2);
            // Split at the first '=', so "--set=Gain=5" is the option set with the value "Gain=5".
            // "--frames=" has an empty value, which is not the same as none: the next argument is
            // not taken for it.
            const size_t lEqual = lName.find('=');
            if (lEqual != std::string::npos)
            {
                // The value has to be copied out before the next line cuts it off the name.
                lValue = lName.substr(lEqual + 1);
                lName.erase(lEqual);
            }
            lShown = "--" + lName;
        }
        else
        {
            aError = "unexpected argument '" + lArgument + "'";
            return ParseOutcome::Error;
        }

        if (lName == "help" || lName == "version")
        {
            if (lValue)
            {
                aError = lShown + " takes no value";
                return ParseOutcome::Error;
            }
            // Returns at once, so arguments further right are not looked at, while an error
            // further left has already been reported. Leaving before the handler is called is also
            // necessary: these two rows have an empty one, and calling an empty std::function
            // throws.
            return lName == "help" ? ParseOutcome::Help : ParseOutcome::Version;
        }
        const OptionSpec* lSpec = FindSpec(lName);
        if (lSpec == nullptr)
        {
            aError = "unknown option " + lShown;
            return ParseOutcome::Error;
        }
        if (lSpec->mValueName == nullptr)
        {
            if (lValue)
            {
                aError = lShown + " takes no value";
                return ParseOutcome::Error;
            }
            // The text that Flag takes for on, so that a flag goes through the same handler
            // whether it comes from here or from a settings file.
            lValue = "1";
        }
        else if (!lValue)
        {
            // The next argument is taken as the value whatever it looks like, even if it starts
            // with a dash. "--frames --list" therefore complains that '--list' is not a whole
            // number.
            if (lIndex + 1 >= aArgc)
            {
                aError = lShown + " needs a value (" + lSpec->mValueName + ")";
                return ParseOutcome::Error;
            }
            // Moving lIndex on here keeps the loop from reading the value again as an option.
            lValue = aArgv[++lIndex];
        }
        // An empty answer means that the value was accepted and is already stored in aOptions.
        const std::string lProblem = lSpec->mHandler.mParse(aOptions, *lValue);
        if (!lProblem.empty())
        {
            aError = lShown + ": " + lProblem;
            return ParseOutcome::Error;
        }
        if (lSpec->mPersisted)
        {
            // Keeps the text as typed, not the parsed value, so that it can go through the same
            // handler when it is loaded again. The entry also tells ApplyPersistedOption that the
            // command line has settled this key.
            aOptions.mPersisted[PersistedKey(lSpec->mName)] = *lValue;
        }
        // Just this function adds to mGiven here, so it names the options of the command line and
        // not those of a settings file.
        aOptions.mGiven.insert(lSpec->mName);
    }
    return ParseOutcome::Run;
}

// Has to see the whole result, as an option may stand before its companion on the command line, or
// the companion may come from a settings file. It reports the first unmet need in the table's
// order, not in the order typed.
bool CheckNeeds(const Options& aOptions, std::string& aError)
{
    for (const OptionSpec& lSpec : OptionTable())
    {
        // A persisted option does something when --save-settings keeps it
        // for a later run.
        const bool lKept = lSpec.mPersisted && aOptions.mSaveSettings;
        // "--bitrate 4000000" alone is refused because it needs --record, but passes with
        // --save-settings, as it is persisted. "--snapshot-every 5" is not persisted, so
        // --save-settings does not excuse it from needing --snapshot. Options that came from a
        // file are not in mGiven and so are not held to their needs.
        if (lSpec.mNeed.mMet != nullptr && !lKept && aOptions.mGiven.count(lSpec.mName) != 0 &&
            !lSpec.mNeed.mMet(aOptions))
        {
            aError = std::string("--") + lSpec.mName + " needs " + lSpec.mNeed.mWhat;
            return false;
        }
    }
    return true;
}

// Takes one entry of a settings file. An entry that the command line overrides counts as a success
// and changes nothing; false means an unknown name or a bad value, with aError saying which.
bool ApplyPersistedOption(const std::string& aName, const std::string& aValue, Options& aOptions,
                          std::string& aError)
{
    // The number in the key just makes it unique. What counts is the order of the calls, so the
    // entries have to be passed in the order in which the features are to stand.
    if (IsFeatureKey(aName))
    {
        const std::optional<std::pair<std::string, std::string>> lFeature = ParseFeature(aValue);
        if (!lFeature)
        {
            aError = aName + ": '" + aValue + "' is not FEATURE=VALUE";
            return false;
        }
        // The file's features come first, in the file's order, so that a
        // --set of the command line is applied after them and wins.
        const auto lGiven = aOptions.mFeatures.begin() + static_cast<std::ptrdiff_t>(aOptions.mLoadedFeatures);
        // Searches the command line's part of the list alone. A feature that the file itself names
        // twice is therefore kept twice.
        const bool lOnCommandLine = std::any_of(lGiven, aOptions.mFeatures.end(), [&](const auto& aGiven) {
            return aGiven.first == lFeature->first;
        });
        if (!lOnCommandLine)
        {
            // Goes in at the border between the two parts. With Gain=5 from the command line, the
            // file's Width=64 gives Width, Gain and a count of 1; Height=48 then gives Width,
            // Height, Gain and a count of 2. The insertion invalidates lGiven, which is why it is
            // worked out anew in each call.
            aOptions.mFeatures.insert(lGiven, *lFeature);
            ++aOptions.mLoadedFeatures;
        }
        return true;
    }
    for (const OptionSpec& lSpec : OptionTable())
    {
        // An option that is not persisted is passed over like a foreign one, so a file that names
        // "record" or "list" ends in the unknown setting error below.
        if (!lSpec.mPersisted || PersistedKey(lSpec.mName) != aName)
        {
            continue;
        }
        // Set by the command line or by an earlier entry of the file, so the first one wins. The
        // value is not even parsed, and a bad one goes unreported in this case.
        if (aOptions.mPersisted.count(aName) != 0)
        {
            return true;
        }
        const std::string lProblem = lSpec.mHandler.mParse(aOptions, aValue);
        if (!lProblem.empty())
        {
            aError = aName + ": " + lProblem;
            return false;
        }
        // Recorded like an option of the command line, so settings that were loaded are among
        // those to be saved again, and a second entry with this key is skipped.
        aOptions.mPersisted[aName] = aValue;
        return true;
    }
    aError = "unknown setting '" + aName + "'";
    return false;
}

// Belongs after the command line and the settings file have both been applied, because an
// --analyze or --range-filter from either of them makes the default set here unnecessary.
void ResolveImpliedOptions(Options& aOptions)
{
    // A range filter that was not given and one that is set to off are treated alike: neither has
    // a histogram to plot.
    const bool lRangeFilter = aOptions.mRangeFilter && *aOptions.mRangeFilter != Options::RangeFilterMode::Off;
    if (aOptions.mHistogramPath && !aOptions.mAnalyze && !lRangeFilter)
    {
        // The same four zeros that "--analyze whole" stores. mPersisted is not touched, so this
        // choice is not noted as a setting the user made.
        aOptions.mAnalyze = std::array<int, 4>{0, 0, 0, 0};
    }
}

// Counts from 1 for an index from 0: index 0 gives "set1", index 11 gives "set12". IsFeatureKey
// has to accept whatever is made here.
std::string FeatureKey(size_t aIndex)
{
    return kFeatureKeyPrefix + std::to_string(aIndex + 1);
}

// Gives back a name that --deinterlacing accepts, or "unknown", which it does not, for a type
// without a row in the table. The result is a string literal, so the caller has nothing to free.
const char* DeinterlacingName(LxDeinterlacingType aType)
{
    for (const auto& lEntry : kDeinterlacingNames)
    {
        if (lEntry.mType == aType)
        {
            return lEntry.mName;
        }
    }
    return "unknown";
}

} // namespace LxView
