/*
 * Checks that what a configuration writer saves comes back unchanged through a reader, and that a
 * failed load or save leaves nothing half done. The usual path is to store values and property
 * lists under names, save them to a file in the test's own directory, load that file into a
 * separate reader and restore by name. Other tests write raw text to the file instead, to feed the
 * reader malformed or oversized input. A failed Load also drops what the reader held from an
 * earlier one. The limits on nesting, text length, element count and file size are tried just past
 * their edge.
 */
#include <LxSdk/LxConfiguration.h>
#include <LxSdk/LxProperty.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace
{

// Gives each test an empty directory and removes it with its content afterwards, so that files of
// one test cannot change the file count of another.
class LxConfigurationTest : public testing::Test
{
protected:
    void SetUp() override
    {
        const testing::TestInfo* lInfo = testing::UnitTest::GetInstance()->current_test_info();
        // The random number keeps two runs of the same test at the same time from sharing, and
        // deleting, one directory.
        mDirectory =
            std::filesystem::temp_directory_path() / (std::string("lxsdk-configuration-") + lInfo->name() +
                                                      "-" + std::to_string(std::random_device{}()));
        // Should the name exist already, its old content would spoil the file counts. remove_all
        // accepts a path that does not exist.
        std::filesystem::remove_all(mDirectory);
        std::filesystem::create_directories(mDirectory);
    }
    void TearDown() override { std::filesystem::remove_all(mDirectory); }

    // Builds the path without creating anything, so a test can also name a file or directory that
    // is not there.
    LxString PathOf(const char* aName) const { return LxString((mDirectory / aName).string()); }

    // Replaces the file if it exists. Binary mode keeps the bytes as given, where text mode on
    // Windows would turn a line feed into two characters. The stream closes on return, so a Load
    // that follows sees the whole content.
    void WriteFile(const char* aName, const std::string& aContent) const
    {
        std::ofstream lFile(mDirectory / aName, std::ios::binary);
        lFile << aContent;
    }

    // Counts the direct entries of the directory without descending. A subdirectory counts as one,
    // whatever it holds.
    size_t CountFiles() const
    {
        size_t lCount = 0;
        for ([[maybe_unused]] const auto& lEntry : std::filesystem::directory_iterator(mDirectory))
        {
            ++lCount;
        }
        return lCount;
    }

    std::filesystem::path mDirectory;
};

} // namespace

TEST_F(LxConfigurationTest, AwkwardValuesRoundTrip)
{
    // Each text holds something that XML would change or reject if it were written as it stands:
    // quotes, markup, line ends and tabs that attribute normalization turns into blanks, multibyte
    // UTF-8, and the end marks of CDATA sections and comments.
    const std::string lValues[] = {
        "",
        "plain",
        "\"double\" and 'single' quotes",
        "<tag attr=\"x\">&amp; &lt;</tag>",
        "  leading and trailing blanks  ",
        "line one\r\nline two\nline three\rend\ttab",
        // Two literals, so that the hexadecimal escape ends before the "e".
        "Gr\xC3\xBC\xC3\x9F" // NOLINT(bugprone-suspicious-missing-comma)
        "e \xE2\x82\xAC \xF0\x9F\x98\x80",
        "]]> and <!-- not a comment -->",
    };
    LxConfigurationWriter lWriter;
    for (size_t i = 0; i < std::size(lValues); ++i)
    {
        ASSERT_TRUE(lWriter.Store(LxString(lValues[i]), LxString("key" + std::to_string(i))).IsOK());
    }
    // Names are texts too.
    ASSERT_TRUE(lWriter.Store(LxString("v"), LxString("name with \"quotes\" & <brackets>")).IsOK());
    // A file name that is not ASCII either.
    ASSERT_TRUE(lWriter.Save(PathOf("einstellungen-\xC3\xBC.xml")).IsOK());

    LxConfigurationReader lReader;
    ASSERT_TRUE(lReader.Load(PathOf("einstellungen-\xC3\xBC.xml")).IsOK());
    for (size_t i = 0; i < std::size(lValues); ++i)
    {
        // The start value equals none of the stored texts, so a Restore that reports success
        // without writing its result is caught.
        LxString lValue("untouched");
        ASSERT_TRUE(lReader.Restore(LxString("key" + std::to_string(i)), lValue).IsOK()) << i;
        EXPECT_EQ(lValue.GetString(), lValues[i]) << i;
    }
    LxString lValue;
    EXPECT_TRUE(lReader.Restore(LxString("name with \"quotes\" & <brackets>"), lValue).IsOK());
    EXPECT_TRUE(lValue == "v");
}

