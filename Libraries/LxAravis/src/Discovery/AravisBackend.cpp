/*
 * Plugs Aravis into the device enumeration: it lists the cameras Aravis finds and opens one by its
 * listed ID or by an address. Listing updates and reads Aravis's global device list under the
 * mutex that DeviceCore::Connect also takes. Opening hands the name to a new LxAravisDevice and
 * gives that device out only once it is connected.
 */
#include <LxAravis/LxAravisBackend.h>

#include <LxAravis/LxAravisDevice.h>

#include "Device/DeviceCore.h"
#include "Glib/GlibSupport.h"

#include <cstring>

namespace
{

class AravisBackend : public ILxDeviceBackend
{
public:
    LxResult Enumerate(std::vector<LxDeviceInfo>& aDevices) override
    {
        // An index means something only for the list as last updated, so the update and the reads
        // by index share one lock.
        std::lock_guard<std::mutex> lSystem(LxAravisLib::AravisSystemMutex());
        arv_update_device_list();
        const unsigned int lCount = arv_get_n_devices();
        for (unsigned int lIndex = 0; lIndex < lCount; ++lIndex)
        {
            const char* lProtocol = arv_get_device_protocol(lIndex);
            LxDeviceInfo lInfo;
            if (lProtocol != nullptr && std::strcmp(lProtocol, "GigEVision") == 0)
            {
                lInfo.mTransport = LxTransportType::GigEVision;
            }
            else if (lProtocol != nullptr && std::strcmp(lProtocol, "USB3Vision") == 0)
            {
                lInfo.mTransport = LxTransportType::USB3Vision;
            }
            else
            {
                continue; // Aravis's own test interfaces
            }
            lInfo.mID = arv_get_device_id(lIndex);
            lInfo.mVendor = arv_get_device_vendor(lIndex);
            lInfo.mModel = arv_get_device_model(lIndex);
            lInfo.mSerialNumber = arv_get_device_serial_nbr(lIndex);
            lInfo.mAddress = arv_get_device_address(lIndex);
            // Entries are appended, so what the caller's list already holds stays.
            aDevices.push_back(lInfo);
        }
        return LxResult();
    }

    bool ClaimsAddress(const LxString& aName) const override
    {
        const std::string& lName = aName.GetString();
        return lName.rfind("gev://", 0) == 0 || lName.rfind("u3v://", 0) == 0 || LxAravisLib::IsIPv4Address(lName);
    }

    LxResult Open(const LxString& aName, std::unique_ptr<LxDevice>& aDevice, LxDeviceInfo& aInfo) override
    {
        auto lDevice = std::make_unique<LxAravisDevice>();
        const LxResult lResult = lDevice->Connect(aName);
        if (lResult.IsFailure())
        {
            return lResult;
        }
        aInfo = lDevice->GetInfo();
        // The device composes its ID from vendor, model and serial number, which can differ from
        // Aravis's listed form; the caller gets back the ID it asked for.
        if (!ClaimsAddress(aName))
        {
            aInfo.mID = aName; // the ID the enumeration listed
        }
        aDevice = std::move(lDevice);
        return LxResult();
    }
};

} // namespace

std::unique_ptr<ILxDeviceBackend> LxCreateAravisDeviceBackend()
{
    return std::make_unique<AravisBackend>();
}
