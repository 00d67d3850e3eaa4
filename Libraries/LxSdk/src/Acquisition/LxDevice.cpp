/*
 * Implements the device operations that rest on its parameters alone: streaming on and off is
 * recorded in one lock parameter, and the payload size is read from another. StreamEnable and
 * StreamDisable share one helper, so both apply the same checks, while CreateStream gives no
 * stream here.
 */
#include <LxSdk/LxDevice.h>

namespace
{

// Stores the lock state in "TLParamsLocked", an integer or a boolean.
LxResult SetTransportLocked(LxDevice& aDevice, uint32_t aChannel, bool aLocked)
{
    if (!aDevice.IsConnected())
    {
        return LxResult(LxResult::NOT_CONNECTED, "The device is not connected.");
    }
    if (aChannel != 0)
    {
        return LxResult(LxResult::INVALID_PARAMETER, "The device has one stream channel, channel 0.");
    }
    LxGenParameterArray* lParameters = aDevice.GetParameters();
    if (LxGenInteger* lInteger = lParameters->GetInteger("TLParamsLocked"))
    {
        lInteger->Update(aLocked ? 1 : 0);
        return LxResult();
    }
    if (LxGenBoolean* lBoolean = lParameters->GetBoolean("TLParamsLocked"))
    {
        lBoolean->Update(aLocked);
        return LxResult();
    }
    return LxResult(LxResult::NOT_SUPPORTED, "The device has no \"TLParamsLocked\" parameter.");
}

} // namespace

LxDevice::LxDevice() = default;

LxDevice::~LxDevice() = default;

std::unique_ptr<LxStream> LxDevice::CreateStream() const
{
    return nullptr;
}

LxResult LxDevice::StreamEnable(uint32_t aChannel)
{
    return SetTransportLocked(*this, aChannel, true);
}

LxResult LxDevice::StreamDisable(uint32_t aChannel)
{
    return SetTransportLocked(*this, aChannel, false);
}

LxResult LxDevice::GetPayloadSize(uint32_t& aSize)
{
    int64_t lSize = 0;
    LxResult lResult = GetParameters()->GetIntegerValue("PayloadSize", lSize);
    if (lResult.IsFailure())
    {
        return lResult;
    }
    // Checked before the cast, which keeps only the low 32 bits: 4294967296 would otherwise come
    // out as a size of 0.
    if (lSize < 0 || lSize > int64_t(UINT32_MAX))
    {
        return LxResult(LxResult::INVALID_DATA, "\"PayloadSize\" is outside the range of a buffer size.");
    }
    // Written only on success, so a caller's starting value survives a failure; LxPipeline::Start
    // relies on this with its 0.
    aSize = static_cast<uint32_t>(lSize);
    return LxResult();
}
