#include <LxAppUtils/LxBinaryFormat.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace
{

constexpr unsigned int kBytesPerLine = 8;
// Hexadecimal groups and padding take this many characters on every line, so
// the character column starts at the same place on a short last line too.
constexpr size_t kHexColumnWidth = 3 * kBytesPerLine + 6;

char PrintableOrDot(unsigned char aByte)
{
    return (aByte >= 0x21 && aByte <= 0x7E) ? static_cast<char>(aByte) : '.';
}

} // namespace

LxString LxBinaryFormat(const char* aPrefix, const unsigned char* aData, unsigned int aLength, int aSkip)
{
    static constexpr char kHexDigits[] = "0123456789ABCDEF";

    const char* lPrefix = (aPrefix != nullptr) ? aPrefix : "";
    const size_t lPrefixLength = std::strlen(lPrefix);
    std::string lText(lPrefix, lPrefixLength);
    if (aLength == 0 || aData == nullptr)
    {
        return LxString(lText);
    }

    // The position runs in 64 bits so that a large skip near the end of a
    // large block cannot wrap around and show the start again.
    const uint64_t lStep = 1 + static_cast<uint64_t>(aSkip > 0 ? aSkip : 0);
    const uint64_t lShownTotal = (aLength + lStep - 1) / lStep;
    const uint64_t lLines = (lShownTotal + kBytesPerLine - 1) / kBytesPerLine;
    lText.reserve(lPrefixLength + lLines * (lPrefixLength + kHexColumnWidth + kBytesPerLine + 2));

    char lCharacters[kBytesPerLine];
    uint64_t lIndex = 0;
    uint64_t lShown = 0;
    for (;;)
    {
        unsigned int lInLine = 0;
        do
        {
            const unsigned char lByte = aData[lIndex];
            const char lGroup[3] = {kHexDigits[lByte >> 4], kHexDigits[lByte & 0x0F], ' '};
            lText.append(lGroup, sizeof(lGroup));
            lCharacters[lInLine++] = PrintableOrDot(lByte);
            lIndex += lStep;
            ++lShown;
        } while (lShown % kBytesPerLine != 0 && lIndex < aLength);

        // The last shown byte sits at place lInLine - 1 of its line; the
        // padding fills 9 - place groups of three spaces.
        lText.append(3 * (kBytesPerLine + 1 - (lInLine - 1)), ' ');
        lText.append(lCharacters, lInLine);
        lText.append("\r\n", 2);
        if (lIndex >= aLength)
        {
            break;
        }
        lText.append(lPrefixLength, ' ');
    }
    return LxString(lText);
}
