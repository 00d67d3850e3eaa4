/*
 * Checks what a device does with its parameters when streaming starts and stops, and how it
 * reports the payload size. Starting a stream sets the parameter TLParamsLocked, on which other
 * parameters can depend for their write access, and stopping clears it. Each test builds a device
 * with just the parameters it needs, so their absence can be tried as well.
 */
#include <LxSdk/LxDevice.h>

#include "ParameterDevice.h"

#include <gtest/gtest.h>

namespace
{

TEST(DeviceTest, StreamEnableLocksTheTransportLayerParameters)
{
    ParameterDevice lDevice;
    LxGenInteger* lLocked = lDevice.mParameters.AddInteger("TLParamsLocked", "Root\\TransportLayerControl", 0, 0, 1);
    // Read-only holds for SetValue by a client. StreamEnable must still be able to change the
    // value.
    lLocked->SetAccess(LxGenAccessReadOnly);
    LxGenInteger* lWidth = lDevice.mParameters.AddInteger("Width", "Root\\ImageFormatControl", 640, 16, 4096);
    // Width can be written just while the lock reads 0.
    EXPECT_TRUE(lWidth->SetWritableWhile(lLocked, 0).IsOK());

    ASSERT_TRUE(lDevice.StreamEnable().IsOK());
    int64_t lValue = 0;
    EXPECT_TRUE(lLocked->GetValue(lValue).IsOK());
    EXPECT_EQ(lValue, 1);
    EXPECT_EQ(lWidth->SetValue(800).GetCode(), LxResult::ACCESS_DENIED);
    ASSERT_TRUE(lDevice.StreamDisable(0).IsOK());
    // The same value was refused above, so the lock alone was the reason.
    EXPECT_TRUE(lWidth->SetValue(800).IsOK());

    EXPECT_EQ(lDevice.StreamEnable(1).GetCode(), LxResult::INVALID_PARAMETER);
    EXPECT_TRUE(lDevice.Disconnect().IsOK());
    EXPECT_EQ(lDevice.StreamEnable().GetCode(), LxResult::NOT_CONNECTED);
    EXPECT_EQ(lDevice.StreamDisable().GetCode(), LxResult::NOT_CONNECTED);
}

TEST(DeviceTest, BooleanLockAndMissingLock)
{
    ParameterDevice lWithout;
    EXPECT_EQ(lWithout.StreamEnable().GetCode(), LxResult::NOT_SUPPORTED);

    ParameterDevice lBoolean;
    // The lock may also be a Boolean, in which case it turns true instead of 1.
    LxGenBoolean* lLocked = lBoolean.mParameters.AddBoolean("TLParamsLocked", "Root", false);
    ASSERT_TRUE(lBoolean.StreamEnable().IsOK());
    bool lValue = false;
    EXPECT_TRUE(lLocked->GetValue(lValue).IsOK());
    EXPECT_TRUE(lValue);
}

TEST(DeviceTest, PayloadSizeComesFromTheFeature)
{
    ParameterDevice lDevice;
    uint32_t lSize = 7;
    EXPECT_EQ(lDevice.GetPayloadSize(lSize).GetCode(), LxResult::NOT_FOUND);
    LxGenInteger* lPayload = lDevice.mParameters.AddInteger("PayloadSize", "Root", 921600);
    ASSERT_TRUE(lDevice.GetPayloadSize(lSize).IsOK());
    EXPECT_EQ(lSize, 921600u);
    // One value below the range of uint32_t and one past it. Plain narrowing would turn them into
    // 4294967295 and 0.
    for (int64_t lBad : {int64_t(-1), int64_t(UINT32_MAX) + 1})
    {
        lPayload->Update(lBad);
        EXPECT_EQ(lDevice.GetPayloadSize(lSize).GetCode(), LxResult::INVALID_DATA);
    }
}

} // namespace
