#include <LxSdk/LxConfiguration.h>
#include <LxSdk/LxProperty.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace
{

class LxConfigurationTest : public testing::Test
{
protected:
    void SetUp() override
    {
        const testing::TestInfo* lInfo = testing::UnitTest::GetInstance()->current_test_info();
        mDirectory =
            std::filesystem::temp_directory_path() / (std::string("lxsdk-configuration-") + lInfo->name() +
                                                      "-" + std::to_string(std::random_device{}()));
        std::filesystem::remove_all(mDirectory);
        std::filesystem::create_directories(mDirectory);
    }
    void TearDown() override { std::filesystem::remove_all(mDirectory); }

    LxString PathOf(const char* aName) const { return LxString((mDirectory / aName).string()); }

    void WriteFile(const char* aName, const std::string& aContent) const
    {
        std::ofstream lFile(mDirectory / aName, std::ios::binary);
        lFile << aContent;
    }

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
    const std::string lValues[] = {
        "",
        "plain",
        "\"double\" and 'single' quotes",
        "<tag attr=\"x\">&amp; &lt;</tag>",
        "  leading and trailing blanks  ",
        "line one\r\nline two\nline three\rend\ttab",
        "Gr\xC3\xBC\xC3\x9F"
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
    lWriter.Store(LxString("1"), LxString("targetframerate"));
    lWriter.Store(LxString("30"), LxString("targetframerate"));
    LxPropertyList lList;
    lList.Add(LxProperty(LxString("vsync"), LxString("1")));
    lList.Add(LxProperty(LxString("mode"), LxString("<WeavingHalf>")));
    lWriter.Store(lList, LxString("display"));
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

    lValue = LxString("unchanged");
    const LxResult lAbsent = lReader.Restore(LxString("histogramdarkthreshold"), lValue);
    EXPECT_EQ(lAbsent.GetCode(), LxResult::NOT_FOUND);
    EXPECT_TRUE(lValue == "unchanged");
    // A list is not a value, and a value is not a list.
    EXPECT_EQ(lReader.Restore(LxString("display"), lValue).GetCode(), LxResult::NOT_FOUND);
    EXPECT_EQ(lReader.Restore(LxString("targetframerate"), lRestored).GetCode(), LxResult::NOT_FOUND);
    EXPECT_EQ(lRestored.GetSize(), 2u);
}

TEST_F(LxConfigurationTest, MissingOrMalformedFilesFailClearlyAndLeaveTheReaderEmpty)
{
    LxConfigurationWriter lWriter;
    lWriter.Store(LxString("42"), LxString("earlier"));
    ASSERT_TRUE(lWriter.Save(PathOf("good.xml")).IsOK());

    struct Case
    {
        const char* mWhat;
        const char* mContent; // null: the file does not exist
        uint32_t mCode;
    };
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
            std::filesystem::remove(mDirectory / "case.xml");
        }
        LxConfigurationReader lReader;
        ASSERT_TRUE(lReader.Load(PathOf("good.xml")).IsOK());
        const LxResult lResult = lReader.Load(PathOf("case.xml"));
        EXPECT_EQ(lResult.GetCode(), lCase.mCode);
        EXPECT_TRUE(lResult.HasDescription());
        EXPECT_NE(lResult.GetDescription().GetString().find("case.xml"), std::string::npos)
            << lResult.GetDescription().GetAscii();
        LxString lValue;
        EXPECT_EQ(lReader.Restore(LxString("earlier"), lValue).GetCode(), LxResult::NOT_FOUND);
        EXPECT_EQ(lReader.Restore(LxString("a"), lValue).GetCode(), LxResult::NOT_FOUND);
    }
}

TEST_F(LxConfigurationTest, FailedSaveLeavesNoTraceAndKeepsWhatWasThere)
{
    LxConfigurationWriter lWriter;
    lWriter.Store(LxString("1"), LxString("a"));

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
    EXPECT_EQ(CountFiles(), 1u);

    // A successful save replaces the old file whole.
    WriteFile("settings.xml", "old content");
    ASSERT_TRUE(lWriter.Save(PathOf("settings.xml")).IsOK());
    EXPECT_EQ(CountFiles(), 2u);
    LxConfigurationReader lReader;
    ASSERT_TRUE(lReader.Load(PathOf("settings.xml")).IsOK());
}