TEST_F(LxConfigurationTest, StoreReplacesAndRestoreOfAnAbsentNameIsNotFound)
{
    LxConfigurationWriter lWriter;
    EXPECT_TRUE(lWriter.Store(LxString("1"), LxString("targetframerate")).IsOK());
    EXPECT_TRUE(lWriter.Store(LxString("30"), LxString("targetframerate")).IsOK());
    LxPropertyList lList;
    // The list is stored under a name of its own, and its entries are reached through the restored
    // list, by index or by name.
    lList.Add(LxProperty(LxString("vsync"), LxString("1")));
    lList.Add(LxProperty(LxString("mode"), LxString("<WeavingHalf>")));
    EXPECT_TRUE(lWriter.Store(lList, LxString("display")).IsOK());
    ASSERT_TRUE(lWriter.Save(PathOf("settings.xml")).IsOK());

    LxConfigurationReader lReader;
    ASSERT_TRUE(lReader.Load(PathOf("settings.xml")).IsOK());
    LxString lValue;
    ASSERT_TRUE(lReader.Restore(LxString("targetframerate"), lValue).IsOK());
    EXPECT_TRUE(lValue == "30");

    LxPropertyList lRestored;
    ASSERT_TRUE(lReader.Restore(LxString("display"), lRestored).IsOK());
    ASSERT_EQ(lRestored.GetSize(), 2u);
    EXPECT_TRUE(lRestored.GetProperty(0u)->GetName() == "vsync");
    EXPECT_TRUE(lRestored.GetProperty(LxString("mode"))->GetValue() == "<WeavingHalf>");

    // A known text in the output shows that a Restore that finds nothing leaves the caller's
    // variable alone, so a default set beforehand survives.
    lValue = LxString("unchanged");
    const LxResult lAbsent = lReader.Restore(LxString("histogramdarkthreshold"), lValue);
    EXPECT_EQ(lAbsent.GetCode(), LxResult::NOT_FOUND);
    EXPECT_TRUE(lValue == "unchanged");
    // A list is not a value, and a value is not a list.
    EXPECT_EQ(lReader.Restore(LxString("display"), lValue).GetCode(), LxResult::NOT_FOUND);
    EXPECT_EQ(lReader.Restore(LxString("targetframerate"), lRestored).GetCode(), LxResult::NOT_FOUND);
    // The failed Restore above was given the list already filled with two properties, and it must
    // not have cleared it.
    EXPECT_EQ(lRestored.GetSize(), 2u);
}

