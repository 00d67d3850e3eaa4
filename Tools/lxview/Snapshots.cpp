/*
 * Turns a file name with an optional frame number into a checked pattern, tells which shown frames
 * are due, and writes frames as image files. Parse splits the text into a prefix, a rebuilt
 * conversion and a suffix, which NameFor joins again around a number. Write takes the image as it
 * is in raw mode, else converts it first if its pixel type is not the displayed one. It does not
 * consult IsDue, so the caller has to ask first.
 */
#include "Snapshots.h"

#include "ResultText.h"

#include <LxSdk/LxImage.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace LxView
{

namespace
{

// A width beyond this is no frame number any more.
constexpr int kMaxWidth = 20;

// The pixel type in which a frame of aType is displayed.
LxPixelType DisplayedType(LxPixelType aType)
{
    return LxImage::IsPixelColor(aType) || LxImage::IsPixelBayer(aType) ? LxPixelRGB8 : LxPixelMono8;
}

} // namespace

// The result is built in a local pattern and copied to aPattern at the very end, so a refused text
// leaves the caller's pattern as it was.
bool SnapshotPattern::Parse(const std::string& aText, SnapshotPattern& aPattern, std::string& aError)
{
    SnapshotPattern lPattern;
    lPattern.mText = aText;
    std::string* lPart = &lPattern.mPrefix;
    for (size_t lIndex = 0; lIndex < aText.size(); ++lIndex)
    {
        if (aText[lIndex] != '%')
        {
            *lPart += aText[lIndex];
            continue;
        }
        if (lIndex + 1 < aText.size() && aText[lIndex + 1] == '%')
        {
            *lPart += '%';
            ++lIndex;
            continue;
        }
        if (lPattern.mNumbered)
        {
            aError = "'" + aText + "' holds more than one frame number";
            return false;
        }
        size_t lEnd = lIndex + 1;
        std::string lFlags;
        while (lEnd < aText.size() && std::strchr("0-+ ", aText[lEnd]) != nullptr)
        {
            lFlags += aText[lEnd++];
        }
        int lWidth = 0;
        // Leading zeros were taken as flags above, so "%05d" gives the flag 0 and the width 5. The
        // loop ends once the width passes kMaxWidth, which keeps a long run of digits from
        // overflowing the int.
        while (lEnd < aText.size() && aText[lEnd] >= '0' && aText[lEnd] <= '9' && lWidth <= kMaxWidth)
        {
            lWidth = lWidth * 10 + (aText[lEnd++] - '0');
        }
        if (lEnd >= aText.size() || std::strchr("diu", aText[lEnd]) == nullptr || lWidth > kMaxWidth)
        {
            aError = "'" + aText + "' holds a conversion other than a frame number (%d, %05d, ...; %% for %)";
            return false;
        }
        // "%05d" becomes "%05llu", matching the unsigned long long that NameFor passes, whichever
        // letter was given.
        lPattern.mConversion = "%" + lFlags + (lWidth > 0 ? std::to_string(lWidth) : std::string()) + "llu";
        lPattern.mNumbered = true;
        lPart = &lPattern.mSuffix;
        // lEnd is at the conversion letter; the loop's own increment steps past it.
        lIndex = lEnd;
    }
    const std::string lFirst = lPattern.NameFor(1);
    if (LxImageFile::GetFormat(lFirst.c_str()) == LxImageFileFormat::Unknown)
    {
        aError = "'" + aText + "' does not end in .png, .tif or .tiff";
        return false;
    }
    if (std::filesystem::path(lFirst).filename().empty())
    {
        aError = "'" + aText + "' names no file";
        return false;
    }
    // The folder is made and checked once, before the run: a number in it
    // would ask for a new folder with each frame.
    if (lPattern.mSuffix.find('/') != std::string::npos)
    {
        aError = "'" + aText + "' has its frame number in a folder's name; put it in the file's";
        return false;
    }
    aPattern = lPattern;
    return true;
}

std::string SnapshotPattern::NameFor(uint64_t aNumber) const
{
    if (!mNumbered)
    {
        return mPrefix;
    }
    char lNumber[64];
    // 64 bytes are enough: a 64-bit number has at most 20 digits, and Parse limits the width to
    // 20.
    std::snprintf(lNumber, sizeof(lNumber), mConversion.c_str(), static_cast<unsigned long long>(aNumber));
    return mPrefix + lNumber + mSuffix;
}

SnapshotWriter::SnapshotWriter(const SnapshotPattern& aPattern, uint64_t aEvery, bool aRaw)
    : mPattern(aPattern), mEvery(aEvery), mRaw(aRaw)
{
    // As delivered: a Bayer mosaic stays one, in grey with its pattern noted.
    mFiles.SetMosaicKept(aRaw);
}

bool SnapshotWriter::IsDue(uint64_t aShownNumber) const
{
    if (aShownNumber == 0)
    {
        return false;
    }
    // With mEvery 5, frames 1, 6 and 11 are due. Zero is handled apart, as it cannot be a divisor.
    return mEvery == 0 ? aShownNumber == 1 : (aShownNumber - 1) % mEvery == 0;
}

bool SnapshotWriter::Write(const LxBuffer& aFrame, uint64_t aShownNumber, std::string& aError)
{
    const LxImage* lImage = aFrame.GetImage();
    if (!mRaw)
    {
        // As displayed: 8 bits per component, demosaiced.
        const LxPixelType lDisplayed = DisplayedType(lImage->GetPixelType());
        if (lImage->GetPixelType() != lDisplayed)
        {
            // The single pixel is there to give mDisplayed its type before Convert, whose
            // arguments name none. Later frames of the same displayed type skip this.
            if (mDisplayed.GetImage()->GetPixelType() != lDisplayed)
            {
                // A failed allocation leaves the image empty, which the next step that uses it reports.
                (void)mDisplayed.GetImage()->Alloc(1, 1, lDisplayed);
            }
            const LxResult lConverted = mConverter.Convert(&aFrame, &mDisplayed, true, false);
            if (!lConverted.IsOK())
            {
                aError = "cannot convert frame " + std::to_string(aShownNumber) + " for its snapshot (" +
                         ResultText(lConverted) + ")";
                return false;
            }
            lImage = mDisplayed.GetImage();
        }
    }
    const std::string lName = mPattern.NameFor(aShownNumber);
    const LxResult lWritten = mFiles.Write(*lImage, lName.c_str());
    if (!lWritten.IsOK())
    {
        aError = "cannot write the snapshot (" + ResultText(lWritten) + ")";
        return false;
    }
    // Set only after a successful write, so a failure keeps the previous file's name.
    mLastName = lName;
    return true;
}

} // namespace LxView
