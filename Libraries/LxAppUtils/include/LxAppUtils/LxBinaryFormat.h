#pragma once

#include <LxAppUtils/LxAppUtilsExport.h>
#include <LxSdk/LxString.h>

// A hexadecimal dump of aLength bytes of aData, after skipping aSkip bytes.
LXAPPUTILS_EXPORT LxString LxBinaryFormat(const char* aPrefix, const unsigned char* aData, unsigned int aLength,
                                          int aSkip);
