// Discovery, opening and the features of a real GigE Vision peer (Aravis's
// fake camera), against what Aravis's own tool reads from the same camera.

#include "FakeCameraTest.h"

#include <LxAravis/LxAravis.h>
#include <LxSdk/LxDeviceEnumeration.h>
#include <LxVirtualCamera/LxVirtualDeviceBackend.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using LxAravisTest::FakeCamera;
using LxAravisTest::FakeCameraTest;
using testing::HasSubstr;

// Checks what the library reports about one camera along two routes. The discovery tests go
// through a device enumeration holding the virtual and the Aravis backend, while the feature tests
// connect an LxAravisDevice directly. Expected values come partly from constants of the fake
// camera and partly from the text of arv-tool, which is run as a command and parsed into a map by
// feature name. The tool and a device under test take turns at the camera's control channel, so
// the tool runs before a device connects or after it is destroyed.
std::unique_ptr<LxDeviceEnumeration> AllBackends()
{
    auto lEnumeration = std::make_unique<LxDeviceEnumeration>();
    // The order of the two calls matters: ListsTheCameraBesideTheVirtualOne expects the virtual
    // camera at index 0 and the fake one at index 1. EXPECT is used because ASSERT needs a
    // function that returns void.
    EXPECT_TRUE(lEnumeration->AddBackend(LxCreateVirtualDeviceBackend()).IsOK());
    EXPECT_TRUE(lEnumeration->AddBackend(LxCreateAravisDeviceBackend()).IsOK());
    return lEnumeration;
}

// What a command prints on its standard output.
std::string Output(const std::string& aCommand)
{
    std::string lText;
    // popen runs the command through a shell, which is what makes the callers' "2>/dev/null" work.
    // If the pipe cannot be opened the text stays empty, and the callers' checks on its content
    // fail instead.
    if (FILE* lPipe = popen(aCommand.c_str(), "r"))
    {
        char lChunk[4096];
        size_t lRead = 0;
        // fread returns 0 at the end of the output, and the last chunk is usually a short one.
        // Appending by length means the chunk needs no terminating zero.
        while ((lRead = std::fread(lChunk, 1, sizeof(lChunk), lPipe)) > 0)
        {
            lText.append(lChunk, lRead);
        }
        pclose(lPipe);
    }
    return lText;
}

// Records every notification of the parameters it is registered with.
struct ChangeLog : LxGenEventSink
{
    // Names in order of arrival, with repeats kept, so a test can tell one notification from two.
    // Tests clear it between steps to look at a single write.
    std::vector<std::string> mNames;
    void OnParameterChanged(LxGenParameter* aParameter) override { mNames.push_back(aParameter->GetName().GetString()); }
    bool Saw(const char* aName) const { return std::find(mNames.begin(), mNames.end(), aName) != mNames.end(); }
};

using AravisDiscovery = FakeCameraTest;

TEST_F(AravisDiscovery, ListsTheCameraBesideTheVirtualOne)
{
    std::unique_ptr<LxDeviceEnumeration> lEnumeration = AllBackends();
    ASSERT_TRUE(lEnumeration->Update().IsOK());
    // This must be a fatal check, because the entries at index 0 and 1 are dereferenced below.
    ASSERT_EQ(lEnumeration->GetCount(), 2u);
    EXPECT_EQ(lEnumeration->GetDeviceInfo(0)->mID, "virtual");
    const LxDeviceInfo& lFake = *lEnumeration->GetDeviceInfo(1);
    EXPECT_EQ(lFake.mID, FakeCamera::kID);
    EXPECT_EQ(lFake.mVendor, "Aravis");
    EXPECT_EQ(lFake.mModel, "Fake");
    EXPECT_EQ(lFake.mSerialNumber, FakeCamera::kSerial);
    EXPECT_EQ(lFake.mTransport, LxTransportType::GigEVision);
    EXPECT_EQ(lFake.mAddress, FakeCamera::kAddress);
}

