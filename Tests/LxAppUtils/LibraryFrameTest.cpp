/*
 * Checks the helpers that turn library failures into results for callers and into log records. A
 * failure raised inside the library goes through LogFailure, which needs a logger to keep its
 * text, and then through ToLxResult; GuardFailure does both for a public entry point and takes no
 * logger. FromLxResult goes the other way, for failures that come from the SDK. A LogCapture must
 * be alive while the helpers run, since the tests read the written records back from it. Loggers
 * come from CreateLogger and go back through FreeLogger.
 */
#include "Frame/LibraryFrame.h"

#include "Fixtures/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using LxAppUtilsLib::FromLxResult;
using LxAppUtilsLib::GuardFailure;
using LxAppUtilsLib::LogFailure;
using LxAppUtilsLib::ToLxResult;

TEST(LibraryFrame, LoggedFailureReachesTheCallerWithItsMessage)
{
    LxTest::LogCapture lCapture;
    QxUtilsLib::Logger* lLogger = LxAppUtilsLib::CreateLogger();
    ASSERT_NE(lLogger, nullptr);

    const LxResult lResult = ToLxResult(LogFailure(lLogger, LxResult::GENERIC_ERROR, "File.cpp", 12,
                                                   "LxAppUtilsLib::Thing::Do", "Thing failed."));
    // The logger is freed before the result is read, so the description must not depend on the
    // logger's lifetime.
    LxAppUtilsLib::FreeLogger(lLogger);

    EXPECT_EQ(lResult.GetCode(), LxResult::GENERIC_ERROR);
    ASSERT_TRUE(lResult.HasDescription());
    EXPECT_STREQ(lResult.GetDescription().GetAscii(), "Thing failed.");
    // LogFailure is given no OS code, so the caller must see 0 and not some leftover errno.
    EXPECT_EQ(lResult.GetOSCode(), 0u);

    const auto lRecords = lCapture.GetRecords();
    // Asserted, not expected, because the lines below index the first record.
    ASSERT_EQ(lRecords.size(), 1u);
    EXPECT_EQ(lRecords[0].mCategory, "LxAppUtilsLib");
    EXPECT_EQ(lRecords[0].mPriority, uint32_t{QxUtilsLib::PriorityError});
    EXPECT_EQ(lRecords[0].mFunction, "LxAppUtilsLib::Thing::Do");
    EXPECT_EQ(lRecords[0].mFile, "File.cpp");
    EXPECT_EQ(lRecords[0].mLine, 12);
    EXPECT_EQ(lRecords[0].mMessage, "Thing failed.");
}

TEST(LibraryFrame, FailureWithoutLoggerKeepsTheCodeAndHasNoDescription)
{
    LxTest::LogCapture lCapture;
    // Without a logger the text "x" is dropped altogether: it reaches neither the result nor the
    // log, and the code alone survives.
    const LxResult lResult =
        ToLxResult(LogFailure(nullptr, LxResult::INVALID_PARAMETER, "File.cpp", 1, "LxAppUtilsLib::Thing::Do", "x"));
    EXPECT_EQ(lResult.GetCode(), LxResult::INVALID_PARAMETER);
    EXPECT_FALSE(lResult.HasDescription());
    EXPECT_TRUE(lCapture.GetRecords().empty());
}

TEST(LibraryFrame, MessagesAreNotFormatStrings)
{
    LxTest::LogCapture lCapture;
    QxUtilsLib::Logger* lLogger = LxAppUtilsLib::CreateLogger();
    // If the text were passed on as a printf format, %s and %n would read arguments that do not
    // exist; it has to arrive character for character.
    const LxResult lResult = ToLxResult(LogFailure(lLogger, 1, "File.cpp", 1, "F", "100% %s %n done"));
    LxAppUtilsLib::FreeLogger(lLogger);
    EXPECT_STREQ(lResult.GetDescription().GetAscii(), "100% %s %n done");
}

