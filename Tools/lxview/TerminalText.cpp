/*
 * Rewrites text so that a terminal prints it without acting on it. TerminalText walks the bytes,
 * asks Utf8Length for the sequence at each position and copies it, replaces it with a short escape
 * or hands its bytes to AppendByteEscape. A length of 0 marks a byte that starts no valid
 * sequence. Backslashes already in the text pass unchanged, so the result cannot be turned back
 * into the input with certainty.
 */
#include "TerminalText.h"

#include <cstdint>

namespace LxView
{

namespace
{

// Splits the byte into two hexadecimal digits: 0x1B gives 1 and B, written as \x1B.
void AppendByteEscape(std::string& aOut, unsigned char aByte)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    aOut += "\\x";
    aOut += kHex[aByte >> 4];
    aOut += kHex[aByte & 0xF];
}

// The length of the valid UTF-8 sequence at aText[aAt] (1 to 4), or 0 when the
// bytes there are not one: overlong forms, surrogates and code points past
// U+10FFFF count as invalid, as RFC 3629 says.
size_t Utf8Length(const std::string& aText, size_t aAt, uint32_t& aCodePoint)
{
    const auto lByte = [&](size_t aIndex) { return static_cast<unsigned char>(aText[aIndex]); };
    const unsigned char lLead = lByte(aAt);
    size_t lLength = 0;
    // The smallest code point that needs this length. C0 AF decodes to 0x2F, below the 0x80 of
    // two-byte sequences, and is refused as overlong.
    uint32_t lMin = 0;
    if (lLead < 0x80)
    {
        aCodePoint = lLead;
        return 1;
    }
    if ((lLead & 0xE0) == 0xC0)
    {
        lLength = 2;
        lMin = 0x80;
        aCodePoint = lLead & 0x1F;
    }
    else if ((lLead & 0xF0) == 0xE0)
    {
        lLength = 3;
        lMin = 0x800;
        aCodePoint = lLead & 0x0F;
    }
    else if ((lLead & 0xF8) == 0xF0)
    {
        lLength = 4;
        lMin = 0x10000;
        aCodePoint = lLead & 0x07;
    }
    else
    {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before its bytes are read.
    if (aAt + lLength > aText.size())
    {
        return 0;
    }
    for (size_t lIndex = 1; lIndex < lLength; ++lIndex)
    {
        const unsigned char lNext = lByte(aAt + lIndex);
        if ((lNext & 0xC0) != 0x80)
        {
            return 0;
        }
        aCodePoint = (aCodePoint << 6) | (lNext & 0x3F);
    }
    if (aCodePoint < lMin || aCodePoint > 0x10FFFF || (aCodePoint >= 0xD800 && aCodePoint <= 0xDFFF))
    {
        return 0;
    }
    return lLength;
}

} // namespace

std::string TerminalText(const std::string& aText)
{
    std::string lOut;
    lOut.reserve(aText.size());
    for (size_t lAt = 0; lAt < aText.size();)
    {
        uint32_t lCodePoint = 0;
        const size_t lLength = Utf8Length(aText, lAt, lCodePoint);
        if (lLength == 0)
        {
            AppendByteEscape(lOut, static_cast<unsigned char>(aText[lAt]));
            // Only one byte is skipped, so decoding resumes at the next: E2 41 gives \xE2 and then
            // a plain A.
            ++lAt;
            continue;
        }
        if (lCodePoint == '\n')
        {
            lOut += "\\n";
        }
        else if (lCodePoint == '\r')
        {
            lOut += "\\r";
        }
        else if (lCodePoint == '\t')
        {
            lOut += "\\t";
        }
        else if (lCodePoint < 0x20 || lCodePoint == 0x7F)
        {
            AppendByteEscape(lOut, static_cast<unsigned char>(lCodePoint));
        }
        else if (lCodePoint >= 0x80 && lCodePoint <= 0x9F)
        {
            // A C1 control, two bytes in UTF-8: each escaped.
            AppendByteEscape(lOut, static_cast<unsigned char>(aText[lAt]));
            AppendByteEscape(lOut, static_cast<unsigned char>(aText[lAt + 1]));
        }
        else
        {
            lOut.append(aText, lAt, lLength);
        }
        lAt += lLength;
    }
    return lOut;
}

} // namespace LxView
