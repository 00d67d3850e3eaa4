// The check of a camera's GenICam description: any bytes give an answer,
// and a refusal names what and where.

#include <Features/DescriptionCheck.h>

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize)
{
    const LxResult lResult = LxAravisLib::CheckDescription(reinterpret_cast<const char*>(aData), aSize);
    if (lResult.IsFailure() && (lResult.GetCode() != LxResult::INVALID_DATA ||
                                std::strncmp(lResult.GetDescription().GetAscii(),
                                             "the camera's description is invalid: ", 37) != 0))
    {
        std::abort();
    }
    return 0;
}
