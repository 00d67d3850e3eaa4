/*
 * Forwards the calls of LxH264Decoder to an H264DecoderFFmpeg that it creates and owns for its
 * whole lifetime. Process, Reset and Retrieve pass their QxUtilsLib::Result through ToLxResult;
 * the other calls go straight through.
 */
#include <LxAppUtils/LxH264Decoder.h>

#include "Media/H264DecoderFFmpeg.h"
#include "Frame/LibraryFrame.h"

LxH264Decoder::LxH264Decoder()
    : mThis(new LxAppUtilsLib::H264DecoderFFmpeg)
{
}

LxH264Decoder::~LxH264Decoder()
{
    delete mThis;
    mThis = nullptr;
}

LxResult LxH264Decoder::Process(const ILxH264AccessUnit* aAccessUnit)
{
    return LxAppUtilsLib::ToLxResult(mThis->Process(aAccessUnit));
}

LxResult LxH264Decoder::Reset()
{
    return LxAppUtilsLib::ToLxResult(mThis->Reset());
}

LxResult LxH264Decoder::Retrieve(LxImage* aImage)
{
    return LxAppUtilsLib::ToLxResult(mThis->Retrieve(aImage));
}

// Can be const although the interface method is not, because constness does not extend through the
// mThis pointer.
bool LxH264Decoder::IsAvailable() const
{
    return mThis->IsAvailable();
}

void LxH264Decoder::GetLastError(LxString& aLastError) const
{
    mThis->GetLastError(aLastError);
}

void LxH264Decoder::ResetLastError()
{
    mThis->ResetLastError();
}

void LxH264Decoder::SetLowLatencyEnabled(bool aEnabled)
{
    mThis->SetLowLatencyEnabled(aEnabled);
}

bool LxH264Decoder::GetLowLatencyEnabled() const
{
    return mThis->GetLowLatencyEnabled();
}
