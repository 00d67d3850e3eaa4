/*
 * Offers the virtual camera as a device backend with one fixed ID. Enumerate and Open both build
 * the device's description through Describe, and Open accepts only the ID that ClaimsAddress
 * recognises.
 */
#include <LxVirtualCamera/LxVirtualDeviceBackend.h>

#include <LxVirtualCamera/LxVirtualDevice.h>

namespace
{

constexpr const char* kVirtualID = "virtual";

class VirtualDeviceBackend : public ILxDeviceBackend
{
public:
    LxResult Enumerate(std::vector<LxDeviceInfo>& aDevices) override
    {
        // The entry describes the camera from its own features, so that the
        // list and an opened device agree.
        LxVirtualDevice lDevice;
        aDevices.push_back(Describe(lDevice));
        return LxResult();
    }

    bool ClaimsAddress(const LxString& aName) const override { return aName == kVirtualID; }

    // On failure neither aDevice nor aInfo is written, and the device created here is destroyed on
    // return.
    LxResult Open(const LxString& aName, std::unique_ptr<LxDevice>& aDevice, LxDeviceInfo& aInfo) override
    {
        if (aName != kVirtualID)
        {
            return LxResult(LxResult::NOT_FOUND, LxString("no virtual camera '" + aName.GetString() + "'"));
        }
        auto lDevice = std::make_unique<LxVirtualDevice>();
        const LxResult lResult = lDevice->Connect(aName);
        if (lResult.IsFailure())
        {
            return lResult;
        }
        // Described before the move, which leaves lDevice empty.
        aInfo = Describe(*lDevice);
        aDevice = std::move(lDevice);
        return LxResult();
    }

private:
    // A name that cannot be read does not fail the call, since the results are ignored; the ID and
    // transport are set regardless.
    static LxDeviceInfo Describe(LxVirtualDevice& aDevice)
    {
        LxGenParameterArray* lParameters = aDevice.GetParameters();
        LxDeviceInfo lInfo;
        lInfo.mID = kVirtualID;
        lInfo.mTransport = LxTransportType::Virtual;
        (void)lParameters->GetStringValue("DeviceVendorName", lInfo.mVendor);
        (void)lParameters->GetStringValue("DeviceModelName", lInfo.mModel);
        (void)lParameters->GetStringValue("DeviceSerialNumber", lInfo.mSerialNumber);
        return lInfo;
    }
};

} // namespace

std::unique_ptr<ILxDeviceBackend> LxCreateVirtualDeviceBackend()
{
    return std::make_unique<VirtualDeviceBackend>();
}
