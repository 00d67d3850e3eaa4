/*
 * Builds a result from a code, an optional OS code and an optional description; an OS code not
 * given is 0, and a null description is never assigned.
 */
#include <QxUtils/QxResult.h>

namespace QxUtilsLib
{

Result::Result() : mCode(0), mOSCode(0) {}

Result::Result(uint32_t aCode) : mCode(aCode), mOSCode(0) {}

Result::Result(uint32_t aCode, const char* aDescription) : mCode(aCode), mOSCode(0)
{
    if (aDescription != nullptr)
    {
        mDescription = aDescription;
    }
}

Result::Result(uint32_t aCode, uint32_t aOSCode) : mCode(aCode), mOSCode(aOSCode) {}

Result::Result(uint32_t aCode, uint32_t aOSCode, const char* aDescription) : mCode(aCode), mOSCode(aOSCode)
{
    if (aDescription != nullptr)
    {
        mDescription = aDescription;
    }
}

} // namespace QxUtilsLib
