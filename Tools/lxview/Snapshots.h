#pragma once

#include <LxSdk/LxBuffer.h>
#include <LxSdk/LxBufferConverter.h>
#include <LxSdk/LxImageFile.h>

#include <cstdint>
#include <string>

namespace LxView
{

// The file names of --snapshot: a name with at most one printf-style
// whole-number conversion (%d, %i or %u with the flags 0, -, + or space and
// a width, as "frames/img-%05d.png"), which is replaced by the frame number;
// "%%" stands for a percent sign. The extension names the image format.
class SnapshotPattern
{
public:
    // False with aError for any other conversion (the pattern is never handed
    // to printf itself), or an extension that is no image file format.
    static bool Parse(const std::string& aText, SnapshotPattern& aPattern, std::string& aError);

    // The file name of frame aNumber.
    std::string NameFor(uint64_t aNumber) const;
    // Whether each frame gets a name of its own.
    bool IsNumbered() const { return mNumbered; }
    const std::string& GetText() const { return mText; }

private:
    std::string mText;
    std::string mPrefix;
    std::string mSuffix;
    // The conversion rebuilt from the checked flags and width.
    std::string mConversion;
    bool mNumbered = false;
};

// Writes the shown frames that --snapshot asks for. Used by the frame
// worker's thread only.
class SnapshotWriter
{
public:
    // aEvery: every aEvery-th shown frame, counting from the first; 0 for
    // the first only. aRaw: the frame in its own pixel type rather than as
    // displayed (8 bits, mono or RGB).
    SnapshotWriter(const SnapshotPattern& aPattern, uint64_t aEvery, bool aRaw);

    // Whether shown frame aShownNumber (1 for the first) is to be written.
    bool IsDue(uint64_t aShownNumber) const;
    // Writes aFrame as frame aShownNumber. False with aError when the file
    // cannot be written; the name of the file written is in GetLastName.
    bool Write(const LxBuffer& aFrame, uint64_t aShownNumber, std::string& aError);
    bool IsRaw() const { return mRaw; }
    const std::string& GetLastName() const { return mLastName; }

private:
    SnapshotPattern mPattern;
    uint64_t mEvery;
    bool mRaw;
    LxImageFile mFiles;
    LxBufferConverter mConverter{1};
    LxBuffer mDisplayed;
    std::string mLastName;
};

} // namespace LxView
