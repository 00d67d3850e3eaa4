#pragma once

// A device that is nothing but a parameter array the test fills, and a
// connection flag, for the tests of what the SDK builds on LxDevice.

#include <LxSdk/LxDevice.h>
#include <LxSdk/LxGenParameterArray.h>

class ParameterDevice : public LxDevice
{
public:
    LxResult Connect(const LxString&) override
    {
        mConnected = true;
        return LxResult();
    }
    LxResult Disconnect() override
    {
        mConnected = false;
        return LxResult();
    }
    bool IsConnected() const override { return mConnected; }
    LxGenParameterArray* GetParameters() override { return &mParameters; }

    LxGenParameterArray mParameters;

private:
    bool mConnected = true;
};
