#pragma once

#include <LxAppUtils/LxAppUtilsExport.h>
#include <LxSdk/ILxH264AccessUnit.h>
#include <LxSdk/LxResult.h>
#include <LxSdk/LxString.h>

class LxImage;

namespace LxAppUtilsLib
{
class IH264Decoder;
}

// Decodes H.264 access units into images.
class LXAPPUTILS_EXPORT LxH264Decoder
{
public:
    LxH264Decoder();
    virtual ~LxH264Decoder();
    LxH264Decoder(const LxH264Decoder&) = delete;
    LxH264Decoder& operator=(const LxH264Decoder&) = delete;

    LxResult Process(const ILxH264AccessUnit* aAccessUnit);
    LxResult Reset();
    LxResult Retrieve(LxImage* aImage);
    bool IsAvailable() const;
    void GetLastError(LxString& aLastError) const;
    void ResetLastError();

private:
    LxAppUtilsLib::IH264Decoder* mThis;
};