TEST_F(AravisDiscovery, OpensByIDSerialNumberAndAddress)
{
    // The same camera by its ID, its serial number, a bare address and an address with its scheme.
    // Each round uses a fresh enumeration on which the test never calls Update, so Open has to
    // find the camera without a listing made beforehand.
    for (const char* lName : {FakeCamera::kID, FakeCamera::kSerial, "127.0.0.1", "gev://127.0.0.1"})
    {
        SCOPED_TRACE(lName);
        std::unique_ptr<LxDeviceEnumeration> lEnumeration = AllBackends();
        std::unique_ptr<LxDevice> lDevice;
        LxDeviceInfo lInfo;
        const LxResult lResult = lEnumeration->Open(lName, lDevice, &lInfo);
        ASSERT_TRUE(lResult.IsOK()) << lResult.GetDescription().GetAscii();
        EXPECT_TRUE(lDevice->IsConnected());
        EXPECT_EQ(lInfo.mSerialNumber, FakeCamera::kSerial);
        EXPECT_EQ(lInfo.mAddress, FakeCamera::kAddress);
        EXPECT_EQ(lInfo.mTransport, LxTransportType::GigEVision);
        LxString lVendor;
        EXPECT_TRUE(lDevice->GetParameters()->GetStringValue("DeviceVendorName", lVendor).IsOK());
        EXPECT_EQ(lVendor, "Aravis");
        std::unique_ptr<LxStream> lStream = lDevice->CreateStream();
        ASSERT_NE(lStream, nullptr);
        EXPECT_EQ(lStream->GetStreamKind(), LxStreamKindGEV);
        // Disconnecting leaves the device object alive but without a camera, and from then on
        // CreateStream returns null instead of a stream that could not be opened.
        EXPECT_TRUE(lDevice->Disconnect().IsOK());
        EXPECT_FALSE(lDevice->IsConnected());
        EXPECT_EQ(lDevice->CreateStream(), nullptr);
    }
}

TEST_F(AravisDiscovery, ACameraThatAnotherProgramControlsOpensForReading)
{
    std::unique_ptr<LxDeviceEnumeration> lEnumeration = AllBackends();
    std::unique_ptr<LxDevice> lFirst;
    // The order of opening decides the roles: the first device holds control for as long as it
    // stays connected, so the second one gets read access only.
    ASSERT_TRUE(lEnumeration->Open("127.0.0.1", lFirst).IsOK());
    std::unique_ptr<LxDevice> lSecond;
    ASSERT_TRUE(lEnumeration->Open("127.0.0.1", lSecond).IsOK());
    // A cast to a reference throws std::bad_cast if a backend other than Aravis's opened the
    // device, which fails the test at this point.
    auto& lReader = dynamic_cast<LxAravisDevice&>(*lSecond);
    EXPECT_TRUE(lReader.IsReadOnly());
    EXPECT_FALSE(dynamic_cast<LxAravisDevice&>(*lFirst).IsReadOnly());
    int64_t lWidth = 0;
    EXPECT_TRUE(lSecond->GetParameters()->GetIntegerValue("Width", lWidth).IsOK());
    EXPECT_EQ(lWidth, 512);
    const LxResult lWrite = lSecond->GetParameters()->SetIntegerValue("Width", 256);
    EXPECT_EQ(lWrite.GetCode(), LxResult::ACCESS_DENIED);
    EXPECT_THAT(lWrite.GetDescription().GetString(), HasSubstr("open for reading only"));
    EXPECT_EQ(lSecond->GetParameters()->ExecuteCommand("AcquisitionStart").GetCode(), LxResult::ACCESS_DENIED);
    // A read-only device still hands out a stream object; the refusal comes from opening it.
    std::unique_ptr<LxStream> lStream = lSecond->CreateStream();
    ASSERT_NE(lStream, nullptr);
    EXPECT_EQ(lStream->Open(lSecond.get()).GetCode(), LxResult::ACCESS_DENIED);
    // The controller's writes still work.
    EXPECT_TRUE(lFirst->GetParameters()->SetIntegerValue("Width", 256).IsOK());
    // This device read 512 before. Getting 256 now shows that a reader sees what the controller
    // writes and does not go on serving its earlier value.
    EXPECT_TRUE(lSecond->GetParameters()->GetIntegerValue("Width", lWidth).IsOK());
    EXPECT_EQ(lWidth, 256);
}

