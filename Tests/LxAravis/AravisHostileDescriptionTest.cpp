// A camera whose GenICam description would crash or hang whoever reads it:
// Aravis's fake camera serves the description (-g), and connecting refuses it
// before any of its nodes is read, in the library and in lxview.

#include "FakeCamera.h"

#include "Fixtures/ProgramRun.h"

#include <LxAravis/LxAravis.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace
{

using LxAravisTest::FakeCamera;
using testing::HasSubstr;

// A description with what Aravis needs to connect, and aNodes.
std::string Description(const std::string& aNodes)
{
    return R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="Hostile" VendorName="Test" StandardNameSpace="None" SchemaMajorVersion="1"
    SchemaMinorVersion="0" SchemaSubMinorVersion="1" MajorVersion="1" MinorVersion="0" SubMinorVersion="0"
    ToolTip="" ProductGuid="0" VersionGuid="0" xmlns="http://www.genicam.org/GenApi/Version_1_0">
  <Category Name="Root"><pFeature>DeviceVendorName</pFeature><pFeature>Evil</pFeature></Category>
  <StringReg Name="DeviceVendorName"><Address>0x48</Address><Length>32</Length><AccessMode>RO</AccessMode>
    <pPort>Device</pPort></StringReg>
  <Port Name="Device"/>
)" + aNodes + "</RegisterDescription>\n";
}

struct Hostile
{
    // Also becomes part of the test's name, with characters that are not allowed there replaced,
    // so it must stay unique after that.
    const char* mName;
    std::string mDescription;
    // The refusal from the node's kind to its line number; both tests put the common beginning of
    // the message in front of it.
    const char* mRefusal;
};

const Hostile kHostile[] = {
    {"two SwissKnife nodes that refer to each other",
     Description(R"(  <Integer Name="Evil"><pValue>KnifeA</pValue></Integer>
  <IntSwissKnife Name="KnifeA"><pVariable Name="B">KnifeB</pVariable><Formula>B+1</Formula></IntSwissKnife>
  <IntSwissKnife Name="KnifeB"><pVariable Name="A">KnifeA</pVariable><Formula>A+1</Formula></IntSwissKnife>
)"),
     "IntSwissKnife 'KnifeB' refers back to itself through 'KnifeB' -> 'KnifeA' -> 'KnifeB' (line 11)"},
    {"a StringReg of length -5",
     Description(R"(  <StringReg Name="Evil"><Address>0x100</Address><Length>-5</Length><AccessMode>RO</AccessMode>
    <pPort>Device</pPort></StringReg>
)"),
     "StringReg 'Evil' has a Length of '-5', not 1 to 16777216 bytes (line 9)"},
    {"a pValue that points to itself",
     Description(R"(  <Integer Name="Evil"><pValue>Evil</pValue></Integer>
)"),
     "Integer 'Evil' refers back to itself through 'Evil' -> 'Evil' (line 9)"},
};

class AravisHostileDescription : public testing::TestWithParam<Hostile>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LxAravisTest::PrivateNetworkProblem().empty()) << LxAravisTest::PrivateNetworkProblem();
        // The process ID keeps test programs that run at the same time from overwriting each
        // other's file.
        mFile = std::filesystem::temp_directory_path() / ("lx-hostile-" + std::to_string(getpid()) + ".xml");
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the camera is started on it.
        std::ofstream(mFile) << GetParam().mDescription;
        mCamera = std::make_unique<FakeCamera>(0, mFile.string());
        ASSERT_TRUE(mCamera->IsReady()) << mCamera->GetError();
    }
    void TearDown() override
    {
        // The camera goes before the file it serves. GoogleTest calls TearDown even when SetUp
        // failed, and both steps cope with that: resetting a null pointer does nothing, and
        // removing a missing file just returns false.
        mCamera.reset();
        std::filesystem::remove(mFile);
    }

    std::filesystem::path mFile;
    std::unique_ptr<FakeCamera> mCamera;
};

TEST_P(AravisHostileDescription, IsRefusedAtConnectWithWhatAndWhere)
{
    LxAravisDevice lDevice;
    const LxResult lResult = lDevice.Connect("127.0.0.1");
    EXPECT_EQ(lResult.GetCode(), LxResult::INVALID_DATA);
    EXPECT_THAT(lResult.GetDescription().GetString(),
                HasSubstr(std::string("the camera's description is invalid: ") + GetParam().mRefusal));
    EXPECT_FALSE(lDevice.IsConnected());
}

TEST_P(AravisHostileDescription, EndsLxViewWithExitStatusOne)
{
    // As a program of its own, lxview shows a crash in its exit status instead of taking the test
    // down with it.
    const LxTest::RunResult lRun =
        LxTest::RunProgram(std::string(LX_TEST_BINARY_DIR) + "/bin/lxview", {"--device", "127.0.0.1", "--features"});
    EXPECT_EQ(lRun.mStatus, 1) << lRun.mErr;
    EXPECT_THAT(lRun.mErr, HasSubstr(std::string("the camera's description is invalid: ") + GetParam().mRefusal));
    // Nothing may be printed before the refusal, not even a part of the feature list.
    EXPECT_EQ(lRun.mOut, "");
}

INSTANTIATE_TEST_SUITE_P(Descriptions, AravisHostileDescription, testing::ValuesIn(kHostile),
                         [](const testing::TestParamInfo<Hostile>& aInfo) {
                             std::string lName;
                             for (const char* lChar = aInfo.param.mName; *lChar != '\0'; ++lChar)
                             {
                                 // GoogleTest accepts only letters, digits and underscores in
                                 // names: "a StringReg of length -5" becomes
                                 // "a_StringReg_of_length__5". The cast is needed because isalnum
                                 // is undefined for negative char values.
                                 lName += std::isalnum(static_cast<unsigned char>(*lChar)) ? *lChar : '_';
                             }
                             return lName;
                         });

} // namespace
