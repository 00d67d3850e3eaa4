// Settings files as they come from disk: the reader loads them whole or
// refuses them with INVALID_DATA, and what it loaded can be read back.

#include <LxSdk/LxConfiguration.h>
#include <LxSdk/LxProperty.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace
{

std::string ScratchPath()
{
    static const std::string lPath = "/tmp/lx-configuration-fuzz-" + std::to_string(getpid()) + ".xml";
    return lPath;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize)
{
    const std::string lPath = ScratchPath();
    FILE* lFile = std::fopen(lPath.c_str(), "wb");
    if (lFile == nullptr)
    {
        std::abort();
    }
    if (aSize > 0 && std::fwrite(aData, 1, aSize, lFile) != aSize)
    {
        std::abort();
    }
    std::fclose(lFile);

    LxConfigurationReader lReader;
    const LxResult lLoad = lReader.Load(LxString(lPath));
    if (!lLoad.IsOK())
    {
        if (lLoad.GetCode() != LxResult::INVALID_DATA && lLoad.GetCode() != LxResult::FILE_ERROR)
        {
            std::abort();
        }
        return 0;
    }
    // The names a real application asks for, as lists and as values.
    for (const char* lName : {"displaythread", "lxview", "histogramenabled", "imageanalysismonoroix", ""})
    {
        LxPropertyList lList;
        if (lReader.Restore(LxString(lName), lList).IsOK())
        {
            for (uint32_t lIndex = 0; lIndex < lList.GetSize(); ++lIndex)
            {
                (void)lList.GetProperty(lIndex)->GetValue().GetString().size();
            }
        }
        LxString lValue;
        (void)lReader.Restore(LxString(lName), lValue);
    }
    return 0;
}
