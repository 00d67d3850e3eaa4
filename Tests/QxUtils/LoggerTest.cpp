/*
 * Logs through QxUtilsLib's Logger and its LX_LOG macros and compares the returned results and
 * captured records with exact expected values. Most of the logging tests put a LogCapture in place
 * first, log, and then read the messages or records back from it. The default sink is tested
 * apart, in child processes whose standard error is matched against a pattern, because its level
 * is read once per process. The table of signatures covers the step that shortens a function name,
 * and Widget shows the same shortening through a real call. The LFSR test at the end shares
 * nothing with the logging tests.
 */
#include "Fixtures/LogCapture.h"

#include <QxUtils/QxLFSR.h>
#include <QxUtils/QxLogger.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{

TEST(LoggerTest, LogResultReturnsTheFormattedTextAndWritesItAtErrorPriority)
{
    LxTest::LogCapture lCapture(QxUtilsLib::PriorityWarning);
    QxUtilsLib::Logger* lLogger = QxUtilsLib::Logger::Create("LxAppUtilsLib", nullptr, 0);
    ASSERT_NE(nullptr, lLogger);
    // LogResult is given no priority, yet the record must come out at PriorityError; the same
    // formatted text has to reach both the returned result and the record.
    const QxUtilsLib::Result lResult =
        lLogger->LogResult(0x4001, "File.cpp", 12, "Ns::Class::Method", "Value %d of %s", 7, "seven");
    EXPECT_EQ(0x4001u, lResult.GetCode());
    EXPECT_EQ(0u, lResult.GetOSCode());
    ASSERT_TRUE(lResult.HasDescription());
    EXPECT_STREQ("Value 7 of seven", lResult.GetDescription());

    const std::vector<QxUtilsLib::LogRecord> lRecords = lCapture.GetRecords();
    // An assertion rather than an expectation: the lines below index the first record, which must
    // exist.
    ASSERT_EQ(1u, lRecords.size());
    EXPECT_EQ(static_cast<uint32_t>(QxUtilsLib::PriorityError), lRecords[0].mPriority);
    EXPECT_EQ("LxAppUtilsLib", lRecords[0].mCategory);
    EXPECT_EQ("File.cpp", lRecords[0].mFile);
    EXPECT_EQ(12, lRecords[0].mLine);
    EXPECT_EQ("Ns::Class::Method", lRecords[0].mFunction);
    EXPECT_EQ("Value 7 of seven", lRecords[0].mMessage);

    // Free also sets the caller's pointer to null, so the second call below gets null and not a
    // dangling pointer.
    QxUtilsLib::Logger::Free(lLogger);
    EXPECT_EQ(nullptr, lLogger);
    QxUtilsLib::Logger::Free(lLogger); // freeing null is harmless
}

TEST(LoggerTest, MinimumPriorityFiltersLogButNeverTheResult)
{
    LxTest::LogCapture lCapture(QxUtilsLib::PriorityWarning);
    QxUtilsLib::Logger lLogger("LxAppUtilsLib", 0);
    EXPECT_FALSE(lLogger.IsPriorityEnabled(QxUtilsLib::PriorityProgress));
    EXPECT_TRUE(lLogger.IsPriorityEnabled(QxUtilsLib::PriorityWarning));
    lLogger.Log(QxUtilsLib::PriorityProgress, "F", 1, "f", "hidden");
    lLogger.Log(QxUtilsLib::PriorityWarning, "F", 2, "f", "shown");
    EXPECT_EQ((std::vector<std::string>{"shown"}), lCapture.GetMessages());

    // One above PriorityError shuts out even the record that LogResult writes. The result still
    // carries its text, and the message count stays at 1, the earlier "shown".
    QxUtilsLib::Logger::SetMinimumPriority(QxUtilsLib::PriorityError + 1);
    const QxUtilsLib::Result lResult = lLogger.LogResult(6, "F", 3, "f", "not written");
    EXPECT_STREQ("not written", lResult.GetDescription());
    EXPECT_EQ(1u, lCapture.GetMessages().size());
}

TEST(LoggerTest, LongMessagesAreNotCut)
{
    LxTest::LogCapture lCapture;
    QxUtilsLib::Logger lLogger("LxAppUtilsLib", 0);
    const std::string lLong(3000, 'x');
    // The exclamation mark follows the 3000 characters, so a cut anywhere in the 3001 would lose
    // it and fail the comparison.
    lLogger.Log(QxUtilsLib::PriorityProgress, "F", 1, "f", "%s!", lLong.c_str());
    ASSERT_EQ(1u, lCapture.GetMessages().size());
    EXPECT_EQ(lLong + "!", lCapture.GetMessages()[0]);
}

struct NameCase
{
    const char* mSignature;
    const char* mName;
};

