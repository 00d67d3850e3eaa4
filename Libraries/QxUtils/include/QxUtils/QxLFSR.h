#pragma once

#include <QxUtils/QxUtilsExport.h>

#include <cstddef>
#include <cstdint>

namespace QxUtilsLib
{

// The runtime's linear-feedback test pattern: the byte sequence of a 16-bit
// Fibonacci LFSR. The polynomial, seed and byte order are documented in the
// implementation and are the contract between Generate and Validate.
class QXUTILS_EXPORT LFSR
{
public:
    // True when the bytes are the start of the test sequence (at least one byte).
    static bool Validate(const void* aData, size_t aSize);
    // Fills aData with the start of the test sequence.
    static void Generate(void* aData, size_t aSize);
};

} // namespace QxUtilsLib
