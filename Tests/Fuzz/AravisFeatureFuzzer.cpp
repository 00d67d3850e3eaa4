// The camera backend's feature mapping: a GenICam description from the input,
// served by Aravis's in-process fake device (no network), turned into the
// device's parameter array; every feature is then read, and written back
// with what it read, as lxview's --features and --set do.
//
// Only well-formed XML goes on to Aravis: its parser of the description
// crashes on some malformed documents inside itself (libxml2's callbacks into
// Aravis), which is not the mapping under test here.

#include <Features/FeatureTree.h>

#include <arv.h>
#include <pugixml.hpp>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize)
{
    pugi::xml_document lWellFormed;
    if (!lWellFormed.load_buffer(aData, aSize))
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
        LxAravisLib::FeatureTree lTree(lMutex, lDevice);
        {
            std::lock_guard<std::recursive_mutex> lLock(lMutex);
            lTree.Build();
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