TEST_F(AravisDiscovery, CamerasThatCannotBeOpenedSayWhy)
{
    std::unique_ptr<LxDeviceEnumeration> lEnumeration = AllBackends();
    std::unique_ptr<LxDevice> lFirst;
    ASSERT_TRUE(lEnumeration->Open("127.0.0.1", lFirst).IsOK());

    // A known scheme followed by something malformed is INVALID_PARAMETER, while a well-formed
    // name that no camera answers to is NOT_FOUND. The last case also pins the list of known IDs,
    // in the order in which the backends were added.
    const struct
    {
        const char* mName;
        uint32_t mCode;
        const char* mText;
    } kCases[] = {
        {"gev://camera.local", LxResult::INVALID_PARAMETER, "not gev:// followed by an IPv4 address"},
        {"u3v://", LxResult::INVALID_PARAMETER, "not u3v:// followed by a serial number"},
        // Nothing answers there.
        {"gev://127.0.0.7", LxResult::NOT_FOUND, "no camera answers as 'gev://127.0.0.7'"},
        {"NoSuchCamera", LxResult::NOT_FOUND, "(known: virtual, Aravis-Fake-GV01)"},
    };
    for (const auto& lCase : kCases)
    {
        SCOPED_TRACE(lCase.mName);
        std::unique_ptr<LxDevice> lDevice;
        const LxResult lResult = lEnumeration->Open(lCase.mName, lDevice);
        EXPECT_EQ(lResult.GetCode(), lCase.mCode) << lResult.GetDescription().GetAscii();
        EXPECT_THAT(lResult.GetDescription().GetString(), HasSubstr(lCase.mText));
        // A failed Open must leave the caller's pointer null.
        EXPECT_EQ(lDevice, nullptr);
    }
}

// One feature as arv-tool lists it: category path, type and access.
struct ToolFeature
{
    std::string mCategory;
    std::string mType;
    std::string mAccess;
    // Filled for enumerations only, in the tool's order, which the comparison in the tree test
    // takes into account.
    std::vector<std::string> mEntries;
};

// Parses "arv-tool-0.8 features": categories and features indented by four
// blanks per level, enumeration entries below their enumeration.
std::map<std::string, ToolFeature> ParseToolFeatures(const std::string& aText)
{
    std::map<std::string, ToolFeature> lFeatures;
    // The names of the categories above the current line, one per level, with the outermost first.
    std::vector<std::string> lPath;
    // Set after every feature, not only after enumerations. That is enough because entries
    // directly follow the enumeration they belong to.
    std::string lLastEnum;
    std::istringstream lStream(aText);
    for (std::string lLine; std::getline(lStream, lLine);)
    {
        const size_t lIndent = lLine.find_first_not_of(' ');
        const size_t lColon = lLine.find(':');
        const size_t lQuote = lLine.find('\'');
        // Lines without a colon or a quoted name, blank ones among them, describe no feature and
        // are skipped. After this check the positions can be used without further tests.
        if (lIndent == std::string::npos || lColon == std::string::npos || lQuote == std::string::npos)
        {
            continue;
        }
        // The kind is what stands between the indentation and the colon, with padding cut off, and
        // the name is what stands between the quotes. For "    Category  : 'Image'" the kind is
        // "Category", the name "Image" and the level 4 / 4 = 1.
        std::string lKind = lLine.substr(lIndent, lColon - lIndent);
        lKind.erase(lKind.find_last_not_of(' ') + 1);
        const std::string lName = lLine.substr(lQuote + 1, lLine.find('\'', lQuote + 1) - lQuote - 1);
        const size_t lLevel = lIndent / 4;
        if (lKind == "Category")
        {
            // Cuts off the previous category of this level and everything below it. With the path
            // {Root, A, B}, a category C at level 1 leaves {Root}, then gives {Root, C}.
            lPath.resize(lLevel);
            lPath.push_back(lName);
            continue;
        }
        if (lKind == "EnumEntry")
        {
            lFeatures[lLastEnum].mEntries.push_back(lName);
            continue;
        }
        ToolFeature lFeature;
        // Only the first lLevel names count, because the path may still hold a deeper category
        // that has ended. With {Root, A, B}, a feature at level 2 belongs to "Root\A".
        for (size_t lIndex = 0; lIndex < lLevel && lIndex < lPath.size(); ++lIndex)
        {
            lFeature.mCategory += (lIndex == 0 ? "" : "\\") + lPath[lIndex];
        }
        const size_t lBracket = lLine.find('[', lColon);
        // The two letters after the bracket, such as RO, are compared as they are with the access
        // the library reports.
        lFeature.mAccess = lLine.substr(lBracket + 1, 2);
        // The node's element: Integer, IntReg, IntSwissKnife, StringReg, ...
        if (lKind.find("Int") == 0)
        {
            lFeature.mType = "Integer";
        }
        else if (lKind.find("String") == 0)
        {
            lFeature.mType = "String";
        }
        else if (lKind.find("Float") == 0 || lKind == "Converter")
        {
            lFeature.mType = "Float";
        }
        else
        {
            // Other kinds keep their own name, which then has to equal what LxGenTypeName returns.
            lFeature.mType = lKind;
        }
        lLastEnum = lName;
        lFeatures[lName] = lFeature;
    }
    return lFeatures;
}

using AravisFeatures = FakeCameraTest;