TEST_F(LxConfigurationTest, MissingOrMalformedFilesFailClearlyAndLeaveTheReaderEmpty)
{
    LxConfigurationWriter lWriter;
    EXPECT_TRUE(lWriter.Store(LxString("42"), LxString("earlier")).IsOK());
    ASSERT_TRUE(lWriter.Save(PathOf("good.xml")).IsOK());

    struct Case
    {
        const char* mWhat;
        const char* mContent; // null: the file does not exist
        uint32_t mCode;
    };
    // A file that cannot be opened gives FILE_ERROR, while one that can be read but is not a valid
    // configuration gives INVALID_DATA, down to the empty file.
    const Case lCases[] = {
        {"missing file", nullptr, LxResult::FILE_ERROR},
        {"empty file", "", LxResult::INVALID_DATA},
        {"not XML", "targetframerate=30\n", LxResult::INVALID_DATA},
        {"truncated",
         "<configuration version=\"1\"><value name=\"a\" value=\"1\"/><value name=", LxResult::INVALID_DATA},
        {"wrong document element", "<settings><value name=\"a\" value=\"1\"/></settings>",
         LxResult::INVALID_DATA},
        {"value without a name", "<configuration><value value=\"1\"/></configuration>",
         LxResult::INVALID_DATA},
        {"value without text", "<configuration><value name=\"a\"/></configuration>", LxResult::INVALID_DATA},
        // The first value is good; the file as a whole is not, so nothing of it is kept.
        {"good value before a bad one",
         "<configuration><value name=\"a\" value=\"1\"/><list name=\"l\"><property "
         "name=\"x\"/></list></configuration>",
         LxResult::INVALID_DATA},
    };
    for (const Case& lCase : lCases)
    {
        SCOPED_TRACE(lCase.mWhat);
        if (lCase.mContent != nullptr)
        {
            WriteFile("case.xml", lCase.mContent);
        }
        else
        {
            // Keeps this case independent of its place in the table, as an earlier case would have
            // left a case.xml behind. Removing a file that does not exist is not an error.
            std::filesystem::remove(mDirectory / "case.xml");
        }
        LxConfigurationReader lReader;
        // The reader starts with the entry "earlier", so that the failing Load that follows has
        // something to clear.
        ASSERT_TRUE(lReader.Load(PathOf("good.xml")).IsOK());
        const LxResult lResult = lReader.Load(PathOf("case.xml"));
        EXPECT_EQ(lResult.GetCode(), lCase.mCode);
        EXPECT_TRUE(lResult.HasDescription());
        // The message has to name the file, so that a user can tell which one was refused.
        EXPECT_NE(lResult.GetDescription().GetString().find("case.xml"), std::string::npos)
            << lResult.GetDescription().GetAscii();
        LxString lValue;
        EXPECT_EQ(lReader.Restore(LxString("earlier"), lValue).GetCode(), LxResult::NOT_FOUND);
        // Several of the refused files hold a value named "a" that is well formed in itself.
        // Finding it here would mean that the reader kept part of a refused file.
        EXPECT_EQ(lReader.Restore(LxString("a"), lValue).GetCode(), LxResult::NOT_FOUND);
    }
}

TEST_F(LxConfigurationTest, FailedSaveLeavesNoTraceAndKeepsWhatWasThere)
{
    LxConfigurationWriter lWriter;
    EXPECT_TRUE(lWriter.Store(LxString("1"), LxString("a")).IsOK());

    // The directory does not exist: nothing can be created.
    LxResult lResult = lWriter.Save(PathOf("missing-directory/settings.xml"));
    EXPECT_EQ(lResult.GetCode(), LxResult::FILE_ERROR);
    EXPECT_TRUE(lResult.HasDescription());

    // The target is a directory with content: the rename into place fails,
    // the directory stays and the temporary file is removed.
    std::filesystem::create_directories(mDirectory / "occupied" / "inside");
    lResult = lWriter.Save(PathOf("occupied"));
    EXPECT_EQ(lResult.GetCode(), LxResult::FILE_ERROR);
    EXPECT_TRUE(std::filesystem::is_directory(mDirectory / "occupied" / "inside"));
    // The one entry is "occupied" itself. A second would be a temporary file left by the failed
    // rename, or a "missing-directory" created by the first save.
    EXPECT_EQ(CountFiles(), 1u);

    // A successful save replaces the old file whole.
    WriteFile("settings.xml", "old content");
    ASSERT_TRUE(lWriter.Save(PathOf("settings.xml")).IsOK());
    // Now "occupied" and "settings.xml", again with no temporary file beside them.
    EXPECT_EQ(CountFiles(), 2u);
    LxConfigurationReader lReader;
    // The text "old content" is not XML, so the file loads only if the save has replaced it.
    ASSERT_TRUE(lReader.Load(PathOf("settings.xml")).IsOK());
}

