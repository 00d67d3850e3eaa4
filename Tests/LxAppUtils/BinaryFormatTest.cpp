/*
 * Pins down the exact text LxBinaryFormat makes of a block of bytes: a prefix, up to eight hex
 * values, a character column and a line end. Most layouts are rows of a table, passed through Dump
 * and compared as whole strings. Two further tests cover null arguments and the alignment of the
 * columns over many lines.
 */
#include <LxAppUtils/LxBinaryFormat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <ostream>
#include <string>
#include <vector>

namespace
{

std::string Dump(const char* aPrefix, const std::vector<unsigned char>& aData, int aSkip = 0)
{
    return LxBinaryFormat(aPrefix, aData.data(), static_cast<unsigned int>(aData.size()), aSkip).GetString();
}

// Takes the characters without the terminating null, so the dumps show no extra 00.
std::vector<unsigned char> Bytes(const std::string& aText)
{
    return std::vector<unsigned char>(aText.begin(), aText.end());
}

struct DumpCase
{
    const char* mName;
    const char* mPrefix;
    std::vector<unsigned char> mData;
    int mSkip;
    std::string mExpected;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const DumpCase& aCase, std::ostream* aStream)
{
    *aStream << aCase.mName;
}

class BinaryFormatTest : public ::testing::TestWithParam<DumpCase>
{
};

TEST_P(BinaryFormatTest, Layout)
{
    const DumpCase& lCase = GetParam();
    EXPECT_EQ(Dump(lCase.mPrefix, lCase.mData, lCase.mSkip), lCase.mExpected);
}

// The hex column is always 30 characters wide: eight values take 23, and spaces fill the rest.
// Lines after the first replace the prefix with blanks. Only 0x21 to 0x7E appear as themselves
// among the border bytes; even the space becomes a dot. A skip of 2 shows bytes 0, 3, 6 and so on,
// so 25 bytes give nine values on two lines.
INSTANTIATE_TEST_SUITE_P(
    Cases, BinaryFormatTest,
    ::testing::Values(
        DumpCase{"HelloWorld", "    ", Bytes("Hello World"), 0,
                 "    48 65 6C 6C 6F 20 57 6F       Hello.Wo\r\n"
                 "    72 6C 64                      rld\r\n"},
        DumpCase{"EightBytes", ">", Bytes("ABCDEFGH"), 0, ">41 42 43 44 45 46 47 48       ABCDEFGH\r\n"},
        DumpCase{"SixteenBytes", "ab", Bytes("0123456789abcdef"), 0,
                 "ab30 31 32 33 34 35 36 37       01234567\r\n"
                 "  38 39 61 62 63 64 65 66       89abcdef\r\n"},
        DumpCase{"EmptyPrefix", "", Bytes("0123456789"), 0,
                 "30 31 32 33 34 35 36 37       01234567\r\n"
                 "38 39                         89\r\n"},
        DumpCase{"BorderBytes", "", {0x00, 0x20, 0x7F, 0xFF, 0x21, 0x7E, 0x0A}, 0,
                 "00 20 7F FF 21 7E 0A          ....!~.\r\n"},
        DumpCase{"SkipOne", "", Bytes("aAbBcCdDeE"), 1, "61 62 63 64 65                abcde\r\n"},
        DumpCase{"SkipOneOddLength", "", Bytes("aAbBcCdDeEf"), 1, "61 62 63 64 65 66             abcdef\r\n"},
        DumpCase{"SkipTwoOverLines", "", Bytes("a..b..c..d..e..f..g..h..i"), 2,
                 "61 62 63 64 65 66 67 68       abcdefgh\r\n"
                 "69                            i\r\n"},
        DumpCase{"NegativeSkipShowsEveryByte", "", Bytes("abc"), -3, "61 62 63                      abc\r\n"},
        DumpCase{"HugeSkipShowsTheFirstByte", "", Bytes("xyz"), INT_MAX, "78                            x\r\n"},
        DumpCase{"EmptyDataGivesThePrefixAlone", "  pre", {}, 0, "  pre"}),
    [](const ::testing::TestParamInfo<DumpCase>& aInfo) { return std::string(aInfo.param.mName); });

TEST(BinaryFormat, NullArgumentsGiveNoLines)
{
    const unsigned char lByte = 0x41;
    // The length of 10 is ignored when there is no data, and the prefix comes back without a line
    // end.
    EXPECT_EQ(LxBinaryFormat("p", nullptr, 10, 0).GetString(), "p");
    EXPECT_EQ(LxBinaryFormat(nullptr, &lByte, 1, 0).GetString(), "41                            A\r\n");
}

TEST(BinaryFormat, CharacterColumnIsAlignedOnEveryLine)
{
    // 61 bytes make seven full lines and a last one of five, so a short line is checked too.
    std::vector<unsigned char> lData(61);
    for (size_t i = 0; i < lData.size(); ++i)
    {
        lData[i] = static_cast<unsigned char>(i * 37);
    }
    const std::string lPrefix = "chunk 0x1234: ";
    const std::string lText = Dump(lPrefix.c_str(), lData);
    size_t lLines = 0;
    for (size_t lStart = 0; lStart < lText.size(); ++lLines)
    {
        const size_t lEnd = lText.find("\r\n", lStart);
        // This has to end the test: npos + 2 wraps to 1, and the loop would start over from there.
        ASSERT_NE(lEnd, std::string::npos);
        const size_t lShown = std::min<size_t>(8, lData.size() - 8 * lLines);
        // The prefix has 14 characters, so a full line is 14 + 30 + 8 = 52 long and the last one
        // 14 + 30 + 5 = 49.
        EXPECT_EQ(lEnd - lStart, lPrefix.size() + 30 + lShown) << lLines;
        if (lLines > 0)
        {
            EXPECT_EQ(lText.substr(lStart, lPrefix.size()), std::string(lPrefix.size(), ' '));
        }
        lStart = lEnd + 2;
    }
    EXPECT_EQ(lLines, 8u);
}

} // namespace
