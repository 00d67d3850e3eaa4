/*
 * Turns a failed Aravis call into an LxResult. ErrorResult picks a translation by the error's
 * domain, GenicamCode or DeviceCode, then joins the caller's words with Aravis's message. The only
 * state kept here is the mutex that AravisSystemMutex hands out.
 */
#include "Glib/GlibSupport.h"

#include <cstring>

namespace LxAravisLib
{

namespace
{

uint32_t GenicamCode(int aCode)
{
    switch (aCode)
    {
    case ARV_GC_ERROR_OUT_OF_RANGE:
        return LxResult::ERR_OVERFLOW;
    case ARV_GC_ERROR_ENUM_ENTRY_NOT_FOUND:
    case ARV_GC_ERROR_INVALID_LENGTH:
    case ARV_GC_ERROR_SET_FROM_STRING_UNDEFINED:
        return LxResult::INVALID_PARAMETER;
    case ARV_GC_ERROR_READ_ONLY:
        return LxResult::ACCESS_DENIED;
    case ARV_GC_ERROR_NODE_NOT_FOUND:
        return LxResult::NOT_FOUND;
    case ARV_GC_ERROR_NO_DEVICE_SET:
        return LxResult::NOT_CONNECTED;
    default:
        return LxResult::GENERIC_ERROR;
    }
}

// aMessage must not be null, since strstr reads it; ErrorResult passes an empty string when the
// error has no text.
uint32_t DeviceCode(int aCode, const char* aMessage)
{
    switch (aCode)
    {
    case ARV_DEVICE_ERROR_NOT_CONNECTED:
        return LxResult::NOT_CONNECTED;
    case ARV_DEVICE_ERROR_TIMEOUT:
        return LxResult::TIMEOUT;
    case ARV_DEVICE_ERROR_NOT_FOUND:
    case ARV_DEVICE_ERROR_FEATURE_NOT_FOUND:
    case ARV_DEVICE_ERROR_GENICAM_NOT_FOUND:
        return LxResult::NOT_FOUND;
    case ARV_DEVICE_ERROR_NOT_CONTROLLER:
        return LxResult::ACCESS_DENIED;
    case ARV_DEVICE_ERROR_INVALID_PARAMETER:
        return LxResult::INVALID_PARAMETER;
    case ARV_DEVICE_ERROR_WRONG_FEATURE:
        return LxResult::NOT_SUPPORTED;
    case ARV_DEVICE_ERROR_PROTOCOL_ERROR:
        // The camera's own status comes as text: a write the camera refuses
        // for want of rights, or one it finds invalid.
        if (std::strstr(aMessage, "access") != nullptr || std::strstr(aMessage, "protect") != nullptr ||
            std::strstr(aMessage, "busy") != nullptr)
        {
            return LxResult::ACCESS_DENIED;
        }
        // Tested after the access words, so a text with both, such as "invalid access", gives
        // ACCESS_DENIED.
        if (std::strstr(aMessage, "invalid") != nullptr)
        {
            return LxResult::INVALID_PARAMETER;
        }
        return LxResult::GENERIC_ERROR;
    default:
        return LxResult::GENERIC_ERROR;
    }
}

} // namespace

std::mutex& AravisSystemMutex()
{
    // Created once, on the first call, even when several threads make that call together.
    static std::mutex sMutex;
    return sMutex;
}

LxResult ErrorResult(const GError* aError, const std::string& aWhat)
{
    if (aError == nullptr)
    {
        return LxResult(LxResult::GENERIC_ERROR, LxString(aWhat));
    }
    const char* lMessage = aError->message != nullptr ? aError->message : "";
    uint32_t lCode = LxResult::GENERIC_ERROR;
    // Code numbers are unique only within a domain, so the domain is compared first; an error of
    // another domain stays GENERIC_ERROR.
    if (aError->domain == ARV_GC_ERROR)
    {
        lCode = GenicamCode(aError->code);
    }
    else if (aError->domain == ARV_DEVICE_ERROR)
    {
        lCode = DeviceCode(aError->code, lMessage);
    }
    // "reading Width" and "timeout" give "reading Width: timeout"; an empty aWhat leaves the
    // message without a leading colon.
    return LxResult(lCode, LxString(aWhat.empty() ? std::string(lMessage) : aWhat + ": " + lMessage));
}

} // namespace LxAravisLib
