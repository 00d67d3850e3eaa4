#pragma once

#include <LxSdk/LxSdkExport.h>
#include <LxSdk/LxString.h>

#include <cstdint>

// A result: code (0 is success), the operating-system code that came with it
// and an optional description. A value type.
//
// The code table (names from GetCodeString()) is shared by the SDK and the
// application utilities library; the numbers are part of the interface.
// A result is not dropped by accident: a caller that means to ignore one
// says so with a cast to void. The attribute sits on a declaration of its
// own, since compilers do not take it in one class head with the export macro.
class [[nodiscard]] LxResult;

class LXSDK_EXPORT LxResult
{
public:
    // Codes. Values from OK to BUFFER_TOO_SMALL and from NO_DATA upward are
    // what callers compare against; never renumber.
    static constexpr uint32_t OK = 0;
    static constexpr uint32_t ABORTED = 1;          // a buffer that was aborted and never filled
    static constexpr uint32_t TIMEOUT = 2;          // nothing arrived within the time-out
    static constexpr uint32_t MISSING_PACKETS = 3;  // a buffer completed with packets missing
    static constexpr uint32_t BUFFER_TOO_SMALL = 4; // a buffer (or caller's array) shorter than needed
    static constexpr uint32_t RESENDS_FAILURE = 5;  // packets requested again did not arrive
    static constexpr uint32_t CANNOT_OPEN_FILE = 6;
    static constexpr uint32_t ERR_OVERFLOW = 7;  // a value outside its parameter's range
    static constexpr uint32_t NOT_CONNECTED = 8; // device or stream not open
    static constexpr uint32_t ACCESS_DENIED = 9; // parameter not writable / not readable now
    static constexpr uint32_t TOO_MANY_RESENDS = 0x0A;
    static constexpr uint32_t FILE_ERROR = 0x10;   // reading or writing a file failed
    static constexpr uint32_t INVALID_DATA = 0x11; // malformed input (chunk data, files, bit streams)
    static constexpr uint32_t NO_MORE_ITEM = 0x12;
    static constexpr uint32_t NO_DATA = 0x14;
    static constexpr uint32_t ALREADY_OPEN = 0x15;
    static constexpr uint32_t NOT_FOUND = 0x19;
    static constexpr uint32_t NOT_SUPPORTED = 0x1A;
    static constexpr uint32_t NOT_ENABLED = 0x1B;
    static constexpr uint32_t STATE_ERROR = 0x1C;
    static constexpr uint32_t OUT_OF_MEMORY = 0x1D; // memory for a buffer or an image could not be had
    static constexpr uint32_t MEDIA_FRAMEWORK_ERROR = 0x300;
    static constexpr uint32_t INVALID_IMAGE_SIZE = 0x501;
    static constexpr uint32_t NOT_INITIALIZED = 0x605;
    static constexpr uint32_t GENERIC_ERROR = 0x4000;
    static constexpr uint32_t INVALID_PARAMETER = 0x4001;
    static constexpr uint32_t OUTPUT_INCOMPLETE = 0xFFFF;

    LxResult();
    LxResult(uint32_t aCode);
    LxResult(uint32_t aCode, uint32_t aOSCode);
    LxResult(uint32_t aCode, const LxString& aDescription);
    LxResult(uint32_t aCode, uint32_t aOSCode, const LxString& aDescription);

    bool IsOK() const { return mCode == OK; }
    bool IsFailure() const { return mCode != OK; }
    uint32_t GetCode() const { return mCode; }
    uint32_t GetOSCode() const { return mOSCode; }
    bool HasDescription() const { return mHasDescription; }
    // The description, empty when there is none.
    const LxString& GetDescription() const { return mDescription; }
    // The name of the code ("OK", "TIMEOUT", ...); "UNKNOWN" for a code not in the table.
    LxString GetCodeString() const;
    static LxString GetCodeString(uint32_t aCode);

private:
    uint32_t mCode;
    uint32_t mOSCode;
    bool mHasDescription;
    LxString mDescription;
};
