// The hexadecimal dump with any prefix, data, length and skip.

#include "FuzzInput.h"

#include <LxAppUtils/LxBinaryFormat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize)
{
    LxFuzz::FuzzInput lInput(aData, aSize);
    const uint8_t lPrefixLength = lInput.Take<uint8_t>() % 16;
    const int32_t lSkip = lInput.Take<int32_t>();
    std::string lRest = lInput.RestText();
    const std::string lPrefix = lRest.substr(0, lPrefixLength);
    lRest.erase(0, lPrefix.size());
    const LxString lText =
        LxBinaryFormat(lPrefix.c_str(), reinterpret_cast<const unsigned char*>(lRest.data()),
                       static_cast<unsigned int>(lRest.size()), lSkip);
    // Each shown byte takes two hexadecimal digits and a space.
    const uint64_t lStep = static_cast<uint64_t>(lSkip < 0 ? 0 : lSkip) + 1;
    const uint64_t lShown = (lRest.size() + lStep - 1) / lStep;
    if (lText.GetString().size() < std::strlen(lPrefix.c_str()) + 3 * lShown)
    {
        std::abort();
    }
    return 0;
}
