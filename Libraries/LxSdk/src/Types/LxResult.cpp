/*
 * Carries the outcome of an operation as a code, an operating system code and an optional
 * description, and turns codes into names. The constructors differ only in which parts they are
 * given; the name is looked up in a table when asked for and is not stored.
 */
#include <LxSdk/LxResult.h>

namespace
{

struct CodeName
{
    uint32_t mCode;
    const char* mName;
};

// Searched from the top, so the first entry wins should two codes ever be equal. A code added to
// LxResult needs a row here, or its name comes out as "UNKNOWN".
constexpr CodeName kCodeNames[] = {
    {LxResult::OK, "OK"},
    {LxResult::ABORTED, "ABORTED"},
    {LxResult::TIMEOUT, "TIMEOUT"},
    {LxResult::MISSING_PACKETS, "MISSING_PACKETS"},
    {LxResult::BUFFER_TOO_SMALL, "BUFFER_TOO_SMALL"},
    {LxResult::RESENDS_FAILURE, "RESENDS_FAILURE"},
    {LxResult::CANNOT_OPEN_FILE, "CANNOT_OPEN_FILE"},
    {LxResult::ERR_OVERFLOW, "ERR_OVERFLOW"},
    {LxResult::NOT_CONNECTED, "NOT_CONNECTED"},
    {LxResult::ACCESS_DENIED, "ACCESS_DENIED"},
    {LxResult::TOO_MANY_RESENDS, "TOO_MANY_RESENDS"},
    {LxResult::FILE_ERROR, "FILE_ERROR"},
    {LxResult::INVALID_DATA, "INVALID_DATA"},
    {LxResult::NO_MORE_ITEM, "NO_MORE_ITEM"},
    {LxResult::NO_DATA, "NO_DATA"},
    {LxResult::ALREADY_OPEN, "ALREADY_OPEN"},
    {LxResult::NOT_FOUND, "NOT_FOUND"},
    {LxResult::NOT_SUPPORTED, "NOT_SUPPORTED"},
    {LxResult::NOT_ENABLED, "NOT_ENABLED"},
    {LxResult::STATE_ERROR, "STATE_ERROR"},
    {LxResult::OUT_OF_MEMORY, "OUT_OF_MEMORY"},
    {LxResult::MEDIA_FRAMEWORK_ERROR, "MEDIA_FRAMEWORK_ERROR"},
    {LxResult::INVALID_IMAGE_SIZE, "INVALID_IMAGE_SIZE"},
    {LxResult::NOT_INITIALIZED, "NOT_INITIALIZED"},
    {LxResult::GENERIC_ERROR, "GENERIC_ERROR"},
    {LxResult::INVALID_PARAMETER, "INVALID_PARAMETER"},
    {LxResult::OUTPUT_INCOMPLETE, "OUTPUT_INCOMPLETE"},
};

} // namespace

// A result made without arguments means success, which is why functions can end with return
// LxResult().
LxResult::LxResult() : mCode(OK), mOSCode(0), mHasDescription(false) {}

LxResult::LxResult(uint32_t aCode) : mCode(aCode), mOSCode(0), mHasDescription(false) {}

LxResult::LxResult(uint32_t aCode, uint32_t aOSCode) : mCode(aCode), mOSCode(aOSCode), mHasDescription(false)
{
}

// The description counts as present even if its text is empty, because the flag and not the text
// records it.
LxResult::LxResult(uint32_t aCode, const LxString& aDescription)
    : mCode(aCode), mOSCode(0), mHasDescription(true), mDescription(aDescription)
{
}

LxResult::LxResult(uint32_t aCode, uint32_t aOSCode, const LxString& aDescription)
    : mCode(aCode), mOSCode(aOSCode), mHasDescription(true), mDescription(aDescription)
{
}

LxString LxResult::GetCodeString() const
{
    return GetCodeString(mCode);
}

// Needs no result object, so a bare code can be named too.
LxString LxResult::GetCodeString(uint32_t aCode)
{
    for (const CodeName& lEntry : kCodeNames)
    {
        if (lEntry.mCode == aCode)
        {
            return LxString(lEntry.mName);
        }
    }
    return LxString("UNKNOWN");
}
