#pragma once

#include <LxSdk/LxSdkExport.h>

#include <cstddef>
#include <string>

// The SDK's text at the boundary. Holds narrow 8-bit text (UTF-8 where it is
// not plain ASCII); GetUnicode gives the same text as wide characters. A value
// type: copy it freely; one object is not to be written from two threads.
class LXSDK_EXPORT LxString
{
public:
    LxString();
    LxString(const char* aText); // null gives the empty text
    LxString(const char* aText, size_t aLength);
    LxString(const std::string& aText);
    LxString(const wchar_t* aText);

    const char* GetAscii() const { return mText.c_str(); }
    // The text as wide characters (decoded from UTF-8; invalid bytes become U+FFFD).
    std::wstring GetUnicode() const;
    size_t GetLength() const { return mText.size(); }
    bool IsEmpty() const { return mText.empty(); }
    const std::string& GetString() const { return mText; }

    bool operator==(const char* aText) const;
    bool operator!=(const char* aText) const { return !(*this == aText); }
    bool operator==(const LxString& aOther) const { return mText == aOther.mText; }
    bool operator!=(const LxString& aOther) const { return mText != aOther.mText; }
    bool operator<(const LxString& aOther) const { return mText < aOther.mText; }
    LxString& operator+=(const LxString& aOther);
    LxString operator+(const LxString& aOther) const;
    operator const char*() const { return mText.c_str(); }

private:
    std::string mText;
};