TEST_F(LxConfigurationTest, AHundredThousandEntriesLoadInTheirOrder)
{
    constexpr int kEntries = 100000;
    LxConfigurationWriter lWriter;
    LxPropertyList lList;
    for (int i = 0; i < kEntries; ++i)
    {
        const std::string lNumber = std::to_string(i);
        EXPECT_TRUE(lWriter.Store(LxString("value" + lNumber), LxString("v" + lNumber)).IsOK());
        lList.Add(LxProperty(LxString("p" + lNumber), LxString(lNumber)));
    }
    // Storing a name again replaces the entry where it stands.
    EXPECT_TRUE(lWriter.Store(LxString("replaced"), LxString("v7")).IsOK());
    // The list follows the same rule: adding "p7" again changes the value at index 7 and appends
    // nothing, so the size stays at 100000.
    lList.Add(LxProperty(LxString("p7"), LxString("replaced")));
    EXPECT_TRUE(lWriter.Store(lList, LxString("list")).IsOK());
    ASSERT_TRUE(lWriter.Save(PathOf("large.xml")).IsOK());

    LxConfigurationReader lReader;
    ASSERT_TRUE(lReader.Load(PathOf("large.xml")).IsOK());
    LxString lValue;
    // Samples the first two entries, the replaced one, the middle (50000) and the last (99999).
    // Values are restored by name, so the order itself is checked on the list below, by index.
    for (int i : {0, 1, 7, kEntries / 2, kEntries - 1})
    {
        ASSERT_TRUE(lReader.Restore(LxString("v" + std::to_string(i)), lValue).IsOK()) << i;
        EXPECT_EQ(lValue.GetString(), i == 7 ? "replaced" : "value" + std::to_string(i));
    }
    LxPropertyList lRestored;
    ASSERT_TRUE(lReader.Restore(LxString("list"), lRestored).IsOK());
    ASSERT_EQ(lRestored.GetSize(), static_cast<uint32_t>(kEntries));
    // The assertions end the test at the first entry out of place, instead of reporting up to
    // 100000 failures.
    for (uint32_t i = 0; i < lRestored.GetSize(); ++i)
    {
        const LxProperty* lProperty = lRestored.GetProperty(i);
        ASSERT_EQ(lProperty->GetName().GetString(), "p" + std::to_string(i));
        ASSERT_EQ(lProperty->GetValue().GetString(), i == 7 ? "replaced" : std::to_string(i));
    }
    EXPECT_TRUE(lRestored.GetProperty(LxString("p99999"))->GetValue() == "99999");
}

TEST_F(LxConfigurationTest, FilesPastALimitAreRefusedWithTheLimitNamed)
{
    const std::string lMiB(1024 * 1024, 'x');
    // The document element counts as the first level, hence the loop from 1: a depth of 32 gives
    // "configuration" and 31 elements inside it.
    auto lNested = [](int aDepth)
    {
        std::string lOpen = "<configuration>";
        std::string lClose = "</configuration>";
        for (int i = 1; i < aDepth; ++i)
        {
            lOpen += "<deeper name=\"d\">";
            lClose = "</deeper>" + lClose;
        }
        return lOpen + lClose;
    };
    std::string lTooMany = "<configuration>";
    // With the document element around them, a million children make 1000001 elements, one past
    // the limit.
    for (int i = 0; i < 1000000; ++i)
    {
        lTooMany += "<x/>";
    }
    lTooMany += "</configuration>";

    struct Case
    {
        const char* mWhat;
        std::string mContent;
        const char* mSaid; // null: the file loads
    };
    // The pairs stand on both sides of a limit: 32 levels load and 33 do not, 1048576 bytes load
    // and 1048577 do not. The accepted nested file also shows that elements with an unknown name
    // do not make a file invalid.
    const Case lCases[] = {
        {"32 levels", lNested(32), nullptr},
        {"33 levels", lNested(33), "deeper than 32 levels"},
        {"a value of 1 MiB", "<configuration><value name=\"a\" value=\"" + lMiB + "\"/></configuration>", nullptr},
        {"a value past 1 MiB", "<configuration><value name=\"a\" value=\"" + lMiB + "x\"/></configuration>",
         "longer than 1048576 bytes"},
        {"a name past 1 MiB", "<configuration><value name=\"" + lMiB + "x\" value=\"1\"/></configuration>",
         "longer than 1048576 bytes"},
        {"a million and one elements", lTooMany, "more than 1000000 elements"},
    };
    for (const Case& lCase : lCases)
    {
        SCOPED_TRACE(lCase.mWhat);
        WriteFile("case.xml", lCase.mContent);
        LxConfigurationReader lReader;
        const LxResult lResult = lReader.Load(PathOf("case.xml"));
        if (lCase.mSaid == nullptr)
        {
            EXPECT_TRUE(lResult.IsOK()) << lResult.GetDescription().GetAscii();
            continue;
        }
        EXPECT_EQ(lResult.GetCode(), LxResult::INVALID_DATA);
        EXPECT_NE(lResult.GetDescription().GetString().find(lCase.mSaid), std::string::npos)
            << lResult.GetDescription().GetAscii();
    }

    // A file larger than any configuration file is refused before it is
    // read (a sparse file: nothing of it is ever written).
    WriteFile("huge.xml", "<configuration>");
    // This makes 134217729 bytes, one more than the limit named in the message. The file is not
    // valid XML either, so the text of the message shows that the size was the reason.
    std::filesystem::resize_file(mDirectory / "huge.xml", 128ull * 1024 * 1024 + 1);
    LxConfigurationReader lReader;
    const LxResult lResult = lReader.Load(PathOf("huge.xml"));
    EXPECT_EQ(lResult.GetCode(), LxResult::INVALID_DATA);
    EXPECT_NE(lResult.GetDescription().GetString().find("more than the 134217728"), std::string::npos)
        << lResult.GetDescription().GetAscii();
}

