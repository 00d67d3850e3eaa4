/*
 * Checks the string class and the result class that carries an error code, an OS code and an
 * optional text. Strings go in as 8-bit or wide text and are read back as UTF-8 bytes or as a
 * std::wstring, so the conversion is tested in both directions, with broken input too. The result
 * tests then pin which parts of a result decide success and which number and name belong to each
 * listed code.
 */
#include <LxSdk/LxResult.h>
#include <LxSdk/LxString.h>

#include <gtest/gtest.h>

TEST(LxString, NarrowTextComparesWithEightBitText)
{
    const LxString lText("Chunk");
    EXPECT_TRUE(lText == "Chunk");
    EXPECT_FALSE(lText == "chunk");
    EXPECT_TRUE(lText != "Chunks");
    EXPECT_EQ(lText.GetLength(), 5u);
    EXPECT_STREQ(lText.GetAscii(), "Chunk");

    // The cast picks the 8-bit constructor, since a bare nullptr would fit the wide one as well. A
    // null pointer counts as empty text, equal both to "" and to another null.
    const LxString lNull(static_cast<const char*>(nullptr));
    EXPECT_TRUE(lNull.IsEmpty());
    EXPECT_TRUE(lNull == "");
    EXPECT_TRUE(lNull == static_cast<const char*>(nullptr));
    EXPECT_FALSE(lText == static_cast<const char*>(nullptr));

    // Embedded zero bytes are kept when the length is given.
    const LxString lWithZero("a\0b", 3);
    // Measuring up to the first zero byte would give 1 here, not 3.
    EXPECT_EQ(lWithZero.GetLength(), 3u);
    EXPECT_EQ((LxString("ab") + LxString("cd")), LxString("abcd"));
}

TEST(LxString, UnicodeRoundTripsThroughUtf8)
{
    // Latin-1, a three-byte character and one beyond the basic plane.
    const wchar_t* lWide = L"Gr\u00fc\u00dfe \u20ac \U0001F600";
    const LxString lText(lWide);
    // The literal is split before the e because a hex escape takes in every hex digit that
    // follows, and e is one.
    EXPECT_EQ(lText.GetString(), "Gr\xC3\xBC\xC3\x9F"
                                 "e \xE2\x82\xAC \xF0\x9F\x98\x80");
    EXPECT_EQ(lText.GetUnicode(), std::wstring(lWide));
}

TEST(LxString, InvalidUtf8BecomesReplacementCharacters)
{
    struct Case
    {
        const char* mBytes;
        std::wstring mExpected;
    };
    // Each undecodable byte gives its own U+FFFD, not one per broken sequence: E2 82 before x
    // gives two, and the x itself survives.
    const Case lCases[] = {
        {"a\xFF"
         "b",
         L"a\uFFFDb"},                           // a byte that starts nothing
        {"a\xC3", L"a\uFFFD"},                   // truncated at the end
        {"\xC0\xAF", L"\uFFFD\uFFFD"},           // overlong form of '/'
        {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"}, // an encoded surrogate
        {"\xE2\x82"
         "x",
         L"\uFFFD\uFFFDx"}, // continuation missing mid-sequence
    };
    for (const Case& lCase : lCases)
    {
        EXPECT_EQ(LxString(lCase.mBytes).GetUnicode(), lCase.mExpected) << lCase.mBytes;
    }
}

TEST(LxResult, KeepsCodeOSCodeAndDescription)
{
    const LxResult lOK;
    EXPECT_TRUE(lOK.IsOK());
    EXPECT_FALSE(lOK.HasDescription());

    // Success depends on the code alone: an OS code of 1234 beside OK is kept and does not make
    // the result a failure.
    const LxResult lWithOS(LxResult::OK, 1234u);
    EXPECT_TRUE(lWithOS.IsOK());
    EXPECT_EQ(lWithOS.GetOSCode(), 1234u);

    const LxResult lFull(LxResult::GENERIC_ERROR, 5u, LxString("went wrong"));
    EXPECT_FALSE(lFull.IsOK());
    EXPECT_EQ(lFull.GetCode(), 0x4000u);
    EXPECT_EQ(lFull.GetOSCode(), 5u);
    EXPECT_TRUE(lFull.HasDescription());
    EXPECT_TRUE(lFull.GetDescription() == "went wrong");

    // An empty description is still a description.
    EXPECT_TRUE(LxResult(LxResult::TIMEOUT, LxString("")).HasDescription());
    EXPECT_FALSE(LxResult(LxResult::TIMEOUT).HasDescription());
}

TEST(LxResult, CodeValuesAndNames)
{
    struct Case
    {
        uint32_t mCode;
        uint32_t mValue;
        const char* mName;
    };
    // The numbers are written out, so inserting or reordering a constant fails here instead of
    // silently changing the meaning of a code.
    const Case lCases[] = {
        {LxResult::OK, 0, "OK"},
        {LxResult::ABORTED, 1, "ABORTED"},
        {LxResult::TIMEOUT, 2, "TIMEOUT"},
        {LxResult::MISSING_PACKETS, 3, "MISSING_PACKETS"},
        {LxResult::BUFFER_TOO_SMALL, 4, "BUFFER_TOO_SMALL"},
        {LxResult::RESENDS_FAILURE, 5, "RESENDS_FAILURE"},
        {LxResult::CANNOT_OPEN_FILE, 6, "CANNOT_OPEN_FILE"},
        {LxResult::NO_DATA, 0x14, "NO_DATA"},
        {LxResult::NOT_FOUND, 0x19, "NOT_FOUND"},
        {LxResult::NOT_SUPPORTED, 0x1A, "NOT_SUPPORTED"},
        {LxResult::STATE_ERROR, 0x1C, "STATE_ERROR"},
        {LxResult::MEDIA_FRAMEWORK_ERROR, 0x300, "MEDIA_FRAMEWORK_ERROR"},
        {LxResult::INVALID_IMAGE_SIZE, 0x501, "INVALID_IMAGE_SIZE"},
        {LxResult::NOT_INITIALIZED, 0x605, "NOT_INITIALIZED"},
        {LxResult::OUTPUT_INCOMPLETE, 0xFFFF, "OUTPUT_INCOMPLETE"},
        {LxResult::GENERIC_ERROR, 0x4000, "GENERIC_ERROR"},
        {LxResult::INVALID_PARAMETER, 0x4001, "INVALID_PARAMETER"},
    };
    for (const Case& lCase : lCases)
    {
        EXPECT_EQ(lCase.mCode, lCase.mValue) << lCase.mName;
        EXPECT_TRUE(LxResult(lCase.mCode).GetCodeString() == lCase.mName) << lCase.mName;
    }
    // A code without a name still gives readable text, not an empty string.
    EXPECT_TRUE(LxResult::GetCodeString(0x12345) == "UNKNOWN");
}
