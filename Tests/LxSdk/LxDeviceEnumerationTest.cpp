/*
 * Checks how an enumeration gathers cameras from several backends and turns a name into one opened
 * device. The backends are scripted: they return fixed lists and log their calls in a vector and a
 * counter owned by the fixture, so a test can see what was asked of them. A name that a backend
 * claims goes straight to it. Other names are looked up in the list, which is fetched on first
 * need, and the backend is then given the ID of the camera found.
 */
#include <LxSdk/LxDeviceEnumeration.h>

#include "ParameterDevice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using testing::HasSubstr;

// Vendor and model are the same for each entry, so the cameras differ just in the fields that a
// name can match.
LxDeviceInfo Entry(const char* aID, const char* aSerial, LxTransportType aTransport, const char* aAddress,
                   const char* aUserName = "")
{
    LxDeviceInfo lInfo;
    lInfo.mID = aID;
    lInfo.mVendor = "Vendor";
    lInfo.mModel = "Model";
    lInfo.mSerialNumber = aSerial;
    lInfo.mTransport = aTransport;
    lInfo.mAddress = aAddress;
    lInfo.mUserName = aUserName;
    return lInfo;
}

// A backend with a fixed list; it records what it was asked to open, and
// claims the names in mClaimed.
struct ScriptedBackend : ILxDeviceBackend
{
    // Both pointers below must be set before the first call, since Enumerate and Open use them
    // unchecked. The two results start as success, and a test replaces them to script a failure.
    std::vector<LxDeviceInfo> mEntries;
    std::vector<std::string> mClaimed;
    LxResult mEnumerateResult;
    LxResult mOpenResult;
    std::vector<std::string>* mOpened = nullptr;
    int* mEnumerations = nullptr;

    LxResult Enumerate(std::vector<LxDeviceInfo>& aDevices) override
    {
        // Counted before the result is looked at, so failed discoveries count too.
        ++*mEnumerations;
        if (mEnumerateResult.IsFailure())
        {
            return mEnumerateResult;
        }
        // Appends and leaves what is already in the vector, so that one vector can collect the
        // cameras of several backends.
        aDevices.insert(aDevices.end(), mEntries.begin(), mEntries.end());
        return LxResult();
    }
    bool ClaimsAddress(const LxString& aName) const override
    {
        for (const std::string& lClaimed : mClaimed)
        {
            if (aName.GetString() == lClaimed)
            {
                return true;
            }
        }
        return false;
    }
    LxResult Open(const LxString& aName, std::unique_ptr<LxDevice>& aDevice, LxDeviceInfo& aInfo) override
    {
        // Logged before the scripted result applies, so the log also holds attempts that were
        // refused.
        mOpened->push_back(aName.GetString());
        if (mOpenResult.IsFailure())
        {
            return mOpenResult;
        }
        aDevice = std::make_unique<ParameterDevice>();
        // The name received comes back as the ID, which lets a test see through the device info
        // what the backend was asked for.
        aInfo = Entry(aName, "", LxTransportType::GigEVision, "");
        return LxResult();
    }
};

class DeviceEnumerationTest : public testing::Test
{
protected:
    void SetUp() override
    {
        auto lFirst = std::make_unique<ScriptedBackend>();
        lFirst->mEntries = {Entry("virtual", "VC000001", LxTransportType::Virtual, "")};
        lFirst->mClaimed = {"virtual"};
        auto lSecond = std::make_unique<ScriptedBackend>();
        lSecond->mEntries = {
            Entry("Maker-GV01", "GV01", LxTransportType::GigEVision, "192.168.7.10", "LeftCam"),
            Entry("Maker-GV02", "SHARED", LxTransportType::GigEVision, "192.168.7.11"),
            Entry("Maker-U301", "U301", LxTransportType::USB3Vision, "2-1.4"),
            Entry("Maker-U302", "SHARED", LxTransportType::USB3Vision, "2-1.5"),
        };
        lSecond->mClaimed = {"gev://10.0.0.1"};
        // Both backends write to one log and one counter, so a test sees the calls in order across
        // the two.
        for (ScriptedBackend* lBackend : {lFirst.get(), lSecond.get()})
        {
            lBackend->mOpened = &mOpened;
            lBackend->mEnumerations = &mEnumerations;
        }
        // The raw pointers are taken before the moves empty the unique pointers. Ownership passes
        // to the enumeration, and the tests use these pointers to change a backend's results
        // later.
        mFirst = lFirst.get();
        mSecond = lSecond.get();
        ASSERT_TRUE(mEnumeration.AddBackend(std::move(lFirst)).IsOK());
        ASSERT_TRUE(mEnumeration.AddBackend(std::move(lSecond)).IsOK());
    }

    LxDeviceEnumeration mEnumeration;
    ScriptedBackend* mFirst = nullptr;
    ScriptedBackend* mSecond = nullptr;
    std::vector<std::string> mOpened;
    int mEnumerations = 0;
};

