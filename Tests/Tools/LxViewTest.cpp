// lxview run as a process, the way a user runs it.

#include "Fixtures/ProgramRun.h"
#include "Fixtures/XvfbServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <LxSdk/LxImage.h>
#include <LxSdk/LxImageFile.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "LxAppUtils/Mp4WriterTestSupport.h"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace
{

using testing::HasSubstr;

// Drives the built lxview program as a child process and checks what a user could see of it: exit
// status, standard output, standard error and the files it leaves behind. A test starts the
// program through RunLxView, or through a shell where a pipe or a limit is needed, and then reads
// figures out of the returned text with the small parsers below. Status 0 stands for a clean run,
// 2 for refused options or values and 1 for an output that cannot be written. Tests that need a
// signal send it from the output callback, once the text shows the run has got far enough.
const std::string kLxView = std::string(LX_TEST_BINARY_DIR) + "/bin/lxview";

using LxTest::RunResult;

// Runs lxview with aArguments. aOnOutput, when given, sees the standard output
// collected so far after each read and may signal the process (by its id).
RunResult RunLxView(const std::vector<std::string>& aArguments,
                    const std::function<void(const std::string&, pid_t)>& aOnOutput = nullptr)
{
    return LxTest::RunProgram(kLxView, aArguments, aOnOutput);
}

// Builds a path from the running test's name and this process's id, so tests running side by side
// do not share files. The same aName gives the same path throughout one test, which is why loops
// that reuse a path remove the file first. aName comes last and so keeps its ending, which matters
// where lxview checks for .mp4 or .png.
std::string TempPath(const std::string& aName)
{
    // This is null outside a running test, so TempPath must not be called from a static
    // initialiser.
    const testing::TestInfo* lInfo = testing::UnitTest::GetInstance()->current_test_info();
    return (std::filesystem::temp_directory_path() /
            ("lxview_" + std::string(lInfo->name()) + "_" + std::to_string(getpid()) + "_" + aName))
        .string();
}

// The number that follows aPrefix in aText (its first occurrence), or -1.
double NumberAfter(const std::string& aText, const std::string& aPrefix)
{
    const size_t lAt = aText.find(aPrefix);
    if (lAt == std::string::npos)
    {
        return -1;
    }
    // strtod skips leading blanks and stops at the first character that does not belong to the
    // number: for "Recorded: 20 frames" and the prefix "Recorded: " it returns 20. When it
    // consumes nothing, lEnd stays at lStart and the result is -1, just as for a missing prefix,
    // so a lower bound in a test fails in both cases.
    const char* lStart = aText.c_str() + lAt + aPrefix.size();
    char* lEnd = nullptr;
    const double lValue = std::strtod(lStart, &lEnd);
    return lEnd == lStart ? -1 : lValue;
}

// A count of the summary line, as the 150 of "150 frames received".
long SummaryNumber(const std::string& aOut, const std::string& aWhat)
{
    // The search starts at the summary because status lines higher up use some of the same words.
    // The text is then found with its leading blank, and the digits are collected backwards from
    // that blank: in "Summary: 150 frames received, 148 shown" the word "shown" leads to the blank
    // after 148 and gives 148. A run of a single frame prints "1 frame received", so asking for
    // "frames received" gives -1 there.
    const size_t lLine = aOut.find("Summary: ");
    // A missing summary passes npos on, so the one check below covers both a missing line and a
    // missing word.
    const size_t lAt = lLine == std::string::npos ? lLine : aOut.find(" " + aWhat, lLine);
    if (lAt == std::string::npos)
    {
        return -1;
    }
    size_t lDigits = lAt;
    // The cast is needed because isdigit is undefined for negative values, which a plain char
    // holds for bytes above 127 where char is signed.
    while (lDigits > 0 && std::isdigit(static_cast<unsigned char>(aOut[lDigits - 1])))
    {
        --lDigits;
    }
    return lDigits == lAt ? -1 : std::stol(aOut.substr(lDigits, lAt - lDigits));
}

// MatchesRegex has to match the whole text, not a part of it. Patterns meant for a passage within
// a longer output therefore begin and end with "(.|\n)*".
bool Matches(const std::string& aLine, const char* aPattern)
{
    return testing::Value(aLine, testing::MatchesRegex(aPattern));
}

TEST(LxView, HelpIsGroupedNarrowAndListsExitStatuses)
{
    const RunResult lRun = RunLxView({"--help"});
    EXPECT_EQ(lRun.mStatus, 0);
    EXPECT_EQ(lRun.mErr, "");
    for (const char* lOption :
         {"--device", "--width", "--height", "--pixel-format", "--frame-rate", "--acquisition-mode", "--frame-count",
          "--chunks", "--payload", "--set", "--duration", "--frames", "--target-fps", "--keep-partial",
          "--buffer-log", "--chunk-log", "--chunk-overlay", "--deinterlacing", "--tap-geometry", "--print-log",
          "--print-overlay", "--save-settings", "--load-settings", "--range-filter", "--analyze", "--record",
          "--bitrate", "--record-frames", "--fault", "--transport", "--window", "--help"})
    {
        // The blank after the name makes the check exact: "--record-frames" alone in the help does
        // not satisfy the search for "--record ".
        EXPECT_THAT(lRun.mOut, HasSubstr(std::string(lOption) + " ")) << lOption;
    }
    std::istringstream lLines(lRun.mOut);
    std::string lLine;
    std::vector<std::string> lGroups;
    while (std::getline(lLines, lLine))
    {
        EXPECT_LE(lLine.size(), 100u) << lLine;
        // A group heading is a line that starts in the first column and ends in a colon. Other
        // headings, such as "Exit status:", are collected as well, so the check below asks for a
        // superset rather than for equality.
        if (!lLine.empty() && lLine.back() == ':' && lLine[0] != ' ')
        {
            lGroups.push_back(lLine);
        }
    }
    EXPECT_THAT(lGroups, testing::IsSupersetOf({"Camera:", "Display:", "Analysis:", "Recording:", "Output files:"}));
    // The marks, on the option's own line or the one after it.
    EXPECT_TRUE(Matches(lRun.mOut, "(.|\n)*--pattern NAME +\\[virtual\\] (.|\n)*")) << lRun.mOut;
    // At most one line feed is allowed between the option and its mark, so the mark may stand on
    // the option's line or on the next one, but not further down where it would belong to another
    // option.
    EXPECT_TRUE(Matches(lRun.mOut, "(.|\n)*--bitrate BITS [^\n]*\n?[^\n]*needs --record(.|\n)*"));
    EXPECT_THAT(lRun.mOut, HasSubstr("Exit status:\n  0  "));
    EXPECT_THAT(lRun.mOut, HasSubstr("\n  1  "));
    EXPECT_THAT(lRun.mOut, HasSubstr("\n  2  "));
}

// The long names of --help's options, in its order.
std::vector<std::string> HelpOptions()
{
    std::vector<std::string> lNames;
    std::istringstream lLines(RunLxView({"--help"}).mOut);
    std::string lLine;
    while (std::getline(lLines, lLine))
    {
        const size_t lAt = lLine.find("--");
        // An option's line starts with two blanks and has its long name at column 6 at the latest,
        // as in "  -d, --device". A "--" further to the right is part of a description, such as
        // "needs --record", and is passed over.
        if (lLine.rfind("  ", 0) == 0 && lAt != std::string::npos && lAt <= 6)
        {
            // The name ends at the first blank or equals sign. If neither follows, find_first_of
            // gives npos and substr takes the rest of the line.
            lNames.push_back(lLine.substr(lAt, lLine.find_first_of(" =", lAt) - lAt));
        }
    }
    return lNames;
}

TEST(LxView, ManPageAndCompletionCarryEveryOptionOfTheHelp)
{
    const std::string lFolder = std::string(LX_TEST_BINARY_DIR) + "/Tools/lxview/";
    std::ifstream lManFile(lFolder + "lxview.1");
    const std::string lMan((std::istreambuf_iterator<char>(lManFile)), std::istreambuf_iterator<char>());
    const std::vector<std::string> lOptions = HelpOptions();
    // Guards the loops below: if the help's layout changed and HelpOptions found nothing, they
    // would pass without checking a single option.
    ASSERT_GT(lOptions.size(), 40u);
    for (const std::string& lOption : lOptions)
    {
        std::string lTroff; // the name as troff writes it: each hyphen escaped
        for (const char lChar : lOption)
        {
            lTroff += lChar == '-' ? std::string("\\-") : std::string(1, lChar);
        }
        // The closing \fR is part of the search text, so the entry of a longer option such as
        // --record-frames does not count as the entry of --record.
        EXPECT_NE(lMan.find("\\fB" + lTroff + "\\fR"), std::string::npos) << lOption;
    }
    EXPECT_THAT(lMan, HasSubstr(".SH EXIT STATUS"));

    // The completion, as bash runs it: option names, fixed words, files.
    const auto lComplete = [&](const std::string& aWords, int aCurrent)
    {
        // Sets up what bash hands to a completion function: the words typed so far, and the index
        // of the word being completed, counting the command itself as 0. The function leaves its
        // offers in COMPREPLY, which the echo joins with blanks. aWords is pasted in as shell
        // text, so '' stands for a word not yet begun.
        const std::string lScript = "source '" + lFolder + "lxview.bash'; COMP_WORDS=(" + aWords +
                                    "); COMP_CWORD=" + std::to_string(aCurrent) + "; _lxview; echo \"${COMPREPLY[*]}\"";
        return LxTest::RunProgram("/bin/bash", {"-c", lScript}).mOut;
    };
    std::istringstream lOffered(lComplete("lxview --", 1));
    // The stream iterator splits the offers at white space, so their order does not matter for the
    // lookups that follow.
    const std::set<std::string> lAll{std::istream_iterator<std::string>(lOffered), std::istream_iterator<std::string>()};
    for (const std::string& lOption : lOptions)
    {
        EXPECT_EQ(lAll.count(lOption), 1u) << lOption;
    }
    EXPECT_EQ(lComplete("lxview --buffer-log ''", 2), "off errors all\n");
    EXPECT_EQ(lComplete("lxview --mp4-layout s", 2), "standard\n");
    // No offers leave just the line feed of the echo. This is the expected answer for a device
    // name, for which the completion has no fixed words.
    EXPECT_EQ(lComplete("lxview -d ''", 2), "\n");
}

TEST(LxView, OptionsThatDoNothingWithoutAnotherAreRefused)
{
    const struct
    {
        std::vector<std::string> mArguments;
        const char* mSays;
    } kRefused[] = {
        {{"--print-log", "-n", "1"}, "--print-log needs --buffer-log errors or all"},
        {{"--buffer-log", "errors", "-n", "1"}, "--buffer-log needs --print-log"},
        {{"--chunk-log", "-n", "1"}, "--chunk-log needs --buffer-log errors or all"},
        {{"--print-overlay", "-n", "1"}, "--print-overlay needs --chunk-overlay"},
        {{"--record-frames", "all", "-n", "1"}, "--record-frames needs --record"},
        {{"--bitrate", "100000", "-n", "1"}, "--bitrate needs --record"},
        {{"--mp4-layout", "standard", "-n", "1"}, "--mp4-layout needs --record"},
        {{"--record-queue", "4", "-n", "1"}, "--record-queue needs --record"},
        {{"--frame-count", "5", "-n", "1"}, "--frame-count needs a counted --acquisition-mode"},
        {{"--frame-count", "5", "--acquisition-mode", "Continuous", "-n", "1"}, "--frame-count needs a counted"},
        {{"--duration", "1", "--list"}, "--duration needs a run, not --list"},
        {{"-t", "1", "--features"}, "--duration needs a run"},
        {{"-n", "1", "--get", "Width"}, "--frames needs a run"},
        {{"--snapshot-every", "2", "-n", "1"}, "--snapshot-every needs --snapshot"},
        {{"--snapshot-raw", "-n", "1"}, "--snapshot-raw needs --snapshot"},
        {{"--serve-token", "abcdefghijklmnop", "-n", "1"}, "--serve-token needs --serve"},
        {{"--serve-viewers", "2", "-n", "1"}, "--serve-viewers needs --serve"},
    };
    // The messages name the long form of an option also where the short one was typed: "-t 1
    // --features" is answered with "--duration needs a run". Empty standard output shows that no
    // run had begun when the combination was refused.
    for (const auto& lCase : kRefused)
    {
        SCOPED_TRACE(lCase.mSays);
        const RunResult lRun = RunLxView(lCase.mArguments);
        EXPECT_EQ(lRun.mStatus, 2);
        ASSERT_EQ(lRun.ErrLines().size(), 1u) << lRun.mErr;
        EXPECT_THAT(lRun.mErr, HasSubstr(lCase.mSays));
        EXPECT_EQ(lRun.mOut, "");
    }
    // With their companions (or kept by --save-settings) they run.
    const std::string lSettings = TempPath("settings.xml");
    const std::vector<std::vector<std::string>> kAccepted = {
        {"--frame-count", "2", "--acquisition-mode", "MultiFrame"},
        {"--frame-count", "2", "--set", "AcquisitionMode=MultiFrame"},
        {"--buffer-log", "all", "--print-log", "--chunk-log", "--chunks", "-n", "2"},
        {"--buffer-log", "off", "-n", "1"},
        {"--print-overlay", "--chunk-overlay", "--chunks", "-n", "2"},
        {"--bitrate", "100000", "-n", "1", "--save-settings", lSettings},
    };
    for (const std::vector<std::string>& lCase : kAccepted)
    {
        // Reads the first three arguments, so each entry added to kAccepted needs at least three.
        SCOPED_TRACE(lCase.front() + " " + lCase[1] + " " + lCase[2]);
        const RunResult lRun = RunLxView(lCase);
        EXPECT_EQ(lRun.mStatus, 0) << lRun.mErr;
    }
    std::filesystem::remove(lSettings);
}

TEST(LxView, BadOptionsGiveOneLineAndStatusTwo)
{
    // The cases cover unknown options, missing or surplus values, malformed numbers and values out
    // of range. The last one is a near miss: a region starting at column 600 and 41 wide ends at
    // 641, one column beyond the 640 of the image, and has to be refused like the region that lies
    // wholly outside.
    const std::vector<std::vector<std::string>> kCases = {
        {"--no-such-option"},
        {"--width", "abc"},
        {"--width", "0"},
        {"--width=12x"},
        {"--frames"},
        {"--frame-rate", "-3"},
        {"--duration", "nan"},
        {"--deinterlacing", "sideways"},
        {"--acquisition-mode", "Burst"},
        {"--tap-geometry", "Geometry_9X_9Y"},
        {"--chunks=1"},
        {"--buffer-log", "some"},
        {"--set", "=5"},
        {"--range-filter", "200,100"},
        {"--range-filter", "10,300"},
        {"--range-filter", "bright"},
        {"--analyze", "1,2,3"},
        {"--analyze", "0,0,0,10"},
        {"--bitrate", "-1"},
        {"--record-frames", "some"},
        {"--record", ""},
        {"--record", "capture.avi"},
        {"--serve", "70000"},
        {"--serve", "camera.local:8080"},
        {"--serve", "127.0.0.1:"},
        {"--serve-token", "short", "--serve", "0"},
        {"--serve-token", "has spaces in it, sixteen+", "--serve", "0"},
        {"--record", "/tmp/.mp4/"},
        {"--mp4-layout", "interleaved"},
        {"--record-queue", "17"},
        {"--log-level", "loud"},
        {"--fault", "bogus=1"},
        {"--fault", "resend"},
        {"--transport", "usb"},
        {"stray"},
        {"--load-settings", "/nonexistent/lxview-settings.xml"},
        {"--load-settings", "/"},
        // One buffer would stall the display thread after the first frame.
        {"--buffer-count", "1", "--frames", "30"},
        {"--duration", "1e308"},
        {"--status-period", "1e20"},
        {"--help=1"},
        {"--version=yes"},
        {"-x"},
        {"-n"},
        {"-nfive"},
        {"--analyze", "2000,2000,10,10", "--width", "640", "--height", "480", "--frames", "3"},
        {"--analyze", "600,0,41,10", "--width", "640", "--height", "480", "--frames", "3"},
    };
    for (const std::vector<std::string>& lCase : kCases)
    {
        SCOPED_TRACE(lCase.front() + (lCase.size() > 1 ? " " + lCase[1] : ""));
        const RunResult lRun = RunLxView(lCase);
        EXPECT_EQ(lRun.mStatus, 2);
        ASSERT_EQ(lRun.ErrLines().size(), 1u) << lRun.mErr;
        // Scripts can rely on the program's name at the front of the message, which together with
        // the single line keeps an error recognisable in a mixed log.
        EXPECT_THAT(lRun.mErr, testing::StartsWith("lxview: "));
        EXPECT_EQ(lRun.mOut, "");
    }
}

// Unlike the options above, these are well formed and fail when the camera is asked to take them:
// 65535 is a whole number, but the virtual camera lists its Width as 1 to 4096. Standard output is
// not compared here.
TEST(LxView, ValueTheCameraRefusesGivesOneLineAndStatusTwo)
{
    for (const std::vector<std::string>& lCase : std::vector<std::vector<std::string>>{
             {"--pixel-format", "NoSuchFormat"}, {"--set", "NoSuchFeature=1"}, {"--width", "65535"}})
    {
        SCOPED_TRACE(lCase.front() + " " + lCase.back());
        std::vector<std::string> lArguments = lCase;
        // Ends the run after one frame if a value were accepted after all, so the test would fail
        // on the status instead of streaming on.
        lArguments.insert(lArguments.end(), {"--frames", "1"});
        const RunResult lRun = RunLxView(lArguments);
        EXPECT_EQ(lRun.mStatus, 2);
        ASSERT_EQ(lRun.ErrLines().size(), 1u) << lRun.mErr;
        EXPECT_THAT(lRun.mErr, testing::StartsWith("lxview: "));
    }
}

TEST(LxView, RefusalsSayWhatIsWrong)
{
    const struct
    {
        std::vector<std::string> mArguments;
        const char* mSays;
    } kCases[] = {
        {{"--load-settings", "/"}, "it is a folder"},
        {{"--help=1"}, "--help takes no value"},
        {{"--analyze", "2000,2000,10,10", "--width", "640", "--height", "480", "-n", "3"},
         "the region 10x10 at 2000,2000 does not fit the 640x480 image"},
        // An enumeration value the camera refuses comes with the values it takes.
        {{"--pixel-format", "Mono99", "-n", "1"}, "valid entries: Mono8, Mono10"},
    };
    // One refusal may need more than one line to say everything, so the number of lines is left
    // open here and the wording alone is compared.
    for (const auto& lCase : kCases)
    {
        SCOPED_TRACE(lCase.mSays);
        const RunResult lRun = RunLxView(lCase.mArguments);
        EXPECT_EQ(lRun.mStatus, 2);
        EXPECT_THAT(lRun.mErr, HasSubstr(lCase.mSays));
    }
}

TEST(LxView, ShortFormsVersionAndLetterCase)
{
    const RunResult lVersion = RunLxView({"-V"});
    EXPECT_EQ(lVersion.mStatus, 0);
    EXPECT_TRUE(Matches(lVersion.mOut, "lxview [0-9]+\\.[0-9]+\\.[0-9]+\n")) << lVersion.mOut;
    EXPECT_EQ(RunLxView({"-h"}).mOut, RunLxView({"--help"}).mOut);

    // -d, -t and -n; the frame limit is exact even at a rate far above the
    // main thread's polling.
    const RunResult lRun = RunLxView({"-d", "virtual", "-t60", "-n", "3", "--frame-rate", "1000", "--pixel-format",
                                      "mono8", "--width", "64", "--height", "48"});
    ASSERT_EQ(lRun.mStatus, 0) << lRun.mErr;
    // The format was typed as "mono8". The line shows the camera's own spelling, so the letter
    // case was settled before the value was used.
    EXPECT_THAT(lRun.mOut, HasSubstr(" 64x48 Mono8 at 1000.00 FPS"));
    EXPECT_EQ(SummaryNumber(lRun.mOut, "frames received"), 3) << lRun.mOut;
    EXPECT_THAT(lRun.mOut, HasSubstr("Stopped: 3 frames received;"));
}

TEST(LxView, PayloadsThatAreNotShownAreNamed)
{
    for (const char* lPayload : {"multipart", "chunk"})
    {
        SCOPED_TRACE(lPayload);
        const RunResult lRun = RunLxView({"--payload", lPayload, "--frames", "4", "--width", "64", "--height", "48"});
        ASSERT_EQ(lRun.mStatus, 0) << lRun.mErr;
        EXPECT_THAT(lRun.mOut, HasSubstr(std::string(lPayload) == "chunk"
                                             ? "chunk-data payloads are received, counted and logged, not shown"
                                             : "multi-part payloads are received, counted and logged, not shown"));
        // The frames still count as received although none is shown, so --frames ends such a run
        // like any other.
        EXPECT_EQ(SummaryNumber(lRun.mOut, "frames received"), 4);
    }
}

TEST(LxView, TextFromASettingsFileIsEscaped)
{
    const std::string lFile = TempPath("settings.xml");
    {
        // The inner scope closes the stream, and so writes out its buffer, before lxview reads the
        // file.
        std::ofstream lSettings(lFile, std::ios::trunc | std::ios::binary);
        // The width is deliberately not a number, because the error then quotes it back. It mixes
        // the three kinds of bytes the escaping has to tell apart: a control character (0x1B), a
        // byte that is not valid UTF-8 (0xFF) and a valid two-byte character (0xC3 0xA9).
        lSettings << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration version=\"1\">\n"
                     "  <list name=\"lxview\">\n    <property name=\"width\" value=\"4\x1B[31m\xFF\xC3\xA9\" />\n"
                     "  </list>\n</configuration>\n";
    }
    const RunResult lRun = RunLxView({"--load-settings", lFile, "--frames", "1"});
    EXPECT_EQ(lRun.mStatus, 2);
    // The escape character and the stray byte are spelled out; valid UTF-8 (é) stays.
    EXPECT_THAT(lRun.mErr, HasSubstr("'4\\x1B[31m\\xFF\xC3\xA9' is not a whole number")) << lRun.mErr;
    EXPECT_EQ(lRun.mErr.find('\x1B'), std::string::npos);
    std::filesystem::remove(lFile);
}

TEST(LxView, FeatureTextReachesTheTerminalEscaped)
{
    // A name that no camera has comes back in the error; the feature listing
    // and the values shown are camera text and pass through the same escape.
    const RunResult lRun = RunLxView({"--get", "Width\x1B]0;title\x07"});
    // The name asked for carries the sequence with which a program sets a terminal's window title:
    // ESC ]0; up to the BEL character. Printed as it is, it would act on the terminal, so the
    // message must hold its spelled-out form and no raw escape character.
    EXPECT_EQ(lRun.mStatus, 2);
    EXPECT_THAT(lRun.mErr, HasSubstr("no feature 'Width\\x1B]0;title\\x07'")) << lRun.mErr;
    EXPECT_EQ(lRun.mErr.find('\x1B'), std::string::npos);
    const RunResult lList = RunLxView({"--features"});
    ASSERT_EQ(lList.mStatus, 0) << lList.mErr;
    EXPECT_THAT(lList.mOut, HasSubstr("DeviceModelName"));
}

TEST(LxView, TimedRunPrintsStatusLinesAndASummary)
{
    const RunResult lRun =
        RunLxView({"--duration", "2.5", "--frame-rate", "40", "--width", "320", "--height", "240"});
    ASSERT_EQ(lRun.mStatus, 0) << lRun.mErr;

    // A block of status lines each second.
    const char* kStatistics = "\\[ *[0-9.]+ s\\] [A-Z/]+ Stream: [0-9]+ images    [0-9.]+ FPS    [0-9.]+ Mbps\\*?     "
                              "Display: ([0-9]+|N/A) FPS";
    // These patterns have to match a whole line. Numbers are padded with blanks after the bracket,
    // hence the " *" before the seconds.
    const char* kWarnings = "\\[ *[0-9.]+ s\\] Warnings: .+";
    const char* kErrors = "\\[ *[0-9.]+ s\\] Error count: [0-9]*    Last error: .*";
    const char* kDisplay = "\\[ *[0-9.]+ s\\] Display: [0-9]+ FPS \\(target 30\\), [0-9]+ of [0-9]+ frames shown";
    int lStatistics = 0;
    int lWarnings = 0;
    int lErrors = 0;
    int lDisplay = 0;
    for (const std::string& lLine : lRun.OutLines())
    {
        lStatistics += Matches(lLine, kStatistics) ? 1 : 0;
        lWarnings += Matches(lLine, kWarnings) ? 1 : 0;
        lErrors += Matches(lLine, kErrors) ? 1 : 0;
        lDisplay += Matches(lLine, kDisplay) ? 1 : 0;
    }
    // A block each second gives two in 2.5 seconds, and the half second left over absorbs a slow
    // start. The other three lines are compared with this count rather than with a number, which
    // shows that a block is printed complete however many there were.
    EXPECT_GE(lStatistics, 2) << lRun.mOut;
    EXPECT_EQ(lWarnings, lStatistics);
    EXPECT_EQ(lErrors, lStatistics);
    EXPECT_EQ(lDisplay, lStatistics);

    // At 40 FPS, 2.5 seconds bring about 100 frames, and the display target of 30 FPS lets about
    // 75 of them be shown. The bounds of 40 and 20 leave room for a loaded machine.
    EXPECT_GT(SummaryNumber(lRun.mOut, "frames received"), 40) << lRun.mOut;
    EXPECT_GT(SummaryNumber(lRun.mOut, "shown"), 20);
    EXPECT_EQ(SummaryNumber(lRun.mOut, "failed"), 0);
    EXPECT_THAT(lRun.mOut, HasSubstr("Stopped: duration reached; all 16 buffers back in the pipeline; device unlocked"));
}

TEST(LxView, CountedAcquisitionEndsByItself)
{
    // Neither --frames nor --duration is given, so the run can end only through the camera's own
    // count of five frames. The unusual buffer count of 6 makes it visible in the closing line
    // that the option took effect.
    const RunResult lRun = RunLxView({"--acquisition-mode", "MultiFrame", "--frame-count", "5", "--frame-rate", "50",
                                      "--width", "160", "--height", "120", "--buffer-count", "6"});
    ASSERT_EQ(lRun.mStatus, 0) << lRun.mErr;
    EXPECT_EQ(SummaryNumber(lRun.mOut, "frames received"), 5) << lRun.mOut;
    EXPECT_THAT(lRun.mOut, HasSubstr("Acquisition state: unlocked"));
    EXPECT_THAT(lRun.mOut, HasSubstr("Stopped: the camera delivered its 5 frames; all 6 buffers back in the "
                                     "pipeline; device unlocked"));
}

// One frame gives no rate and is "1 frame" in lxview's own words (the
// library's stream line keeps its "1 images"); a chunk's dump is printed a
// line of eight bytes at a time under its buffer's log line.
TEST(LxView, TextsAddUpForOneFrameAndForChunkDumps)
{
    // The program's own lines switch to the singular and print N/A for the rate, since a rate
    // needs the time between at least two frames.
    const RunResult lOne = RunLxView({"--acquisition-mode", "SingleFrame", "--width", "64", "--height", "48"});
    ASSERT_EQ(lOne.mStatus, 0) << lOne.mErr;
    EXPECT_THAT(lOne.mOut, HasSubstr("Display: N/A (target 30), 1 of 1 frame shown"));
    EXPECT_THAT(lOne.mOut, HasSubstr(" 1 images "));
    EXPECT_THAT(lOne.mOut, HasSubstr("Summary: 1 frame received, 1 shown, 0 failed, 0 missing; display rate N/A over "));
    EXPECT_THAT(lOne.mOut, HasSubstr("Stopped: the camera delivered its 1 frame;"));
    EXPECT_THAT(lOne.mOut, testing::Not(HasSubstr("frame(s)")));

    const RunResult lChunks = RunLxView({"--chunks", "--buffer-log", "all", "--chunk-log", "--print-log", "--width",
                                         "64", "--height", "48", "--frames", "2"});
    ASSERT_EQ(lChunks.mStatus, 0) << lChunks.mErr;
    size_t lDumpLines = 0;
    for (const std::string& lLine : lChunks.OutLines())
    {
        // The log's lines: its first, marked, and those indented below it.
        if (Matches(lLine, "\\[ *[0-9.]+ s\\] (Log: |      ).*"))
        {
            EXPECT_LE(lLine.size(), 80u) << lLine;
        }
        // A dump line holds eight bytes as two hex digits each, followed by the same eight as
        // characters. 64 bytes make 8 such lines, so two buffers give the 16 asked for below. More
        // are allowed, because the buffers carry other chunks too.
        lDumpLines += Matches(lLine, "\\[ *[0-9.]+ s\\] +([0-9A-F]{2} ){8} +.{8}") ? 1 : 0;
    }
    // The first 64 bytes of the 3072-byte image chunk of each of the two buffers.
    EXPECT_GE(lDumpLines, 16u) << lChunks.mOut;
}

TEST(LxView, FrameLimitStopsTheRun)
{
    const RunResult lRun = RunLxView({"--frames", "7", "--frame-rate", "100", "--width", "160", "--height", "120"});
    ASSERT_EQ(lRun.mStatus, 0) << lRun.mErr;
    EXPECT_EQ(SummaryNumber(lRun.mOut, "frames received"), 7);
    // No --buffer-count is given here: this run at 100 FPS reports 25 buffers, where the runs at
    // 40 and 50 FPS report 16. A change to how the default is chosen has to be followed in these
    // texts.
    EXPECT_THAT(lRun.mOut, HasSubstr("frames received; all 25 buffers back in the pipeline; device unlocked"));
}

// Ctrl-C stops a run cleanly, also while a window shows it (SDL would take
// the signal for itself unless told not to).
TEST(LxView, InterruptStopsCleanly)
{
    // Declared outside the loop but started only for the pass with a window, so that the display
    // outlives the lxview process drawing on it.
    LxTest::XvfbServer lServer;
    for (const bool lWindow : {false, true})
    {
        SCOPED_TRACE(lWindow ? "with a window" : "without a window");
        std::vector<std::string> lArguments = {"--frame-rate", "50", "--width", "320", "--height", "240"};
        if (lWindow)
        {
            std::string lError;
            ASSERT_TRUE(lServer.Start(1024, 768, lError)) << lError;
            // These variables are set in the test process and inherited by lxview. They stay set
            // afterwards, so a test that needs a missing display has to remove them itself. The
            // software renderer keeps SDL from depending on graphics hardware, which a virtual
            // display does not offer.
            setenv("DISPLAY", lServer.GetDisplay().c_str(), 1);
            setenv("SDL_RENDER_DRIVER", "software", 1);
            setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
            lArguments.push_back("--window");
        }
        // The signal waits for text that appears once frames are flowing. Sent earlier, it could
        // arrive before lxview has installed its handler and would then end the process the
        // default way, without a summary.
        const char* const lReady = lWindow ? "frames presented" : "Error count:";
        bool lSent = false;
        const RunResult lRun = RunLxView(lArguments, [&lSent, lReady](const std::string& aOut, pid_t aPid) {
            // The callback is given all the output so far on each read, so the text stays found
            // from then on. The flag keeps it to one signal per run.
            if (!lSent && aOut.find(lReady) != std::string::npos)
            {
                kill(aPid, SIGINT);
                lSent = true;
            }
        });
        // Without this check a run that ended by itself, before the signal was sent, would be
        // judged as if it had been interrupted.
        ASSERT_TRUE(lSent) << lRun.mOut << lRun.mErr;
        EXPECT_EQ(lRun.mStatus, 0) << lRun.mErr;
        EXPECT_THAT(lRun.mOut,
                    HasSubstr("Stopped: interrupted; all 16 buffers back in the pipeline; device unlocked"));
        EXPECT_GT(SummaryNumber(lRun.mOut, "frames received"), 0);
    }
}

// Without a display server to talk to, --window is refused before the camera opens.
// A reader that goes away (| head -1) ends the run cleanly, with status 0
// and the rest of the text (the summary) on the standard error, whether it
// read the text or the JSON.
TEST(LxView, AClosedOutputEndsTheRunCleanly)
{
    for (const std::string lJson : {"", " --stats-json -"})
    {
        SCOPED_TRACE(lJson);
        // head leaves after one line and closes its end of the pipe, so a later status write of
        // lxview fails. The short status period brings that write soon, and the 60 seconds bound a
        // run that misses it. PIPESTATUS[0] is lxview's own status, where $? would be that of
        // head, and since head's output is thrown away, the echo alone reaches mOut.
        const RunResult lRun = LxTest::RunProgram(
            "/bin/bash", {"-c", "'" + kLxView + "' --duration 60 --status-period 0.2" + lJson +
                                    " | head -1 >/dev/null; echo \"status ${PIPESTATUS[0]}\""});
        EXPECT_EQ(lRun.mOut, "status 0\n") << lRun.mErr;
        EXPECT_THAT(lRun.mErr, HasSubstr("Stopped: the output was closed; all 16 buffers back in the pipeline; "
                                         "device unlocked"));
    }
}

TEST(LxView, WindowWithoutADisplayIsRefused)
{
    // Both variables go, because SDL can reach a display through X11 as well as through Wayland.
    // Removing them from the test process is enough, as lxview inherits its environment.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    const RunResult lRun = RunLxView({"--window", "--frames", "5"});
    EXPECT_EQ(lRun.mStatus, 2);
    ASSERT_EQ(lRun.ErrLines().size(), 1u) << lRun.mErr;
    EXPECT_THAT(lRun.mErr, HasSubstr("--window needs a display"));
    EXPECT_EQ(lRun.mOut, "");
}

TEST(LxView, SettingsAreSavedAndLoadedBack)
{
    const std::string lFile = TempPath("settings.xml");
    // A file left over from an earlier run would satisfy the check that the settings were saved.
    std::filesystem::remove(lFile);
    // The values differ from lxview's defaults and mix its own options with camera features given
    // by --set, so that a setting lost on the way shows up in the run that loads them.
    const RunResult lSave =
        RunLxView({"--width", "320", "--height", "240", "--target-fps", "12", "--deinterlacing", "blending",
                   "--buffer-log", "errors", "--keep-partial", "--range-filter", "10,200", "--analyze", "4,4,32,16",
                   "--set", "TestPattern=ColorBar", "--set", "AcquisitionFrameRate=20", "--frames", "2",
                   "--save-settings", lFile});
    ASSERT_EQ(lSave.mStatus, 0) << lSave.mErr;
    EXPECT_THAT(lSave.mOut, HasSubstr("Settings saved to " + lFile));
    ASSERT_TRUE(std::filesystem::exists(lFile));

    const RunResult lLoad = RunLxView({"--load-settings", lFile, "--frames", "2"});
    ASSERT_EQ(lLoad.mStatus, 0) << lLoad.mErr;
    // The 20 FPS were given as --set AcquisitionFrameRate=20, not by --frame-rate, so this line
    // shows that camera features travel through the file as well.
    EXPECT_THAT(lLoad.mOut, HasSubstr(" 320x240 Mono8 at 20.00 FPS"));
    EXPECT_THAT(lLoad.mOut, HasSubstr(", ColorBar; 16 buffers"));
    EXPECT_THAT(lLoad.mOut, HasSubstr("display target 12 FPS, deinterlacing blending, taps none, keep partial, "
                                      "buffer log errors"));
    EXPECT_THAT(lLoad.mOut, HasSubstr("Range filter: dark 10, light 200"));
    EXPECT_THAT(lLoad.mOut, HasSubstr("lxview: analysis of 32x16 at 4,4"));

    // The command line wins over the file.
    const RunResult lOverride =
        RunLxView({"--load-settings", lFile, "--width", "160", "--target-fps", "20", "--frames", "2"});
    ASSERT_EQ(lOverride.mStatus, 0) << lOverride.mErr;
    // Just the width was overridden. The height of 240 still comes from the file, so the two
    // sources are merged option by option.
    EXPECT_THAT(lOverride.mOut, HasSubstr(" 160x240 "));
    const RunResult lSetOverride =
        RunLxView({"--load-settings", lFile, "--set", "TestPattern=Off", "--frames", "2"});
    ASSERT_EQ(lSetOverride.mStatus, 0) << lSetOverride.mErr;
    // The file holds two --set features. Overriding TestPattern on the command line must leave the
    // saved AcquisitionFrameRate of 20 in force, which means --set is merged feature by feature
    // and not replaced as a whole list.
    EXPECT_THAT(lSetOverride.mOut, HasSubstr(" at 20.00 FPS"));
    EXPECT_THAT(lSetOverride.mOut, HasSubstr(", Off; 16 buffers"));
    EXPECT_THAT(lOverride.mOut, HasSubstr("display target 20 FPS, deinterlacing blending"));

    // A damaged file is refused in one line, and nothing runs.
    {
        std::ofstream lDamaged(lFile, std::ios::trunc);
        // The text breaks off inside a tag, as a file cut short while being written would.
        lDamaged << "<configuration><lxview";
    }
    const RunResult lDamaged = RunLxView({"--load-settings", lFile, "--frames", "2"});
    EXPECT_EQ(lDamaged.mStatus, 2);
    EXPECT_EQ(lDamaged.ErrLines().size(), 1u) << lDamaged.mErr;
    EXPECT_EQ(lDamaged.mOut, "");
    std::filesystem::remove(lFile);
}

TEST(LxView, AnalysisAndRangeFilterReportOnTheShownFrames)
{
    const RunResult lRun = RunLxView({"--pattern", "White", "--pixel-format", "Mono8", "--width", "64", "--height",
                                      "48", "--frame-rate", "60", "--duration", "1.2", "--analyze", "whole",
                                      "--range-filter", "auto"});
    ASSERT_EQ(lRun.mStatus, 0) << lRun.mErr;
    // A white Mono8 image holds 255 in each pixel, so the mean and the deviation are known exactly
    // and can be compared as text.
    EXPECT_THAT(lRun.mOut, HasSubstr("Analysis: mean 255.00, standard deviation 0.00 over the whole image"));
    // Every pixel is white, so the automatic thresholds close in on the top
    // of the (smoothed) histogram.
    EXPECT_GE(NumberAfter(lRun.mOut, "Range filter: dark "), 248) << lRun.mOut;
    EXPECT_THAT(lRun.mOut, testing::ContainsRegex("Range filter: dark [0-9]+, light 255"));

    const RunResult lRegion = RunLxView({"--pattern", "Black", "--pixel-format", "Mono8", "--width", "64",
                                         "--height", "48", "--frames", "5", "--analyze", "8,4,16,8",
                                         "--range-filter", "10,200"});
    ASSERT_EQ(lRegion.mStatus, 0) << lRegion.mErr;
    // The region is given as x, y, width and height: "8,4,16,8" comes back as 16x8 at 8,4. Four
    // different numbers reveal a mix-up of any two of them.
    EXPECT_THAT(lRegion.mOut, HasSubstr("Analysis: mean 0.00, standard deviation 0.00 over 16x8 at 8,4"));
    EXPECT_THAT(lRegion.mOut, HasSubstr("Range filter: dark 10, light 200"));
}

// Frames, size and codec of an MP4 file as ffprobe reads them.
std::string Probe(const std::string& aFile)
{
    // With -count_frames ffprobe decodes the stream and counts what comes out, instead of
    // believing the figure in the file. A good file of 20 frames gives "h264,160,120,20" and a
    // line feed. Errors are sent into the same text, so a damaged file fails the comparison with
    // ffprobe's reason in it. The path is put in single quotes and must not contain one itself.
    const std::string lCommand = "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                 "stream=codec_name,width,height,nb_read_frames -of csv=p=0 '" +
                                 aFile + "' 2>&1";
    std::string lOutput;
    if (FILE* lPipe = popen(lCommand.c_str(), "r"))
    {
        char lLine[256];
        while (std::fgets(lLine, sizeof(lLine), lPipe) != nullptr)
        {
            lOutput += lLine;
        }
        pclose(lPipe);
    }
    return lOutput;
}

TEST(LxView, RecordsAPlayableFile)
{
    const std::string lFile = TempPath("record.mp4");
    // Encoded behind the default queue, in the frame worker, and behind the
    // longest queue.
    for (const char* lQueue : {"2", "0", "16"})
    {
        SCOPED_TRACE(std::string("--record-queue ") + lQueue);
        // The three passes share one path. Without this, a pass that wrote nothing could be judged
        // by the file of the pass before.
        std::filesystem::remove(lFile);
        const RunResult lRun = RunLxView({"--width", "160", "--height", "120", "--frame-rate", "25", "--target-fps",
                                          "25", "--frames", "20", "--record", lFile, "--record-frames", "all",
                                          "--bitrate", "500000", "--record-queue", lQueue});
        ASSERT_EQ(lRun.mStatus, 0) << lRun.mErr;
        // A loaded machine may make the worker drop a few frames while the
        // encoder starts; the file holds exactly the frames recorded.
        const long lRecorded = static_cast<long>(NumberAfter(lRun.mOut, "Recorded: "));
        EXPECT_GE(lRecorded, 10) << lRun.mOut;
        // The comparison is exact: the frames announced in the text must be the frames that
        // decode, whichever of the three queue lengths was in use.
        EXPECT_EQ(Probe(lFile), "h264,160,120," + std::to_string(lRecorded) + "\n");
    }
    std::filesystem::remove(lFile);

    // A file that cannot be created fails the run with one line, before
    // the camera is opened (nothing about it is printed).
    for (const std::string& lPath : {std::string("/proc/lxview/x.mp4"), std::string("/proc/x.mp4")})
    {
        // /proc refuses new entries even to root, so the test does not depend on who runs it. The
        // first path fails when its folder would have to be made, the second has an existing
        // folder that takes no file.
        const RunResult lBad = RunLxView({"--frames", "3", "--record", lPath});
        EXPECT_EQ(lBad.mStatus, 1) << lPath;
        ASSERT_EQ(lBad.ErrLines().size(), 1u) << lBad.mErr;
        EXPECT_THAT(lBad.mErr, HasSubstr("lxview: --record: cannot ")) << lPath;
        EXPECT_EQ(lBad.mOut, "") << lPath;
    }
    // A size the encoder refuses is named as the cause.
    const RunResult lOdd = RunLxView({"--width", "161", "--height", "120", "--frames", "3", "--record", lFile});
    EXPECT_EQ(lOdd.mStatus, 1);
    EXPECT_THAT(lOdd.mErr, HasSubstr("the H.264 encoder does not take 161x120 frames"));
    // The size is refused without leaving an empty or partial file at the path.
    EXPECT_FALSE(std::filesystem::exists(lFile));
    // The recording path is usable and the settings path is not. The settings path must be found
    // out before the recording is created, as the check for a missing file shows.
    const RunResult lBadSettings =
        RunLxView({"--frames", "3", "--record", lFile, "--save-settings", "/proc/s.xml"});
    EXPECT_EQ(lBadSettings.mStatus, 1);
    EXPECT_THAT(lBadSettings.mErr, HasSubstr("lxview: --save-settings: cannot write to the folder '/proc'"));
    EXPECT_FALSE(std::filesystem::exists(lFile)) << "nothing recorded";

    // ".mp4" alone is a file name that ends in .mp4.
    const std::string lFolder = TempPath("hidden");
    std::filesystem::create_directories(lFolder);
    // Here a name follows the last slash. The path "/tmp/.mp4/" among the bad options ends in a
    // slash, names a folder, and is refused.
    const RunResult lHidden =
        RunLxView({"--width", "160", "--height", "120", "--frames", "3", "--record", lFolder + "/.mp4"});
    EXPECT_EQ(lHidden.mStatus, 0) << lHidden.mErr;
    EXPECT_TRUE(std::filesystem::is_regular_file(lFolder + "/.mp4"));
    std::filesystem::remove_all(lFolder);
}

// A closed terminal (SIGHUP) ends a recording as a stop does: the file is
// completed and holds every frame the summary counts.
TEST(LxView, HangUpCompletesTheRecording)
{
    const std::string lFile = TempPath("hangup.mp4");
    std::filesystem::remove(lFile);
    bool lSent = false;
    // The 50 seconds only bound a run that does not get to 20 recorded frames. The status period
    // of a quarter second lets the callback notice them soon.
    const RunResult lRun = RunLxView(
        {"--width", "320", "--height", "240", "--frame-rate", "30", "--duration", "50", "--status-period", "0.25",
         "--record", lFile, "--record-frames", "all"},
        [&lSent](const std::string& aOut, pid_t aPid) {
            // The text grows with each status line, so the last occurrence carries the current
            // count. "Recording: " is 11 characters long, hence the offset at which strtol starts
            // reading. SIGHUP goes out once, at 20 frames or more.
            const size_t lAt = aOut.rfind("Recording: ");
            if (!lSent && lAt != std::string::npos && std::strtol(aOut.c_str() + lAt + 11, nullptr, 10) >= 20)
            {
                kill(aPid, SIGHUP);
                lSent = true;
            }
        });
    ASSERT_TRUE(lSent) << lRun.mOut << lRun.mErr;
    EXPECT_EQ(lRun.mStatus, 0) << lRun.mErr;
    EXPECT_THAT(lRun.mOut, HasSubstr("Stopped: interrupted;"));
    const long lRecorded = static_cast<long>(NumberAfter(lRun.mOut, "Recorded: "));
    EXPECT_GE(lRecorded, 20) << lRun.mOut;
    // An MP4 file that was not completed would fail here, and so would one that lacks frames still
    // queued for the encoder when the signal came.
    EXPECT_EQ(Probe(lFile), "h264,320,240," + std::to_string(lRecorded) + "\n");
    std::filesystem::remove(lFile);
}

// A file that reaches the size limit (RLIMIT_FSIZE, as a full disk) ends the
// run with a failure, and the summary counts the frames the file really
// holds, as a player reads them.
TEST(LxView, AFullFileIsSummarisedByWhatItHolds)
{
    const std::string lFile = TempPath("limited.mp4");
    std::filesystem::remove(lFile);
    // bash counts the limit in units of 1024 bytes, so 32 means 32768 bytes, the figure checked at
    // the end. With exec lxview takes the shell's place, and the status is its own. Crossing the
    // limit raises SIGXFSZ, which kills a process by default, so an exit with status 1 shows that
    // lxview handled it as a failed write.
    std::string lCommand = "ulimit -f 32 && exec '" + kLxView + "'";
    // "--record" has to stay last in this list, because the quoted file name is appended right
    // behind it.
    for (const char* lArgument : {"--width", "320", "--height", "240", "--frame-rate", "30", "--duration", "30",
                                  "--record-frames", "all", "--bitrate", "4000000", "--record"})
    {
        lCommand += std::string(" ") + lArgument;
    }
    const RunResult lRun = LxTest::RunProgram("/bin/bash", {"-c", lCommand + " '" + lFile + "'"});
    EXPECT_EQ(lRun.mStatus, 1) << lRun.mOut << lRun.mErr;
    EXPECT_THAT(lRun.mErr, HasSubstr("recording to '" + lFile + "' failed after "));
    const long lRecorded = static_cast<long>(NumberAfter(lRun.mOut, "Recorded: "));
    const std::string lProbe = Probe(lFile);
    // The limit may be reached before any frame is stored in a form a player can read. The summary
    // must then say 0 and ffprobe must find no frames. Otherwise both have to give the same
    // number.
    if (lRecorded == 0)
    {
        EXPECT_EQ(lProbe.find("h264,320,240,"), std::string::npos) << lProbe << "no frame decodes";
    }
    else
    {
        EXPECT_EQ(lProbe, "h264,320,240," + std::to_string(lRecorded) + "\n");
    }
    EXPECT_LE(std::filesystem::file_size(lFile), 32u * 1024u);
    std::filesystem::remove(lFile);
}

// By default the library's own log lines stay hidden (a recording logs its
// compatibility notes and progress); --verbose and --log-level show them.
TEST(LxView, LibraryLogLinesOnlyWhenAskedFor)
{
    const std::string lFile = TempPath("quiet.mp4");
    struct Case
    {
        std::vector<std::string> mExtra;
        const char* mEnvironment; // LX_LOG_LEVEL's value, or null
        // Logged on standard error: the progress note of every Open, the
        // compatibility note (at error priority) of a first Open.
        bool mProgress;
        bool mErrors;
    };
    // The levels build on each other: "progress" shows the errors as well, "error" hides the
    // progress notes. The last two cases settle the precedence: LX_LOG_LEVEL works by itself, but
    // --log-level off on the command line wins over "progress" in the environment.
    for (const Case& lCase :
         {Case{{}, nullptr, false, false}, Case{{"--verbose"}, nullptr, true, true},
          Case{{"--log-level", "progress"}, nullptr, true, true}, Case{{"--log-level", "error"}, nullptr, false, true},
          Case{{"--log-level", "off"}, nullptr, false, false}, Case{{}, "progress", true, true},
          Case{{"--log-level", "off"}, "progress", false, false}})
    {
        std::vector<std::string> lArguments = {"--width", "160", "--height", "120", "--frames", "10", "--record", lFile};
        lArguments.insert(lArguments.end(), lCase.mExtra.begin(), lCase.mExtra.end());
        if (lCase.mEnvironment != nullptr)
        {
            // env takes its assignments first and then the command to run, so both go in front of
            // lxview's options. This sets the variable for one run without changing the
            // environment of the test process.
            lArguments.insert(lArguments.begin(), {std::string("LX_LOG_LEVEL=") + lCase.mEnvironment, kLxView});
        }
        const RunResult lRun = lCase.mEnvironment != nullptr ? LxTest::RunProgram("/usr/bin/env", lArguments)
                                                             : RunLxView(lArguments);
        SCOPED_TRACE((lCase.mEnvironment != nullptr ? std::string("LX_LOG_LEVEL ") + lCase.mEnvironment : "") +
                     (lCase.mExtra.empty() ? " default" : " " + lCase.mExtra.back()));
        EXPECT_EQ(lRun.mStatus, 0) << lRun.mErr;
        // A message's own line feed adds no blank line.
        EXPECT_EQ(lRun.mErr.find("\n\n"), std::string::npos) << lRun.mErr;
        // Comparing the outcome of the search with the expected flag checks both directions: a
        // line that is missing although asked for fails, and so does one that appears unasked.
        EXPECT_EQ(lRun.mErr.find("Opening MP4 writer for ") != std::string::npos, lCase.mProgress) << lRun.mErr;
        EXPECT_EQ(lRun.mErr.find("Image format different than") != std::string::npos, lCase.mErrors) << lRun.mErr;
        if (!lCase.mProgress && !lCase.mErrors)
        {
            EXPECT_EQ(lRun.mErr, "");
            EXPECT_THAT(lRun.mOut, testing::Not(HasSubstr("LxAppUtilsLib")));
        }
    }
    std::filesystem::remove(lFile);
}

// The default (fragmented) recording of a run killed with SIGKILL plays up
// to its last complete fragment.
TEST(LxView, KilledRecordingPlaysUpToItsLastFragment)
{
    const std::string lFile = TempPath("killed.mp4");
    std::filesystem::remove(lFile);
    // Killed once the status shows three seconds of frames recorded; the
    // run's own duration only bounds a run that never gets there.
    const RunResult lRun = RunLxView(
        {"--width", "320", "--height", "240", "--frame-rate", "30", "--duration", "50", "--status-period", "0.25",
         "--record", lFile, "--record-frames", "all"},
        [](const std::string& aOut, pid_t aPid) {
            const size_t lAt = aOut.rfind("Recording: ");
            // 90 frames at 30 FPS are about three seconds of video, enough for more than one
            // fragment to be complete. SIGKILL cannot be caught, so lxview gets no chance to
            // finish the file, and what plays afterwards was already written before.
            if (lAt != std::string::npos && std::strtol(aOut.c_str() + lAt + 11, nullptr, 10) >= 90)
            {
                kill(aPid, SIGKILL);
            }
        });
    // The process did not exit by itself, which RunResult reports as -1. A run that reached its 50
    // seconds would have an ordinary status and stop the test here.
    ASSERT_EQ(lRun.mStatus, -1) << "killed";
    const MediaTest::Fragments lFragments = MediaTest::CompleteFragments(MediaTest::ReadFile(lFile));
    EXPECT_GE(lFragments.mCount, 2u);
    EXPECT_GE(lFragments.mSamples, 30u);
    const std::string lProbe = Probe(lFile);
    // Must hold before the number is cut out below. "h264,320,240," is 13 characters long, so
    // substr(13) starts at the frame count, and stoull throws on text that is not a number.
    ASSERT_EQ(lProbe.rfind("h264,320,240,", 0), 0u) << lProbe;
    // A lower bound, unlike in the full-disk test: the kill may come in the middle of a fragment,
    // and a player may still decode frames from that incomplete part.
    EXPECT_GE(std::stoull(lProbe.substr(13)), lFragments.mSamples) << "every frame of the complete fragments decodes";
    std::filesystem::remove(lFile);
}

// A recording onto a disk that fills up ends the run at once with status 1
// and one message; the file plays up to the failure.
TEST(LxView, FullDiskEndsTheRunAndKeepsTheFilePlayable)
{
    // A small file system of the test's own, in a mount namespace of its
    // own (which lxview inherits and which ends with the test's process).
    const std::string lFolder = TempPath("small-disk");
    std::filesystem::create_directories(lFolder);
    // Gives the process a mount table of its own, which it keeps until it ends. The mounts below,
    // and lxview started after them, live in that table.
    ASSERT_EQ(unshare(CLONE_NEWNS), 0) << "a mount namespace of its own needs root: " << std::strerror(errno);
    // Where the root mount is shared, as it commonly is on Linux, a new mount would spread to the
    // rest of the system despite the separate table. Marking the whole tree private stops that, so
    // this has to come before the tmpfs is mounted.
    ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
    // Three mebibytes are 3145728 bytes. At the 4000000 bits, or 500000 bytes, per second asked
    // for below they last a little over six seconds, far from the 50 seconds of the run.
    ASSERT_EQ(mount("lxview-test", lFolder.c_str(), "tmpfs", 0, "size=3m"), 0)
        << "cannot mount a tmpfs: " << std::strerror(errno);
    const std::string lFile = lFolder + "/full.mp4";
    // Noise at a high bit rate fills it within a few seconds.
    const RunResult lRun =
        RunLxView({"--width", "640", "--height", "480", "--frame-rate", "30", "--pattern", "PseudoRandom",
                   "--duration", "50", "--record", lFile, "--record-frames", "all", "--bitrate", "4000000"});
    EXPECT_EQ(lRun.mStatus, 1) << lRun.mOut;
    ASSERT_EQ(lRun.ErrLines().size(), 1u) << lRun.mErr;
    EXPECT_THAT(lRun.mErr, testing::MatchesRegex("lxview: recording to '.*full.mp4' failed after [0-9]+ frames: "
                                                 "the disk is full\n"));
    // The summary ends in "FPS over" and the run's length in seconds, so this reads how long the
    // run took.
    EXPECT_LT(NumberAfter(lRun.mOut, " FPS over "), 40.0) << "ended long before its duration";
    EXPECT_THAT(lRun.mOut, HasSubstr("Stopped: an output file could not be written"));
    const MediaTest::Fragments lFragments = MediaTest::CompleteFragments(MediaTest::ReadFile(lFile));
    EXPECT_GE(lFragments.mCount, 1u);
    const std::string lProbe = Probe(lFile);
    ASSERT_EQ(lProbe.rfind("h264,640,480,", 0), 0u) << lProbe;
    EXPECT_EQ(std::stoull(lProbe.substr(13)), lFragments.mSamples) << "the file ends with its last fragment";
    EXPECT_EQ(NumberAfter(lRun.mOut, "Recorded: "), double(lFragments.mSamples)) << "the summary counts the file";
    umount(lFolder.c_str());
}

TEST(LxView, DecodesAnH264Camera)
{
    const RunResult lRun = RunLxView({"--payload", "h264", "--pattern", "White", "--width", "160", "--height", "120",
                                      "--frame-rate", "30", "--frames", "15", "--analyze", "whole"});
    // The bounds below are loose on purpose: a decoder need not give a picture for each of the 15
    // frames by the time the run ends, and lossy coding does not keep white at exactly 255.
    ASSERT_EQ(lRun.mStatus, 0) << lRun.mErr;
    EXPECT_GE(NumberAfter(lRun.mOut, "Decoded: "), 5) << lRun.mOut;
    // The decoded white frames measure close to white.
    EXPECT_GT(NumberAfter(lRun.mOut, "Analysis: mean "), 240.0);
}

// The names of the files in aFolder.
std::set<std::string> FilesIn(const std::string& aFolder)
{
    // Lists folders as well as files, and does not look inside them; the test with a blocked
    // snapshot name counts on that. A missing folder makes the iterator throw, so the folder must
    // exist.
    std::set<std::string> lNames;
    for (const auto& lEntry : std::filesystem::directory_iterator(aFolder))
    {
        lNames.insert(lEntry.path().filename().string());
    }
    return lNames;
}

TEST(LxView, SnapshotsWriteTheDueShownFramesAsReadableFiles)
{
    const std::string lFolder = TempPath("frames");
    std::filesystem::remove_all(lFolder);
    const RunResult lRun = RunLxView({"--pixel-format", "Mono8", "--width", "96", "--height", "64", "--frame-rate",
                                      "100", "--target-fps", "1000", "--frames", "25", "--snapshot",
                                      lFolder + "/img-%05d.png", "--snapshot-every", "10"});
    ASSERT_EQ(lRun.mStatus, 0) << lRun.mErr;
    const long lShown = SummaryNumber(lRun.mOut, "shown");
    ASSERT_GE(lShown, 1) << lRun.mOut;
    // The folder was made, and frames 1, 11, 21, ... of the shown ones are
    // there, as far as the worker kept up.
    std::set<std::string> lExpected;
    // Builds the names that ought to exist from the number of shown frames: with 25 shown and a
    // snapshot every 10, these are img-00001.png, img-00011.png and img-00021.png. The numbers in
    // the names are those of the shown frames, not a count of the snapshots.
    for (long lNumber = 1; lNumber <= lShown; lNumber += 10)
    {
        char lName[32];
        std::snprintf(lName, sizeof(lName), "img-%05ld.png", lNumber);
        lExpected.insert(lName);
    }
    const std::set<std::string> lFiles = FilesIn(lFolder);
    // Equality is demanded only if lxview reported no dropped frames. With drops, the loop below
    // still requires each file found to be one of the expected names.
    if (lRun.mOut.find("frames dropped") == std::string::npos)
    {
        EXPECT_EQ(lFiles, lExpected) << lRun.mOut;
    }
    EXPECT_THAT(lRun.mOut, HasSubstr("Snapshots: " + std::to_string(lFiles.size()) + " written to " + lFolder));
    LxImageFile lReader;
    for (const std::string& lName : lFiles)
    {
        EXPECT_EQ(lExpected.count(lName), 1u) << lName;
        LxImage lImage;
        const LxResult lRead = lReader.Read((lFolder + "/" + lName).c_str(), lImage);
        ASSERT_TRUE(lRead.IsOK()) << lName << ": " << lRead.GetDescription().GetAscii();
        EXPECT_EQ(lImage.GetWidth(), 96u);
        EXPECT_EQ(lImage.GetHeight(), 64u);
        EXPECT_EQ(lImage.GetPixelType(), LxPixelMono8);
    }
    std::filesystem::remove_all(lFolder);
}

TEST(LxView, RawSnapshotsKeepEveryBitAndDisplayedOnesHaveEight)
{
    for (const bool lIsRaw : {true, false})
    {
        const std::string lPath = TempPath(lIsRaw ? "raw.tif" : "shown.png");
        std::vector<std::string> lArguments = {"--pixel-format", "Mono12", "--pattern", "PseudoRandom", "--width",
                                               "256", "--height", "16", "--frames", "3", "--snapshot", lPath};
        if (lIsRaw)
        {
            lArguments.push_back("--snapshot-raw");
        }
        const RunResult lRun = RunLxView(lArguments);
        ASSERT_EQ(lRun.mStatus, 0) << lRun.mErr;
        LxImageFile lReader;
        LxImage lImage;
        ASSERT_TRUE(lReader.Read(lPath.c_str(), lImage).IsOK()) << lPath;
        // The same 12-bit camera image is stored in 16 bits when raw, but in 8 bits when the
        // displayed image is saved.
        EXPECT_EQ(lImage.GetPixelType(), lIsRaw ? LxPixelMono16 : LxPixelMono8);
        if (lIsRaw)
        {
            // Twelve bits in the top of sixteen, and more levels than eight
            // bits could hold.
            std::set<uint16_t> lLevels;
            // Walks the picture as one run of samples, which relies on lines without padding
            // between them. At 256 samples a line takes 512 bytes.
            const uint16_t* lSamples = reinterpret_cast<const uint16_t*>(lImage.GetDataPointer());
            for (uint32_t lIndex = 0; lIndex < lImage.GetWidth() * lImage.GetHeight(); ++lIndex)
            {
                // A 12-bit value is shifted up by four, 0xABC to 0xABC0, so the lowest four bits
                // stay zero.
                EXPECT_EQ(lSamples[lIndex] & 0xF, 0) << lIndex;
                lLevels.insert(lSamples[lIndex]);
            }
            // The 256x16 image has 4096 pseudo-random samples. Had they passed through 8 bits on
            // the way, no more than 256 different values could be left.
            EXPECT_GT(lLevels.size(), 256u);
        }
        std::filesystem::remove(lPath);
    }
}

TEST(LxView, OutputPathsAreCheckedBeforeTheCameraOpens)
{
    // The status tells two kinds of failure apart. 2 is for an option that is wrong in itself,
    // such as a bad pattern or file ending; 1 is for a well-formed path at which nothing can be
    // created.
    struct Case
    {
        std::vector<std::string> mArguments;
        int mStatus;
        const char* mError;
    };
    const std::vector<Case> kCases = {
        {{"--snapshot", "img-%s.png"}, 2, "holds a conversion other than a frame number"},
        {{"--snapshot", "img-%n.png"}, 2, "holds a conversion other than a frame number"},
        {{"--snapshot", "img-%99d.png"}, 2, "holds a conversion other than a frame number"},
        {{"--snapshot", "img-%d-%d.png"}, 2, "holds more than one frame number"},
        {{"--snapshot", "run-%d/img.png"}, 2, "has its frame number in a folder's name"},
        {{"--snapshot", "img.bmp"}, 2, "does not end in .png, .tif or .tiff"},
        {{"--histogram", "plot.jpg"}, 2, "does not end in .png, .tif or .tiff"},
        {{"--snapshot-every", "5"}, 2, "--snapshot-every needs --snapshot"},
        {{"--snapshot-raw"}, 2, "--snapshot-raw needs --snapshot"},
        {{"--snapshot", "/proc/lxview/img.png"}, 1, "--snapshot: cannot"},
        {{"--histogram", "/proc/lxview/plot.png"}, 1, "--histogram: cannot"},
        {{"--stats-json", "/proc/lxview/stats.jsonl"}, 1, "--stats-json: cannot create"},
        // The folder exists; it is the folder that takes no file.
        {{"--record", "/proc/x.mp4"}, 1, "cannot write to the folder '/proc' (it takes no new files)"},
    };
    for (const Case& lCase : kCases)
    {
        std::vector<std::string> lArguments = lCase.mArguments;
        // Bounds the run in case a path were accepted by mistake.
        lArguments.insert(lArguments.end(), {"--duration", "5"});
        const RunResult lRun = RunLxView(lArguments);
        SCOPED_TRACE(lCase.mArguments.front() + " " + lCase.mArguments.back());
        EXPECT_EQ(lRun.mStatus, lCase.mStatus) << lRun.mErr;
        ASSERT_EQ(lRun.ErrLines().size(), 1u) << lRun.mErr;
        EXPECT_THAT(lRun.mErr, HasSubstr(lCase.mError));
        // Nothing was opened or streamed.
        EXPECT_EQ(lRun.mOut, "");
    }
}

TEST(LxView, ASnapshotThatCannotBeWrittenStopsTheRunWithStatusOne)
{
    // The second frame's name is taken by a folder, which no file can replace.
    const std::string lFolder = TempPath("blocked");
    std::filesystem::remove_all(lFolder);
    std::filesystem::create_directories(lFolder + "/img-2.png");
    const RunResult lRun = RunLxView({"--pixel-format", "Mono8", "--width", "64", "--height", "48", "--target-fps",
                                      "1000", "--frames", "300", "--snapshot", lFolder + "/img-%d.png",
                                      "--snapshot-every", "1"});
    EXPECT_EQ(lRun.mStatus, 1) << lRun.mOut;
    EXPECT_THAT(lRun.mErr, HasSubstr("cannot write the snapshot"));
    EXPECT_THAT(lRun.mErr, HasSubstr("img-2.png"));
    EXPECT_THAT(lRun.mOut, HasSubstr("Stopped: an output file could not be written; all 16 buffers back"));
    // The snapshot written before the failure is kept; the run's failing status does not undo it.
    EXPECT_TRUE(std::filesystem::is_regular_file(lFolder + "/img-1.png"));
    // No temporary file is left beside them.
    EXPECT_EQ(FilesIn(lFolder), (std::set<std::string>{"img-1.png", "img-2.png"}));
    std::filesystem::remove_all(lFolder);
}

// The columns of the plot that hold a pixel of the given colour from row aTop down.
std::vector<uint32_t> ColumnsOf(const LxImage& aPlot, const uint8_t (&aColour)[3], uint32_t aTop)
{
    // Collects each column at most once, thanks to the break, and from left to right, so back() is
    // the rightmost column of a mark. Rows are found through the line pitch, since a line may be
    // longer than its pixels, and a pixel is three bytes. aTop leaves out the legend, whose
    // swatches have the marks' colours.
    std::vector<uint32_t> lColumns;
    for (uint32_t lX = 0; lX < aPlot.GetWidth(); ++lX)
    {
        for (uint32_t lY = aTop; lY < aPlot.GetHeight(); ++lY)
        {
            const uint8_t* lPixel = aPlot.GetDataPointer() + lY * aPlot.GetLinePitch() + lX * 3;
            if (lPixel[0] == aColour[0] && lPixel[1] == aColour[1] && lPixel[2] == aColour[2])
            {
                lColumns.push_back(lX);
                break;
            }
        }
    }
    return lColumns;
}

TEST(LxView, HistogramPlotMarksTheThresholdsAndTheMean)
{
    // The colours of the bars and the marks, as the plot draws them.
    constexpr uint8_t kBar[3] = {96, 96, 96};
    constexpr uint8_t kDark[3] = {0, 64, 255};
    constexpr uint8_t kLight[3] = {224, 0, 0};
    constexpr uint8_t kMean[3] = {0, 160, 0};
    const std::string lPlot = TempPath("plot.png");
    const RunResult lRun = RunLxView({"--pixel-format", "Mono8", "--pattern", "GreyHorizontalRamp", "--width",
                                      "256", "--height", "32", "--frames", "10", "--range-filter", "40,200",
                                      "--histogram", lPlot, "--histogram-size", "800x500"});
    ASSERT_EQ(lRun.mStatus, 0) << lRun.mErr;
    EXPECT_THAT(lRun.mOut, HasSubstr("Histogram: range filter, 256 bins plotted to " + lPlot));
    LxImageFile lReader;
    LxImage lImage;
    ASSERT_TRUE(lReader.Read(lPlot.c_str(), lImage).IsOK());
    ASSERT_EQ(lImage.GetPixelType(), LxPixelRGB8);
    EXPECT_EQ(lImage.GetWidth(), 800u);
    EXPECT_EQ(lImage.GetHeight(), 500u);
    const auto lIs = [&](uint32_t aX, uint32_t aY, const uint8_t (&aColour)[3]) {
        return std::equal(aColour, aColour + 3, lImage.GetDataPointer() + aY * lImage.GetLinePitch() + aX * 3);
    };
    // The plot area: the rows where the bars (whose grey the text's edges may
    // share) fill most of the width, and along the lowest of them the run of
    // bars and marks from the first bar to the last.
    std::vector<uint32_t> lBarRows;
    for (uint32_t lY = 0; lY < lImage.GetHeight(); ++lY)
    {
        uint32_t lCount = 0;
        for (uint32_t lX = 0; lX < lImage.GetWidth(); ++lX)
        {
            lCount += lIs(lX, lY, kBar);
        }
        // Half of the 800 columns separates the plot from the text: letters with edges of the same
        // grey cover far less of a row. The ramp gives bars of equal height, so the rows found run
        // from the top of the bars to their foot.
        if (lCount > lImage.GetWidth() / 2)
        {
            lBarRows.push_back(lY);
        }
    }
    ASSERT_GT(lBarRows.size(), 200u);
    const uint32_t lPlotTop = lBarRows.front();
    uint32_t lLeft = 0;
    uint32_t lRight = 0;
    // Finds the longest unbroken run in the lowest bar row. lStart is the first column of the
    // current run, and a column of another colour closes it: with bars from 60 to 759 the gap at
    // 760 gives lLeft 60 and lRight 760, one past the end. The loop goes one step beyond the last
    // column, so a run touching the right edge is closed too.
    for (uint32_t lX = 0, lStart = 0; lX <= lImage.GetWidth(); ++lX)
    {
        // The bounds check comes first, so the extra step does not read past the line. The marks
        // count as part of the run because they are drawn over the bars and would otherwise cut it
        // into pieces.
        const bool lIn = lX < lImage.GetWidth() && (lIs(lX, lBarRows.back(), kBar) || lIs(lX, lBarRows.back(), kDark) ||
                                                    lIs(lX, lBarRows.back(), kLight) || lIs(lX, lBarRows.back(), kMean));
        if (!lIn)
        {
            if (lX - lStart > lRight - lLeft)
            {
                lLeft = lStart;
                lRight = lX;
            }
            lStart = lX + 1;
        }
    }
    EXPECT_GT(lRight - lLeft, 600u);

    // The title and the legend above the bars are anti-aliased text: black,
    // and the greys of its edges.
    size_t lInk = 0;
    size_t lEdges = 0;
    for (uint32_t lY = 0; lY < lPlotTop; ++lY)
    {
        for (uint32_t lX = 0; lX < lImage.GetWidth(); ++lX)
        {
            const uint8_t* lPixel = lImage.GetDataPointer() + lY * lImage.GetLinePitch() + lX * 3;
            // Equal channels keep the coloured swatches of the legend out of both counts. Pure
            // black is then the body of the letters, and the greys between black and white are
            // their smoothed edges.
            const bool lGrey = lPixel[0] == lPixel[1] && lPixel[1] == lPixel[2];
            lInk += lGrey && lPixel[0] == 0;
            lEdges += lGrey && lPixel[0] > 0 && lPixel[0] < 255;
        }
    }
    EXPECT_GT(lInk, 200u);
    EXPECT_GT(lEdges, 200u);

    // Each mark sits where its value is on the plot (the legend's swatches
    // lie above it).
    const std::vector<uint32_t> lDark = ColumnsOf(lImage, kDark, lPlotTop);
    const std::vector<uint32_t> lLight = ColumnsOf(lImage, kLight, lPlotTop);
    const std::vector<uint32_t> lMean = ColumnsOf(lImage, kMean, lPlotTop);
    ASSERT_FALSE(lDark.empty());
    ASSERT_FALSE(lLight.empty());
    ASSERT_FALSE(lMean.empty());
    const double lWidth = lRight - lLeft;
    // A level is marked at the middle of its bin, hence the added half: 40 lies at 40.5 of 256
    // bins, or about column 111 of a plot 700 wide. By the same shift the mean of 127.5 comes to
    // 128. The tolerance of 0.01 is about two and a half bins.
    EXPECT_NEAR((lDark.back() - double(lLeft)) / lWidth, 40.5 / 256, 0.01);
    EXPECT_NEAR((lLight.back() - double(lLeft)) / lWidth, 200.5 / 256, 0.01);
    // A ramp over 256 columns holds every level alike: the mean is 127.5.
    EXPECT_NEAR((lMean.back() - double(lLeft)) / lWidth, 128.0 / 256, 0.01);

    // Without a range filter the analysis of the whole image is plotted.
    const RunResult lAnalysis = RunLxView({"--pixel-format", "Mono8", "--width", "64", "--height", "48",
                                           "--frames", "5", "--histogram", lPlot});
    ASSERT_EQ(lAnalysis.mStatus, 0) << lAnalysis.mErr;
    EXPECT_THAT(lAnalysis.mOut, HasSubstr("Histogram: analysis, 256 bins plotted to " + lPlot));
    EXPECT_THAT(lAnalysis.mOut, HasSubstr("Analysis: mean"));
    // The second run replaces the plot at the same path. It gives no --histogram-size, so 640 by
    // 400 is the default size.
    ASSERT_TRUE(lReader.Read(lPlot.c_str(), lImage).IsOK());
    EXPECT_EQ(lImage.GetWidth(), 640u);
    EXPECT_EQ(lImage.GetHeight(), 400u);
    std::filesystem::remove(lPlot);

    // A size out of the range is refused before the run.
    for (const char* lSize : {"239x400", "640x159", "9000x400", "640x", "x400", "640x400x", "-640x400"})
    {
        const RunResult lBad = RunLxView({"--frames", "1", "--histogram", lPlot, "--histogram-size", lSize});
        EXPECT_EQ(lBad.mStatus, 2) << lSize;
        EXPECT_THAT(lBad.mErr, HasSubstr("--histogram-size: '" + std::string(lSize) + "'")) << lSize;
    }
}

// The JSON objects of --stats-json output, one per line; every line must parse.
std::vector<nlohmann::json> JsonLines(const std::string& aText)
{
    std::vector<nlohmann::json> lObjects;
    for (const std::string& lLine : RunResult::Lines(aText))
    {
        // The last argument turns exceptions off, so a broken line gives a discarded value. It is
        // reported together with its text and left out, and the remaining lines are still read.
        const nlohmann::json lObject = nlohmann::json::parse(lLine, nullptr, false);
        EXPECT_FALSE(lObject.is_discarded()) << lLine;
        if (!lObject.is_discarded())
        {
            lObjects.push_back(lObject);
        }
    }
    return lObjects;
}

// The lines of aFile that do not fit the documented schema (empty: all fit).
std::string SchemaFailures(const std::string& aFile)
{
    const RunResult lCheck = LxTest::RunProgram(
        "/usr/bin/python3", {LX_TEST_SOURCE_DIR "/Tests/Scripts/ValidateJsonLines.py",
                             LX_TEST_SOURCE_DIR "/docs/lxview-stats.schema.json", aFile});
    // Returns the validator's words instead of a plain yes or no, so a comparison with the empty
    // string prints which line broke the schema and why.
    return lCheck.mStatus == 0 ? std::string() : "status " + std::to_string(lCheck.mStatus) + ": " + lCheck.mOut + lCheck.mErr;
}

TEST(LxView, StatsJsonLinesFitTheSchemaRiseAndEndInTheSummaryOfTheText)
{
    const std::string lFile = TempPath("stats.jsonl");
    for (const bool lToStdout : {true, false})
    {
        SCOPED_TRACE(lToStdout ? "standard output" : "file");
        const RunResult lRun =
            RunLxView({"--width", "128", "--height", "96", "--frame-rate", "60", "--duration", "2.6", "--status-period",
                       "0.5", "--analyze", "whole", "--stats-json", lToStdout ? "-" : lFile});
        ASSERT_EQ(lRun.mStatus, 0) << lRun.mErr;
        // With "-" the standard output carries the JSON only and the text
        // moves to the standard error.
        const std::string& lText = lToStdout ? lRun.mErr : lRun.mOut;
        if (lToStdout)
        {
            // Puts the captured output into the file, so both passes go through the same checks.
            // The unnamed stream is closed at the end of the statement, before the file is read
            // again.
            std::ofstream(lFile, std::ios::trunc) << lRun.mOut;
        }
        std::ifstream lStream(lFile);
        const std::string lJson(std::istreambuf_iterator<char>(lStream), {});
        EXPECT_EQ(SchemaFailures(lFile), "");
        EXPECT_THAT(lText, HasSubstr("Summary: "));
        const std::vector<nlohmann::json> lObjects = JsonLines(lJson);
        // The start, a status period at least (however late a loaded machine
        // lets the periods come), the summary.
        ASSERT_GE(lObjects.size(), 3u) << lJson;
        const nlohmann::json& lStart = lObjects.front();
        EXPECT_EQ(lStart["type"], "start");
        EXPECT_EQ(lStart["camera"]["id"], "virtual");
        EXPECT_EQ(lStart["image"]["widthpx"], 128);
        EXPECT_EQ(lStart["image"]["heightpx"], 96);
        EXPECT_EQ(lStart["image"]["pixelformat"], "Mono8");
        EXPECT_EQ(lStart["acquisition"]["frameratefps"], 60.0);

        double lTime = 0.0;
        uint64_t lReceived = 0;
        uint64_t lShown = 0;
        // Starts at 1 because the first object, the start, has no counters. The objects between it
        // and the last must be status objects, and the last must be the summary.
        for (size_t lIndex = 1; lIndex < lObjects.size(); ++lIndex)
        {
            const nlohmann::json& lObject = lObjects[lIndex];
            const bool lLast = lIndex + 1 == lObjects.size();
            EXPECT_EQ(lObject.value("type", ""), lLast ? "summary" : "status") << lObject;
            // Time and counters cover the whole run and not just one period, so they may stand
            // still from one object to the next but must not fall.
            EXPECT_GE(lObject["timeseconds"].get<double>(), lTime);
            EXPECT_GE(lObject["display"]["received"].get<uint64_t>(), lReceived);
            EXPECT_GE(lObject["display"]["shown"].get<uint64_t>(), lShown);
            lTime = lObject["timeseconds"].get<double>();
            lReceived = lObject["display"]["received"].get<uint64_t>();
            lShown = lObject["display"]["shown"].get<uint64_t>();
            for (const char* lCounter : {"resends", "missingblockids", "pipelinedropped", "devicedropped"})
            {
                EXPECT_TRUE(lObject["warnings"][lCounter].is_number()) << lCounter;
            }
            EXPECT_TRUE(lObject["analysis"]["mean"].is_number());
            // Without --record the key is still there and holds null, so a reader of the lines
            // does not have to ask whether it exists.
            EXPECT_TRUE(lObject["recording"]["frames"].is_null());
            // Latency: ordered, not negative, within the run; a period
            // without a displayed frame has no times.
            const nlohmann::json& lLatency = lObject["latency"]["display"];
            EXPECT_LE(lLatency["count"].get<uint64_t>(), lShown);
            // A median of no samples does not exist, so the times are null and the comparisons
            // below are skipped for this object.
            if (lLatency["count"] == 0)
            {
                EXPECT_TRUE(lLatency["medianms"].is_null());
                continue;
            }
            const double lMedian = lLatency["medianms"].get<double>();
            const double lP99 = lLatency["p99ms"].get<double>();
            const double lMax = lLatency["maxms"].get<double>();
            EXPECT_GE(lMedian, 0.0);
            EXPECT_LE(lMedian, lP99);
            EXPECT_LE(lP99, lMax);
            // A frame cannot have waited longer than the run has lasted. The run's time is in
            // seconds and the latency in milliseconds, hence the factor.
            EXPECT_LT(lMax, lTime * 1000.0);
        }
        const nlohmann::json& lSummary = lObjects.back();
        EXPECT_GT(lSummary["latency"]["display"]["count"].get<uint64_t>(), 0u);
        EXPECT_EQ(lSummary["stopped"], "duration reached");
        EXPECT_EQ(lSummary["stopcode"], "duration");
        EXPECT_EQ(lSummary["allbuffersback"], true);
        char lExpected[256];
        // Rebuilds the summary line from the JSON figures with the same rounding, one decimal for
        // the rate and two for the seconds. If text and JSON took their numbers at different
        // moments, the two would not agree.
        std::snprintf(lExpected, sizeof(lExpected),
                      "Summary: %llu frames received, %llu shown, %llu failed, %llu missing; display rate %.1f FPS "
                      "over %.2f s",
                      lSummary["display"]["received"].get<unsigned long long>(),
                      lSummary["display"]["shown"].get<unsigned long long>(),
                      lSummary["display"]["failed"].get<unsigned long long>(),
                      lSummary["display"]["missing"].get<unsigned long long>(), lSummary["shownfps"].get<double>(),
                      lSummary["timeseconds"].get<double>());
        EXPECT_THAT(lText, HasSubstr(lExpected));
        EXPECT_THAT(lText, testing::ContainsRegex("Latency to display: median [0-9.]+ ms, 99% [0-9.]+ ms"));
    }
    std::filesystem::remove(lFile);
}

TEST(LxView, StatsJsonKeepsEveryKeyAndNamesTheStop)
{
    // A single frame (no rate yet), recording and snapshots on, the camera's
    // counted mode ending the run: every object still fits the schema.
    const std::string lFile = TempPath("stats.jsonl");
    const std::string lRecording = TempPath("run.mp4");
    const std::string lSnapshot = TempPath("shot.png");
    const RunResult lRun = RunLxView({"--width", "64", "--height", "48", "--acquisition-mode", "SingleFrame",
                                      "--record", lRecording, "--snapshot", lSnapshot, "--stats-json", lFile});
    ASSERT_EQ(lRun.mStatus, 0) << lRun.mErr;
    EXPECT_EQ(SchemaFailures(lFile), "");
    std::ifstream lStream(lFile);
    const std::vector<nlohmann::json> lObjects = JsonLines(std::string(std::istreambuf_iterator<char>(lStream), {}));
    ASSERT_GE(lObjects.size(), 3u);
    const nlohmann::json& lSummary = lObjects.back();
    // The short code names the reason in a fixed form for programs, next to the sentence in
    // "stopped" meant for people. Here the camera's own single-frame mode ended the run.
    EXPECT_EQ(lSummary["stopcode"], "counted-mode");
    EXPECT_TRUE(lSummary["shownfps"].is_null()) << lSummary;
    // No --analyze was given, so the mean is null. The recording and snapshot counts are numbers
    // because those two were asked for.
    EXPECT_TRUE(lSummary["analysis"]["mean"].is_null());
    EXPECT_TRUE(lSummary["recording"]["frames"].is_number());
    EXPECT_TRUE(lSummary["snapshots"].is_number());
    for (const std::string& lPath : {lFile, lRecording, lSnapshot})
    {
        std::filesystem::remove(lPath);
    }
}

TEST(LxView, StatsJsonThatCannotBeWrittenStopsTheRun)
{
    // /dev/full can be opened, but a write to it fails as on a full disk. The run therefore gets
    // past the check that the file can be created and fails at the first write, unlike the
    // unusable /proc path of the test above.
    const RunResult lRun = RunLxView({"--duration", "30", "--status-period", "0.2", "--stats-json", "/dev/full"});
    EXPECT_EQ(lRun.mStatus, 1);
    EXPECT_THAT(lRun.mErr, HasSubstr("--stats-json: cannot write to '/dev/full'"));
    EXPECT_EQ(lRun.ErrLines().size(), 1u) << lRun.mErr;
    // The start object is the first line: nothing streams without it.
    EXPECT_THAT(lRun.mOut, testing::Not(HasSubstr("Summary:")));
}

} // namespace

