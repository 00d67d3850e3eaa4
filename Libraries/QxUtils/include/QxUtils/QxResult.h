#pragma once

#include <QxUtils/QxUtilsExport.h>

#include <cstdint>
#include <optional>
#include <string>

namespace QxUtilsLib
{

// The runtime's result: an unsigned 32-bit code (0 is success), the code the
// operating system reported (0 when none) and an optional description.
// A value type; any thread may use its own copy.
// A result is not dropped by accident: a caller that means to ignore one
// says so with a cast to void. The attribute sits on a declaration of its
// own, since compilers do not take it in one class head with the export macro.
class [[nodiscard]] Result;

class QXUTILS_EXPORT Result
{
public:
    Result();
    explicit Result(uint32_t aCode);
    Result(uint32_t aCode, const char* aDescription);
    Result(uint32_t aCode, uint32_t aOSCode);
    Result(uint32_t aCode, uint32_t aOSCode, const char* aDescription);

    uint32_t GetCode() const { return mCode; }
    uint32_t GetOSCode() const { return mOSCode; }
    bool IsOK() const { return mCode == 0; }
    bool HasDescription() const { return mDescription.has_value(); }
    // The description, or null when the result has none.
    const char* GetDescription() const { return mDescription ? mDescription->c_str() : nullptr; }

private:
    uint32_t mCode;
    uint32_t mOSCode;
    std::optional<std::string> mDescription;
};

} // namespace QxUtilsLib
