// The camera backend's feature mapping: a GenICam description from the input,
// served by Aravis's in-process fake device (no network), turned into the
// device's parameter array; every feature is then read, and written back
// with what it read, as lxview's --features and --set do.
//
// Only a description that the connect's check takes goes on to Aravis, as
// at connect; the check also keeps away malformed documents, on which
// Aravis's parser crashes inside itself (libxml2's callbacks into Aravis).

#include <Features/DescriptionCheck.h>
#include <Features/FeatureTree.h>

#include <arv.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize)
{
    // As at connect: a description the check refuses is never read.
    if (LxAravisLib::CheckDescription(reinterpret_cast<const char*>(aData), aSize).IsFailure())
    {
        return 0;
    }
    static const std::string lPath = "/tmp/lx-genicam-fuzz-" + std::to_string(getpid()) + ".xml";
    FILE* lFile = std::fopen(lPath.c_str(), "wb");
    if (lFile == nullptr || (aSize > 0 && std::fwrite(aData, 1, aSize, lFile) != aSize))
    {
        std::abort();
    }
    std::fclose(lFile);

    arv_set_fake_camera_genicam_filename(lPath.c_str());
    GError* lError = nullptr;
    ArvDevice* lDevice = arv_fake_device_new("FUZZ0", &lError);
    if (lDevice == nullptr)
    {
        g_clear_error(&lError);
        return 0;
    }
    {
        std::recursive_mutex lMutex;
        LxAravisLib::FeatureTree lTree(lMutex, lDevice, false);
        {
            std::lock_guard<std::recursive_mutex> lLock(lMutex);
            // A slow description is a result, not a fault.
            (void)lTree.Build(std::chrono::steady_clock::now() + std::chrono::seconds(5));
        }
        LxGenParameterArray& lParameters = lTree.GetParameters();
        for (uint32_t lIndex = 0; lIndex < lParameters.GetCount(); ++lIndex)
        {
            LxGenParameter* lParameter = lParameters.Get(lIndex);
            if (lParameter->GetType() == LxGenTypeCommand || !lParameter->IsReadable())
            {
                continue;
            }
            const LxString lValue = lParameter->ToString();
            if (lParameter->IsWritable())
            {
                (void)lParameter->FromString(lValue); // the camera may refuse: that is a result, not a fault
            }
        }
        std::lock_guard<std::recursive_mutex> lLock(lMutex);
        lTree.Detach();
    }
    g_object_unref(lDevice);
    return 0;
}