TEST(LoggerTest, QualifiedFunctionNameCutsTheCompilersSignatures)
{
    // Cutting at the first parenthesis or the last space is not enough: "(anonymous
    // namespace)::Probe::Run" starts with one and contains the other, operator() has parentheses
    // in its own name, and a std::map return type has spaces inside its angle brackets. A lambda
    // is reported as its enclosing function, and a name without a parameter list comes back
    // unchanged.
    const std::vector<NameCase> lCases = {
        {"int Ns::Class::Method(int) const", "Ns::Class::Method"},
        {"Ns::Class::Class(LxDevice*, unsigned int)", "Ns::Class::Class"},
        {"Ns::Class::~Class()", "Ns::Class::~Class"},
        {"std::map<int, std::basic_string<char> > Ns::F(std::map<int, int>)", "Ns::F"},
        {"static void C<T>::G() [with T = int]", "C<T>::G"},
        {"class QxUtilsLib::Result __cdecl LxAppUtilsLib::DisplayThread::Start(class LxPipeline *)",
         "LxAppUtilsLib::DisplayThread::Start"},
        {"virtual void (anonymous namespace)::Probe::Run()", "(anonymous namespace)::Probe::Run"},
        {"virtual void {anonymous}::Probe::Run()", "{anonymous}::Probe::Run"},
        {"bool Ns::Functor::operator()(int) const", "Ns::Functor::operator()"},
        {"const char *Ns::Name()", "Ns::Name"},
        {"main()::<lambda()>", "main"},
        {"LxRangeFilter::Process", "LxRangeFilter::Process"},
        {"", ""},
    };
    for (const NameCase& lCase : lCases)
    {
        EXPECT_EQ(QxUtilsLib::QualifiedFunctionName(lCase.mSignature), lCase.mName) << lCase.mSignature;
    }
}

} // namespace

namespace LogProbe
{

// Lives in a named namespace, outside the anonymous ones around the tests, so the expected name is
// plainly LogProbe::Widget::Fail.
struct Widget
{
    // Logs from a member function, so that the record shows a qualified name.
    QxUtilsLib::Result Fail(QxUtilsLib::Logger* aLogger, int& aLine) const
    {
        // Holds the line of the macro call, so the call must stay directly below this statement;
        // even a comment put between the two makes the test fail.
        aLine = __LINE__ + 1;
        return LX_LOG_RESULT(aLogger, 0x4002, "failed %d", 3);
    }
    void Tell(QxUtilsLib::Logger* aLogger, int& aLine) const
    {
        aLine = __LINE__ + 1;
        LX_LOG(aLogger, QxUtilsLib::PriorityWarning, "told %s", "twice");
    }
};

} // namespace LogProbe