TEST_F(LxConfigurationTest, AHundredMegabyteFileIsLoadedOrRefusedWhole)
{
    // A hundred values just under the value limit: the file is loaded.
    const std::string lValue(1000 * 1000, 'v');
    {
        // The block ends the writer's life before the load, so that its hundred megabytes need not
        // stay in memory beside the reader's.
        LxConfigurationWriter lWriter;
        for (int i = 0; i < 100; ++i)
        {
            EXPECT_TRUE(lWriter.Store(LxString(lValue), LxString("v" + std::to_string(i))).IsOK());
        }
        ASSERT_TRUE(lWriter.Save(PathOf("values.xml")).IsOK());
    }
    // The values alone take 100000000 bytes and the markup comes on top. That is still below the
    // file limit of 134217728 bytes.
    EXPECT_GE(std::filesystem::file_size(mDirectory / "values.xml"), 100u * 1000 * 1000);
    LxConfigurationReader lReader;
    ASSERT_TRUE(lReader.Load(PathOf("values.xml")).IsOK());
    LxString lRestored;
    ASSERT_TRUE(lReader.Restore(LxString("v99"), lRestored).IsOK());
    EXPECT_EQ(lRestored.GetString(), lValue);

    // Twenty-five million tiny elements in the same space: refused, and the
    // reader holds nothing of it.
    {
        // The stream has to be closed before the Load, and the end of the block does that.
        std::ofstream lFile(mDirectory / "elements.xml", std::ios::binary);
        lFile << "<configuration>";
        const std::string lBlock = [] {
            std::string lText;
            for (int i = 0; i < 1000; ++i)
            {
                lText += "<a/>";
            }
            return lText;
        }();
        // A block is 1000 elements of 4 bytes, so 25000 blocks make 100000000 bytes. The file
        // stays below the size limit, and the element count is what stops it.
        for (int i = 0; i < 25000; ++i)
        {
            lFile << lBlock;
        }
        lFile << "</configuration>";
    }
    const LxResult lResult = lReader.Load(PathOf("elements.xml"));
    EXPECT_EQ(lResult.GetCode(), LxResult::INVALID_DATA);
    EXPECT_NE(lResult.GetDescription().GetString().find("more than 1000000 elements"), std::string::npos);
    // The same reader held "v99" from the first file, so this shows that the refused load dropped
    // it.
    EXPECT_EQ(lReader.Restore(LxString("v99"), lRestored).GetCode(), LxResult::NOT_FOUND);
}