TEST_F(AravisFeatures, TreeIsWhatAravisReadsFromTheCamera)
{
    // Aravis's tool takes the camera's control channel itself, so it reads
    // the camera before the device opens.
    const std::map<std::string, ToolFeature> lTool =
        ParseToolFeatures(Output("arv-tool-0.8 -a 127.0.0.1 features 2>/dev/null"));
    // Without a lower bound an empty listing would let the loop below pass without comparing
    // anything.
    ASSERT_GE(lTool.size(), 20u) << "arv-tool-0.8 (Debian package aravis-tools-cli) listed no features";

    LxAravisDevice lDevice;
    ASSERT_TRUE(lDevice.Connect("127.0.0.1").IsOK());
    LxGenParameterArray& lParameters = *lDevice.GetParameters();
    for (const auto& [lName, lFeature] : lTool)
    {
        SCOPED_TRACE(lName);
        const LxGenParameter* lParameter = lParameters.Get(LxString(lName));
        ASSERT_NE(lParameter, nullptr);
        LxString lCategory;
        EXPECT_TRUE(lParameter->GetCategory(lCategory).IsOK());
        EXPECT_EQ(lCategory.GetString(), lFeature.mCategory);
        EXPECT_STREQ(LxGenTypeName(lParameter->GetType()), lFeature.mType.c_str());
        const LxGenAccess lAccess = lParameter->GetAccess();
        // Every access other than read-only and write-only counts as "RW".
        EXPECT_EQ(lAccess == LxGenAccessReadOnly ? "RO" : lAccess == LxGenAccessWriteOnly ? "WO" : "RW",
                  lFeature.mAccess);
        if (lParameter->GetType() == LxGenTypeEnum)
        {
            // The cast is unchecked and relies on the type test just above.
            const auto* lEnum = static_cast<const LxGenEnum*>(lParameter);
            int64_t lCount = 0;
            EXPECT_TRUE(lEnum->GetEntriesCount(lCount).IsOK());
            std::vector<std::string> lEntries;
            for (int64_t lIndex = 0; lIndex < lCount; ++lIndex)
            {
                const LxGenEnumEntry* lEntry = nullptr;
                LxString lEntryName;
                EXPECT_TRUE(lEnum->GetEntryByIndex(lIndex, &lEntry).IsOK());
                EXPECT_TRUE(lEntry->GetName(lEntryName).IsOK());
                lEntries.push_back(lEntryName.GetString());
            }
            EXPECT_EQ(lEntries, lFeature.mEntries);
        }
    }
    // The features outside the tree are there too, without a category.
    for (const char* lName : {"TLParamsLocked", "AcquisitionFrameRate"})
    {
        const LxGenParameter* lParameter = lParameters.Get(LxString(lName));
        ASSERT_NE(lParameter, nullptr) << lName;
        LxString lCategory;
        EXPECT_TRUE(lParameter->GetCategory(lCategory).IsOK());
        EXPECT_EQ(lCategory, "") << lName;
    }
    int64_t lMax = 0;
    ASSERT_TRUE(lParameters.GetInteger("Width")->GetMax(lMax).IsOK());
    EXPECT_EQ(lMax, 2048); // the camera's SensorWidth
}