TEST_F(DeviceEnumerationTest, ListsTheCamerasOfEveryBackendInOrder)
{
    // A null backend is refused and leaves the two added by the fixture in place.
    EXPECT_EQ(mEnumeration.AddBackend(nullptr).GetCode(), LxResult::INVALID_PARAMETER);
    ASSERT_TRUE(mEnumeration.Update().IsOK());
    ASSERT_EQ(mEnumeration.GetCount(), 5u);
    EXPECT_EQ(mEnumeration.GetDeviceInfo(0)->mID, "virtual");
    EXPECT_EQ(mEnumeration.GetDeviceInfo(4)->mID, "Maker-U302");
    EXPECT_EQ(mEnumeration.GetDeviceInfo(5), nullptr);

    // A backend whose discovery fails leaves the others' cameras listed.
    mFirst->mEnumerateResult = LxResult(LxResult::GENERIC_ERROR, "no bus");
    EXPECT_EQ(mEnumeration.Update().GetCode(), LxResult::GENERIC_ERROR);
    // Of the five cameras, the one of the failed backend is gone and not kept from the first
    // update, so the others move up by one index.
    ASSERT_EQ(mEnumeration.GetCount(), 4u);
    EXPECT_EQ(mEnumeration.GetDeviceInfo(0)->mID, "Maker-GV01");
}

TEST_F(DeviceEnumerationTest, OpensByEveryNameOfACamera)
{
    const struct
    {
        const char* mName;
        // Whatever form the name has, be it ID, serial number, address, address or serial number
        // with a scheme, or user name, the backend is asked for the ID.
        const char* mOpenedID;
    } kCases[] = {
        {"Maker-GV01", "Maker-GV01"},     {"GV01", "Maker-GV01"},          {"192.168.7.11", "Maker-GV02"},
        {"gev://192.168.7.10", "Maker-GV01"}, {"u3v://U301", "Maker-U301"}, {"2-1.5", "Maker-U302"},
        {"LeftCam", "Maker-GV01"},
    };
    for (const auto& lCase : kCases)
    {
        SCOPED_TRACE(lCase.mName);
        // The log grows over the whole test, so it is emptied to compare just this case.
        mOpened.clear();
        std::unique_ptr<LxDevice> lDevice;
        LxDeviceInfo lInfo;
        ASSERT_TRUE(mEnumeration.Open(lCase.mName, lDevice, &lInfo).IsOK());
        ASSERT_NE(lDevice, nullptr);
        EXPECT_EQ(mOpened, std::vector<std::string>{lCase.mOpenedID});
        EXPECT_EQ(lInfo.mID, lCase.mOpenedID);
    }
    // The list is taken once, when the first name needs it.
    EXPECT_EQ(mEnumerations, 2);
}

TEST_F(DeviceEnumerationTest, OpensClaimedAddressesWithoutDiscovery)
{
    for (const char* lName : {"virtual", "gev://10.0.0.1"})
    {
        std::unique_ptr<LxDevice> lDevice;
        EXPECT_TRUE(mEnumeration.Open(lName, lDevice).IsOK()) << lName;
    }
    EXPECT_EQ(mOpened, (std::vector<std::string>{"virtual", "gev://10.0.0.1"}));
    EXPECT_EQ(mEnumerations, 0);
}

TEST_F(DeviceEnumerationTest, NamesThatOpenNothingGiveClearResults)
{
    std::unique_ptr<LxDevice> lDevice;
    LxResult lResult = mEnumeration.Open("Nobody", lDevice);
    EXPECT_EQ(lResult.GetCode(), LxResult::NOT_FOUND);
    // The known IDs follow the order of the backends, and listing them shows that discovery ran
    // before the name was given up.
    EXPECT_THAT(lResult.GetDescription().GetString(),
                HasSubstr("no camera 'Nobody' (known: virtual, Maker-GV01, Maker-GV02, Maker-U301, Maker-U302)"));

    lResult = mEnumeration.Open("SHARED", lDevice);
    EXPECT_EQ(lResult.GetCode(), LxResult::INVALID_PARAMETER);
    EXPECT_THAT(lResult.GetDescription().GetString(), HasSubstr("2 cameras have the serial number 'SHARED'"));
    // The serial number belongs to Maker-GV02 and Maker-U302. An ambiguous name must open neither,
    // rather than the first match.
    EXPECT_TRUE(mOpened.empty());

    // The backend's own refusal comes through as it is.
    mSecond->mOpenResult = LxResult(LxResult::ACCESS_DENIED, "another program controls the camera");
    lResult = mEnumeration.Open("GV01", lDevice);
    EXPECT_EQ(lResult.GetCode(), LxResult::ACCESS_DENIED);
    EXPECT_EQ(lResult.GetDescription(), "another program controls the camera");
    EXPECT_EQ(lDevice, nullptr);
}

} // namespace