TEST(LibraryFrame, ConvertedResultsCarryEverythingUnchanged)
{
    struct Case
    {
        QxUtilsLib::Result mInternal;
        bool mOK;
        uint32_t mCode;
        uint32_t mOSCode;
        // Null and "" are different expectations: null wants HasDescription() false, "" wants it
        // true with an empty text.
        const char* mDescription; // null: none
    };
    // The first case shows that success, code 0, still carries its OS code 1234; the last shows
    // that an empty description is not turned into a missing one.
    const Case lCases[] = {
        {QxUtilsLib::Result(0, 1234u), true, 0, 1234, nullptr},
        {QxUtilsLib::Result(0u), true, 0, 0, nullptr},
        {QxUtilsLib::Result(LxResult::NOT_FOUND, 5u, "Not registered."), false, LxResult::NOT_FOUND, 5,
         "Not registered."},
        {QxUtilsLib::Result(LxResult::STATE_ERROR, ""), false, LxResult::STATE_ERROR, 0, ""},
    };
    for (const Case& lCase : lCases)
    {
        // Names the failing case by its code; the two successes share code 0 and are told apart by
        // their OS code.
        SCOPED_TRACE(lCase.mCode);
        const LxResult lResult = ToLxResult(lCase.mInternal);
        EXPECT_EQ(lResult.IsOK(), lCase.mOK);
        EXPECT_EQ(lResult.GetCode(), lCase.mCode);
        EXPECT_EQ(lResult.GetOSCode(), lCase.mOSCode);
        EXPECT_EQ(lResult.HasDescription(), lCase.mDescription != nullptr);
        if (lCase.mDescription != nullptr)
        {
            EXPECT_STREQ(lResult.GetDescription().GetAscii(), lCase.mDescription);
        }
    }
}

TEST(LibraryFrame, SdkFailureCarriedInwardKeepsCodeAndDescriptionButNotTheOSCode)
{
    // The OS code 110 is given here so that its loss can be seen: the inward result reports 0.
    const QxUtilsLib::Result lInward = FromLxResult(LxResult(LxResult::TIMEOUT, 110u, LxString("Timed out.")));
    EXPECT_EQ(lInward.GetCode(), LxResult::TIMEOUT);
    EXPECT_EQ(lInward.GetOSCode(), 0u);
    ASSERT_TRUE(lInward.HasDescription());
    EXPECT_STREQ(lInward.GetDescription(), "Timed out.");

    // And back out through the converted path: the caller sees the SDK's
    // code and description.
    const LxResult lOutward = ToLxResult(lInward);
    EXPECT_EQ(lOutward.GetCode(), LxResult::TIMEOUT);
    EXPECT_STREQ(lOutward.GetDescription().GetAscii(), "Timed out.");
    EXPECT_EQ(lOutward.GetOSCode(), 0u);

    // An SDK failure without a description stays without one.
    const QxUtilsLib::Result lBare = FromLxResult(LxResult(LxResult::NOT_FOUND));
    EXPECT_EQ(lBare.GetCode(), LxResult::NOT_FOUND);
    EXPECT_FALSE(lBare.HasDescription());
    EXPECT_FALSE(ToLxResult(lBare).HasDescription());
}

TEST(LibraryFrame, GuardedFailureIsLoggedUnderThePublicNameWithoutOSCode)
{
    LxTest::LogCapture lCapture;
    const LxResult lResult = GuardFailure(LxResult::BUFFER_TOO_SMALL, "LxThing.cpp", 40, "LxThing::Get",
                                          "Buffer must be bigger.");
    // GuardFailure already returns the public result type, so no ToLxResult is needed here.
    EXPECT_EQ(lResult.GetCode(), LxResult::BUFFER_TOO_SMALL);
    EXPECT_EQ(lResult.GetOSCode(), 0u);
    ASSERT_TRUE(lResult.HasDescription());
    EXPECT_STREQ(lResult.GetDescription().GetAscii(), "Buffer must be bigger.");

    const auto lRecords = lCapture.GetRecords();
    ASSERT_EQ(lRecords.size(), 1u);
    EXPECT_EQ(lRecords[0].mCategory, "LxAppUtilsLib");
    EXPECT_EQ(lRecords[0].mFunction, "LxThing::Get");
    EXPECT_EQ(lRecords[0].mPriority, uint32_t{QxUtilsLib::PriorityError});
}

TEST(LibraryFrame, MessagesRespectTheEnabledPriorities)
{
    // With the threshold at warning, the progress message is filtered out and the error passes;
    // the third call has no logger and must be ignored without a crash.
    LxTest::LogCapture lCapture(QxUtilsLib::PriorityWarning);
    QxUtilsLib::Logger* lLogger = LxAppUtilsLib::CreateLogger();
    LxAppUtilsLib::LogMessage(lLogger, QxUtilsLib::PriorityProgress, "F.cpp", 1, "F", "progress");
    LxAppUtilsLib::LogMessage(lLogger, QxUtilsLib::PriorityError, "F.cpp", 2, "F", "error");
    LxAppUtilsLib::LogMessage(nullptr, QxUtilsLib::PriorityError, "F.cpp", 3, "F", "nobody");
    LxAppUtilsLib::FreeLogger(lLogger);
    // FreeLogger also clears the caller's pointer, so a freed logger cannot be used again by
    // accident.
    EXPECT_EQ(lLogger, nullptr);
    EXPECT_EQ(lCapture.GetMessages(), std::vector<std::string>{"error"});
}

} // namespace
