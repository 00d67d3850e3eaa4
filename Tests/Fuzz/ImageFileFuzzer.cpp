// PNG and TIFF files read through LxImageFile: any bytes give a result, a
// failed read leaves the caller's image as it was, and a good one gives an
// image within the reader's limits. The first byte chooses the format (even:
// PNG, odd: TIFF); the rest is the file.

#include "FuzzInput.h"

#include <LxSdk/LxImage.h>
#include <LxSdk/LxImageFile.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize)
{
    LxFuzz::FuzzInput lInput(aData, aSize);
    const bool lTiff = (lInput.Take<uint8_t>() & 1) != 0;
    const std::vector<uint8_t> lFileBytes = lInput.Rest();
    static const std::string lStem = "/tmp/lx-image-fuzz-" + std::to_string(getpid());
    const std::string lPath = lStem + (lTiff ? ".tif" : ".png");
    FILE* lFile = std::fopen(lPath.c_str(), "wb");
    if (lFile == nullptr ||
        (!lFileBytes.empty() && std::fwrite(lFileBytes.data(), 1, lFileBytes.size(), lFile) != lFileBytes.size()))
    {
        std::abort();
    }
    std::fclose(lFile);

    static LxImageFile sFiles;
    LxImage lImage;
    if (!lImage.Alloc(3, 2, LxPixelMono16).IsOK())
    {
        std::abort();
    }
    const uint8_t* lBefore = lImage.GetDataPointer();
    const LxResult lResult = sFiles.Read(lPath.c_str(), lImage);
    if (lResult.IsFailure())
    {
        if (lImage.GetWidth() != 3 || lImage.GetHeight() != 2 || lImage.GetDataPointer() != lBefore ||
            !lResult.HasDescription())
        {
            std::abort();
        }
        return 0;
    }
    if (uint64_t(lImage.GetWidth()) * lImage.GetHeight() > LxImageFile::kMaxReadPixels ||
        uint64_t(lImage.GetImageSize()) > uint64_t(lFileBytes.size()) * LxImageFile::kMaxCompressionRatio)
    {
        std::abort();
    }
    return 0;
}