namespace
{

TEST(LoggerTest, LogMacrosRecordTheFileLineAndQualifiedFunctionOfTheCall)
{
    LxTest::LogCapture lCapture(QxUtilsLib::PriorityWarning);
    QxUtilsLib::Logger lLogger("LxAppUtilsLib", 0);
    const LogProbe::Widget lWidget;
    int lFailLine = 0;
    int lTellLine = 0;
    const QxUtilsLib::Result lResult = lWidget.Fail(&lLogger, lFailLine);
    lWidget.Tell(&lLogger, lTellLine);
    EXPECT_EQ(0x4002u, lResult.GetCode());
    ASSERT_TRUE(lResult.HasDescription());
    EXPECT_STREQ("failed 3", lResult.GetDescription());

    const std::vector<QxUtilsLib::LogRecord> lRecords = lCapture.GetRecords();
    ASSERT_EQ(2u, lRecords.size());
    EXPECT_EQ(static_cast<uint32_t>(QxUtilsLib::PriorityError), lRecords[0].mPriority);
    EXPECT_EQ("LogProbe::Widget::Fail", lRecords[0].mFunction);
    EXPECT_EQ(lFailLine, lRecords[0].mLine);
    EXPECT_EQ("LogProbe::Widget::Tell", lRecords[1].mFunction);
    EXPECT_EQ(lTellLine, lRecords[1].mLine);
    EXPECT_EQ("told twice", lRecords[1].mMessage);
    for (const QxUtilsLib::LogRecord& lRecord : lRecords)
    {
        // Only the file's name is looked for, since __FILE__ may hold whatever path the compiler
        // was given.
        EXPECT_NE(lRecord.mFile.find("LoggerTest.cpp"), std::string::npos) << lRecord.mFile;
    }
}

TEST(LoggerTest, LogMacrosTakeANullLoggerAndSkipTheArgumentsOfDisabledMessages)
{
    LxTest::LogCapture lCapture(QxUtilsLib::PriorityWarning);
    QxUtilsLib::Logger lLogger("LxAppUtilsLib", 0);
    int lEvaluated = 0;
    // Counts how often a message argument is evaluated. If LX_LOG were an ordinary function, both
    // calls below would run this first and leave 2 instead of 0.
    const auto lCount = [&lEvaluated] { return ++lEvaluated; };
    LX_LOG(&lLogger, QxUtilsLib::PriorityProgress, "%d", lCount());
    LX_LOG(static_cast<QxUtilsLib::Logger*>(nullptr), QxUtilsLib::PriorityError, "%d", lCount());
    EXPECT_EQ(0, lEvaluated);

    // Without a logger the code survives but the text does not, unlike a logger whose priority is
    // filtered out, which still returns the description.
    const QxUtilsLib::Result lResult = LX_LOG_RESULT(static_cast<QxUtilsLib::Logger*>(nullptr), 0x4003, "lost");
    EXPECT_EQ(0x4003u, lResult.GetCode());
    EXPECT_FALSE(lResult.HasDescription());
    EXPECT_TRUE(lCapture.GetRecords().empty());
}

// The default sink in a fresh process, whose level comes from LX_LOG_LEVEL
// (read once, at the first log call): each case runs in a child of its own.
TEST(LoggerDefaultTest, TheEnvironmentSetsTheLevelAndNothingIsWrittenWithoutIt)
{
    // The threadsafe style runs the test binary anew for each child. A plain fork would inherit a
    // level that an earlier test in this process had already caused to be read.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A number is accepted as well as a name, while an unknown word such as "loud" leaves the sink
    // as silent as no setting at all.
    const struct
    {
        const char* mLevel; // null: LX_LOG_LEVEL unset
        bool mErrorWritten;
        bool mProgressWritten;
    } kCases[] = {
        {nullptr, false, false},  {"off", false, false},     {"error", true, false},
        {"warning", true, false}, {"progress", true, true}, {"20000", true, true},
        {"loud", false, false},
    };
    for (const auto& lCase : kCases)
    {
        SCOPED_TRACE(lCase.mLevel != nullptr ? lCase.mLevel : "unset");
        if (lCase.mLevel != nullptr)
        {
            setenv("LX_LOG_LEVEL", lCase.mLevel, 1);
        }
        else
        {
            unsetenv("LX_LOG_LEVEL");
        }
        // Runs in the child. The exit at its end is required: EXPECT_EXIT fails if its statement
        // returns, and it also checks for exit code 0.
        const auto lLog = [](uint32_t aPriority)
        {
            QxUtilsLib::Logger lLogger("LxAppUtilsLib", 0);
            if (lLogger.IsPriorityEnabled(aPriority))
            {
                // A message that ends in a line feed, as some of the library's do.
                lLogger.Log(aPriority, "File.cpp", 1, "Ns::Class::Method", "the note\n");
            }
            std::exit(0);
        };
        // One line, the message's own line feed not doubled.
        const char* kOneLine = "^[^\n]* \\[LxAppUtilsLib\\] Ns::Class::Method: the note\n$";
        // The pattern is matched against the child's standard error, so "^$" demands silence. With
        // "warning", this call expects the one line and the progress call below expects nothing.
        EXPECT_EXIT(lLog(QxUtilsLib::PriorityError), testing::ExitedWithCode(0),
                    lCase.mErrorWritten ? kOneLine : "^$");
        EXPECT_EXIT(lLog(QxUtilsLib::PriorityProgress), testing::ExitedWithCode(0),
                    lCase.mProgressWritten ? kOneLine : "^$");
    }
    // Keeps the last case's value from reaching tests that run later in this process.
    unsetenv("LX_LOG_LEVEL");
}

TEST(LFSRTest, GeneratedPatternValidatesAndAnyChangeDoesNot)
{
    std::vector<uint8_t> lPattern(256);
    QxUtilsLib::LFSR::Generate(lPattern.data(), lPattern.size());
    EXPECT_TRUE(QxUtilsLib::LFSR::Validate(lPattern.data(), lPattern.size()));
    EXPECT_TRUE(QxUtilsLib::LFSR::Validate(lPattern.data(), 1));
    // The sequence starts from the documented seed 0xACE1, lowest bits first.
    EXPECT_EQ(0xE1, lPattern[0]);
    // Empty and null input count as invalid, not as a pattern with nothing wrong in it.
    EXPECT_FALSE(QxUtilsLib::LFSR::Validate(lPattern.data(), 0));
    EXPECT_FALSE(QxUtilsLib::LFSR::Validate(nullptr, 8));
    // The first, a middle and the last byte, so a validator that skips either end is caught.
    // Flipping one bit guarantees a different value: the first byte goes from 0xE1 to 0xF1.
    for (size_t lIndex : {size_t{0}, size_t{100}, size_t{255}})
    {
        std::vector<uint8_t> lChanged = lPattern;
        lChanged[lIndex] ^= 0x10;
        EXPECT_FALSE(QxUtilsLib::LFSR::Validate(lChanged.data(), lChanged.size())) << lIndex;
    }
    // A shift register with XOR feedback stays at zero once it is zero, so a check that took its
    // starting state from the data could accept a buffer that was never filled.
    std::vector<uint8_t> lZeros(64, 0);
    EXPECT_FALSE(QxUtilsLib::LFSR::Validate(lZeros.data(), lZeros.size()));
}

} // namespace