TEST_F(AravisFeatures, WritesReachTheCameraAndTellWhatChangedWithThem)
{
    {
        // The block ends the device's life before the tool runs at the end of the test, since both
        // need the camera's control channel.
        LxAravisDevice lDevice;
        ASSERT_TRUE(lDevice.Connect("127.0.0.1").IsOK());
        LxGenParameterArray& lParameters = *lDevice.GetParameters();
        ChangeLog lLog;
        for (const char* lName : {"PayloadSize", "Width", "Height", "PixelFormat", "SensorWidth"})
        {
            ASSERT_TRUE(lParameters.Get(LxString(lName))->RegisterEventSink(&lLog).IsOK()) << lName;
        }
        int64_t lPayload = 0;
        ASSERT_TRUE(lParameters.GetIntegerValue("PayloadSize", lPayload).IsOK());
        // 262144 bytes: 512 by 512 pixels at one byte each.
        EXPECT_EQ(lPayload, 512 * 512);

        // PayloadSize follows PixelFormat, Width and Height in the camera.
        ASSERT_TRUE(lParameters.SetEnumValue("PixelFormat", "Mono16").IsOK());
        EXPECT_TRUE(lLog.Saw("PixelFormat"));
        EXPECT_TRUE(lLog.Saw("PayloadSize"));
        EXPECT_FALSE(lLog.Saw("SensorWidth"));
        lLog.mNames.clear();
        ASSERT_TRUE(lParameters.SetIntegerValue("Width", 256).IsOK());
        // Exactly these two, once each and in either order; Height, PixelFormat and SensorWidth
        // must stay silent. The checks after the PixelFormat write are looser and only ask whether
        // a name occurred.
        EXPECT_THAT(lLog.mNames, testing::UnorderedElementsAre("PayloadSize", "Width"));
        ASSERT_TRUE(lParameters.GetIntegerValue("PayloadSize", lPayload).IsOK());
        // Half the width at two bytes per pixel gives 262144 again, the same number as at the
        // start, so it is the notifications that show PayloadSize was affected.
        EXPECT_EQ(lPayload, 256 * 512 * 2);

        // Refusals change nothing and tell nobody.
        lLog.mNames.clear();
        // Each refusal has its own code: 4096 exceeds the maximum of 2048, Mono12 is not accepted
        // as a value of the enumeration, and SensorWidth is read-only.
        EXPECT_EQ(lParameters.SetIntegerValue("Width", 4096).GetCode(), LxResult::ERR_OVERFLOW);
        EXPECT_EQ(lParameters.SetEnumValue("PixelFormat", "Mono12").GetCode(), LxResult::INVALID_PARAMETER);
        EXPECT_EQ(lParameters.SetIntegerValue("SensorWidth", 100).GetCode(), LxResult::ACCESS_DENIED);
        EXPECT_TRUE(lLog.mNames.empty());
        // The log is declared after the device and so is destroyed first. Unregistering keeps the
        // parameters from holding a pointer to a sink that is gone.
        for (const char* lName : {"PayloadSize", "Width", "Height", "PixelFormat", "SensorWidth"})
        {
            EXPECT_TRUE(lParameters.Get(LxString(lName))->UnregisterEventSink(&lLog).IsOK());
        }
    }
    // Aravis's own tool reads the values the array wrote from the camera.
    EXPECT_THAT(Output("arv-tool-0.8 -a 127.0.0.1 control Width PixelFormat 2>/dev/null"),
                testing::AllOf(HasSubstr("Width = 256"), HasSubstr("PixelFormat = Mono16")));
}

TEST_F(AravisFeatures, StreamEnableLocksWhatThePayloadSizeDependsOn)
{
    LxAravisDevice lDevice;
    ASSERT_TRUE(lDevice.Connect("127.0.0.1").IsOK());
    LxGenParameterArray& lParameters = *lDevice.GetParameters();
    ChangeLog lLog;
    // Registered before StreamEnable, so that the notification caused by the lock itself is
    // caught, although the value of Width does not change.
    ASSERT_TRUE(lParameters.Get("Width")->RegisterEventSink(&lLog).IsOK());

    ASSERT_TRUE(lDevice.StreamEnable().IsOK());
    int64_t lLocked = 0;
    ASSERT_TRUE(lParameters.GetIntegerValue("TLParamsLocked", lLocked).IsOK());
    EXPECT_EQ(lLocked, 1);
    // Width hears that it lost its right to change.
    EXPECT_TRUE(lLog.Saw("Width"));
    for (const char* lName : {"Width", "Height", "PixelFormat"})
    {
        EXPECT_FALSE(lParameters.Get(LxString(lName))->IsWritable()) << lName;
    }
    EXPECT_EQ(lParameters.SetIntegerValue("Width", 128).GetCode(), LxResult::ACCESS_DENIED);
    // What the payload does not depend on stays writable.
    EXPECT_TRUE(lParameters.SetFloatValue("ExposureTimeAbs", 2000.0).IsOK());

    ASSERT_TRUE(lDevice.StreamDisable().IsOK());
    ASSERT_TRUE(lParameters.GetIntegerValue("TLParamsLocked", lLocked).IsOK());
    EXPECT_EQ(lLocked, 0);
    // The same write that was refused under the lock now succeeds, so the lock was the only
    // obstacle.
    EXPECT_TRUE(lParameters.SetIntegerValue("Width", 128).IsOK());
    EXPECT_EQ(lDevice.StreamEnable(1).GetCode(), LxResult::INVALID_PARAMETER);
    EXPECT_TRUE(lParameters.Get("Width")->UnregisterEventSink(&lLog).IsOK());

    // After a disconnect the features say so instead of reading stale values.
    ASSERT_TRUE(lDevice.Disconnect().IsOK());
    int64_t lWidth = 0;
    // The reference to the parameters outlives the connection because the device object still
    // exists; reads through it return an error code.
    EXPECT_EQ(lParameters.GetIntegerValue("Width", lWidth).GetCode(), LxResult::NOT_CONNECTED);
}

} // namespace
