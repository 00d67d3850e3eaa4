/*
 * Holds text as UTF-8 bytes and converts it from and to wide characters. Wide input is turned into
 * code points that AppendUtf8 encodes; GetUnicode goes the other way through DecodeUtf8 and
 * AppendWide. What cannot be converted becomes U+FFFD, so conversion does not fail. Bytes given as
 * narrow text are stored unchecked, and malformed ones show up only when they are decoded.
 */
#include <LxSdk/LxString.h>

#include <cstring>

namespace
{

constexpr char32_t kReplacement = 0xFFFD;

// Writes one code point as one to four bytes: the lead byte tells the length and each following
// byte carries six bits. U+20AC takes the three-byte branch and becomes E2 82 AC.
void AppendUtf8(std::string& aOut, char32_t aCode)
{
    // Surrogates and values past the last code point have no UTF-8 form and must be replaced
    // before the length is chosen.
    if (aCode > 0x10FFFF || (aCode >= 0xD800 && aCode <= 0xDFFF))
    {
        aCode = kReplacement;
    }
    if (aCode < 0x80)
    {
        aOut.push_back(static_cast<char>(aCode));
    }
    else if (aCode < 0x800)
    {
        aOut.push_back(static_cast<char>(0xC0 | (aCode >> 6)));
        aOut.push_back(static_cast<char>(0x80 | (aCode & 0x3F)));
    }
    else if (aCode < 0x10000)
    {
        aOut.push_back(static_cast<char>(0xE0 | (aCode >> 12)));
        aOut.push_back(static_cast<char>(0x80 | ((aCode >> 6) & 0x3F)));
        aOut.push_back(static_cast<char>(0x80 | (aCode & 0x3F)));
    }
    else
    {
        aOut.push_back(static_cast<char>(0xF0 | (aCode >> 18)));
        aOut.push_back(static_cast<char>(0x80 | ((aCode >> 12) & 0x3F)));
        aOut.push_back(static_cast<char>(0x80 | ((aCode >> 6) & 0x3F)));
        aOut.push_back(static_cast<char>(0x80 | (aCode & 0x3F)));
    }
}

void AppendWide(std::wstring& aOut, char32_t aCode)
{
    // Where wchar_t holds 16 bits (Windows) characters beyond the basic plane
    // become surrogate pairs; elsewhere a wchar_t holds the whole code point.
    if constexpr (sizeof(wchar_t) == 2)
    {
        if (aCode >= 0x10000)
        {
            // The 20 bits left after the subtraction are split in halves: U+1F600 leaves 0xF600,
            // which gives D83D and DE00.
            aCode -= 0x10000;
            aOut.push_back(static_cast<wchar_t>(0xD800 + (aCode >> 10)));
            aOut.push_back(static_cast<wchar_t>(0xDC00 + (aCode & 0x3FF)));
            return;
        }
    }
    aOut.push_back(static_cast<wchar_t>(aCode));
}

// Decodes one UTF-8 sequence at aText[aPos], advancing aPos. Overlong forms,
// surrogates, values beyond U+10FFFF and truncated sequences give U+FFFD and
// consume one byte, so that decoding resynchronises on the next lead byte.
char32_t DecodeUtf8(const std::string& aText, size_t& aPos)
{
    const auto lByte = [&](size_t aIndex) { return static_cast<unsigned char>(aText[aIndex]); };
    const unsigned char lLead = lByte(aPos);
    if (lLead < 0x80)
    {
        ++aPos;
        return lLead;
    }
    size_t lLength = 0;
    char32_t lCode = 0;
    // The smallest code point that needs this length. C0 80 decodes to 0, below 0x80, and is
    // refused as overlong.
    char32_t lMinimum = 0;
    if ((lLead & 0xE0) == 0xC0)
    {
        lLength = 2;
        lCode = lLead & 0x1F;
        lMinimum = 0x80;
    }
    else if ((lLead & 0xF0) == 0xE0)
    {
        lLength = 3;
        lCode = lLead & 0x0F;
        lMinimum = 0x800;
    }
    else if ((lLead & 0xF8) == 0xF0)
    {
        lLength = 4;
        lCode = lLead & 0x07;
        lMinimum = 0x10000;
    }
    else
    {
        ++aPos;
        return kReplacement;
    }
    // Checked before the following bytes are read, so the loop cannot run past the end of the
    // text.
    if (aPos + lLength > aText.size())
    {
        ++aPos;
        return kReplacement;
    }
    for (size_t i = 1; i < lLength; ++i)
    {
        const unsigned char lNext = lByte(aPos + i);
        if ((lNext & 0xC0) != 0x80)
        {
            ++aPos;
            return kReplacement;
        }
        lCode = (lCode << 6) | (lNext & 0x3F);
    }
    if (lCode < lMinimum || lCode > 0x10FFFF || (lCode >= 0xD800 && lCode <= 0xDFFF))
    {
        ++aPos;
        return kReplacement;
    }
    aPos += lLength;
    return lCode;
}

} // namespace

LxString::LxString() = default;

// Null is accepted and gives an empty text, as std::string itself must not be built from null.
LxString::LxString(const char* aText) : mText(aText != nullptr ? aText : "") {}

// Takes exactly aLength bytes, so the text may contain zero bytes and needs no terminator. With
// null the length is ignored.
LxString::LxString(const char* aText, size_t aLength)
{
    if (aText != nullptr)
    {
        mText.assign(aText, aLength);
    }
}

LxString::LxString(const std::string& aText) : mText(aText) {}

LxString::LxString(const wchar_t* aText)
{
    if (aText == nullptr)
    {
        return;
    }
    for (const wchar_t* lChar = aText; *lChar != 0; ++lChar)
    {
        char32_t lCode = static_cast<char32_t>(*lChar);
        if constexpr (sizeof(wchar_t) == 2)
        {
            // A high surrogate followed by a low one is one character; a lone
            // surrogate cannot be written as UTF-8 and becomes U+FFFD.
            if (lCode >= 0xD800 && lCode <= 0xDBFF && lChar[1] >= 0xDC00 && lChar[1] <= 0xDFFF)
            {
                // Undoes the split made in AppendWide: D83D and DE00 give 0x10000 + 0xF400 + 0x200
                // = 0x1F600. Looking one character ahead is within the text, as the terminator is
                // there at the latest.
                lCode = 0x10000 + ((lCode - 0xD800) << 10) + (static_cast<char32_t>(lChar[1]) - 0xDC00);
                ++lChar;
            }
        }
        AppendUtf8(mText, lCode);
    }
}

std::wstring LxString::GetUnicode() const
{
    std::wstring lWide;
    // Enough for any text, since a sequence never yields more wide characters than it has bytes;
    // four bytes give two at most.
    lWide.reserve(mText.size());
    size_t lPos = 0;
    // DecodeUtf8 moves lPos on by at least one byte, even for malformed input, so the loop ends.
    while (lPos < mText.size())
    {
        AppendWide(lWide, DecodeUtf8(mText, lPos));
    }
    return lWide;
}

// Null equals an empty text, in line with the constructor that takes a pointer.
bool LxString::operator==(const char* aText) const
{
    if (aText == nullptr)
    {
        return mText.empty();
    }
    return mText == aText;
}

LxString& LxString::operator+=(const LxString& aOther)
{
    mText += aOther.mText;
    return *this;
}

LxString LxString::operator+(const LxString& aOther) const
{
    LxString lSum(*this);
    lSum += aOther;
    return lSum;
}