// --list discovers network cameras, which broadcasts on every interface: it
// is tested in the private network of the Aravis tests.
TEST(LxView, PrintsFeaturesWithoutStreaming)
{
    // Options apply before the values are read, as they would before a run.
    RunResult lRun = RunLxView({"--width", "800", "--get", "Width", "--get", "PayloadSize"});
    EXPECT_EQ(lRun.mStatus, 0) << lRun.mErr;
    // One bare value per line, in the order of the --get options. The second shows that the width
    // was applied first: 800 by 480 pixels at one byte each are 384000 bytes.
    EXPECT_EQ(lRun.mOut, "800\n384000\n");

    lRun = RunLxView({"--features"});
    EXPECT_EQ(lRun.mStatus, 0) << lRun.mErr;
    EXPECT_THAT(lRun.mOut, HasSubstr("Root\\ImageFormatControl\n"));
    EXPECT_THAT(lRun.mOut, HasSubstr("\n    Width  Integer  RW  = 640  [1, 4096]\n"));
    // The lock reads 0 because listing the features starts no stream.
    EXPECT_THAT(lRun.mOut, HasSubstr("\n    TLParamsLocked  Integer  RO  = 0  [0, 1]\n"));
    EXPECT_THAT(lRun.mOut, HasSubstr("\n    AcquisitionStart  Command  RW\n"));

    lRun = RunLxView({"--get", "NoSuchFeature"});
    EXPECT_EQ(lRun.mStatus, 2);
    // The whole text is compared, so standard error holds this one line and nothing from the
    // library beside it.
    EXPECT_EQ(lRun.mErr, "lxview: --get: the camera has no feature 'NoSuchFeature'\n");

    // A refused enumeration value names the entries the camera takes.
    lRun = RunLxView({"--set", "AcquisitionMode=Burst", "--get", "AcquisitionMode"});
    EXPECT_EQ(lRun.mStatus, 2);
    EXPECT_THAT(lRun.mErr, HasSubstr("valid entries: Continuous, SingleFrame, MultiFrame, SingleFrameReadout, "
                                     "MultiFrameReadout"));
}
