#pragma once

#include <LxAppUtils/LxAppUtilsExport.h>
#include <LxSdk/LxString.h>

// A hexadecimal dump of aLength bytes at aData: eight shown bytes per line as
// two upper-case hexadecimal digits and a space each, padded so that the
// character column always starts 30 characters after the prefix, then the
// same bytes as characters (0x21 to 0x7E as themselves, every other byte as
// a dot). Every line ends with "\r\n".
//
// aPrefix is written before the first line, and every further line is
// indented by as many spaces as it has characters; null counts as empty.
// aSkip bytes are left out after each shown byte (0 shows every byte, 1
// every second one); a negative skip counts as 0. A length of 0, or null
// data, gives the prefix alone (no line, no "\r\n"). Any thread.
LXAPPUTILS_EXPORT LxString LxBinaryFormat(const char* aPrefix, const unsigned char* aData, unsigned int aLength,
                                          int aSkip);
