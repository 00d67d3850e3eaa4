#pragma once

// What the media tests share: a test pattern, temporary files, the ffmpeg and
// ffprobe command lines that read back what the library wrote, access unit
// splitting and picture comparison.

#include <LxAppUtils/LxMediaFoundation.h>
#include <LxMediaFFmpeg/LxMediaBackendLoader.h>
#include <LxSdk/ILxH264AccessUnit.h>
#include <LxSdk/LxBuffer.h>
#include <LxSdk/LxImage.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <unistd.h>

namespace MediaTest
{

// The media backend that the library loaded (the same module, so the same
// start-up count), or null where it has none.
inline const LxMediaBackendApi* Backend()
{
    if (!LxAppUtilsLib::IsMediaFoundationAvailable())
    {
        return nullptr;
    }
    std::string lIgnored;
    return LxMediaBackend::Load(reinterpret_cast<const void*>(&LxAppUtilsLib::IsMediaFoundationAvailable), lIgnored);
}

// A smooth picture that differs between top and bottom and between left and
// right (so a flipped or shifted picture shows), with a bright square moving
// with the frame index.
inline uint8_t PatternValue(uint32_t aX, uint32_t aY, uint32_t aChannel, uint32_t aIndex, uint32_t aWidth,
                            uint32_t aHeight)
{
    const uint32_t lSquareX = (aIndex * 8) % (aWidth > 64 ? aWidth - 64 : 1);
    if (aX >= lSquareX && aX < lSquareX + 48 && aY >= aHeight / 3 && aY < aHeight / 3 + 48)
    {
        return aChannel == 0 ? 40 : 220;
    }
    switch (aChannel)
    {
    case 0: // blue
        return static_cast<uint8_t>(30 + 190 * aX / aWidth);
    case 1: // green
        return static_cast<uint8_t>(20 + 200 * aY / aHeight);
    default: // red
        return static_cast<uint8_t>(128 + 90 * std::sin((aX + aY + aIndex * 4) * 0.02));
    }
}

inline void FillPattern(LxImage& aImage, uint32_t aIndex)
{
    const uint32_t lWidth = aImage.GetWidth();
    const uint32_t lHeight = aImage.GetHeight();
    for (uint32_t lY = 0; lY < lHeight; ++lY)
    {
        uint8_t* lLine = aImage.GetDataPointer() + static_cast<size_t>(lY) * aImage.GetLinePitch();
        for (uint32_t lX = 0; lX < lWidth; ++lX)
        {
            for (uint32_t lChannel = 0; lChannel < 3; ++lChannel)
            {
                lLine[lX * 4 + lChannel] = PatternValue(lX, lY, lChannel, aIndex, lWidth, lHeight);
            }
            lLine[lX * 4 + 3] = 255;
        }
    }
}

// A BGRa8 frame of the pattern in a buffer received at aReceptionTime (µs).
inline void MakeFrame(LxBuffer& aBuffer, uint32_t aWidth, uint32_t aHeight, uint32_t aIndex,
                      uint64_t aReceptionTime)
{
    ASSERT_TRUE(aBuffer.GetImage()->Alloc(aWidth, aHeight, LxPixelBGRa8).IsOK());
    FillPattern(*aBuffer.GetImage(), aIndex);
    aBuffer.SetReceptionTime(aReceptionTime);
}

// PSNR in dB of the B, G and R bytes of a BGRa8 image against the pattern's
// rectangle at (aLeft, aTop) of a aWidth x aHeight pattern frame.
inline double PatternPsnr(const LxImage& aImage, uint32_t aIndex, uint32_t aPatternWidth, uint32_t aPatternHeight,
                          uint32_t aLeft = 0, uint32_t aTop = 0)
{
    double lSum = 0;
    uint64_t lCount = 0;
    for (uint32_t lY = 0; lY < aImage.GetHeight(); ++lY)
    {
        const uint8_t* lLine = aImage.GetDataPointer() + static_cast<size_t>(lY) * aImage.GetLinePitch();
        for (uint32_t lX = 0; lX < aImage.GetWidth(); ++lX)
        {
            for (uint32_t lChannel = 0; lChannel < 3; ++lChannel)
            {
                const double lDifference = double(lLine[lX * 4 + lChannel]) -
                                           PatternValue(lX + aLeft, lY + aTop, lChannel, aIndex, aPatternWidth,
                                                        aPatternHeight);
                lSum += lDifference * lDifference;
                ++lCount;
            }
        }
    }
    if (lCount == 0)
    {
        return 0;
    }
    const double lMse = lSum / double(lCount);
    return lMse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / lMse);
}

// PSNR in dB of the B, G and R bytes of two BGRa8 images, over the
// reference's size.
inline double ImagePsnr(const LxImage& aImage, const LxImage& aReference)
{
    double lSum = 0;
    uint64_t lCount = 0;
    for (uint32_t lY = 0; lY < aReference.GetHeight(); ++lY)
    {
        const uint8_t* lLine = aImage.GetDataPointer() + static_cast<size_t>(lY) * aImage.GetLinePitch();
        const uint8_t* lReference = aReference.GetDataPointer() + static_cast<size_t>(lY) * aReference.GetLinePitch();
        for (uint32_t lX = 0; lX < aReference.GetWidth() * 4; ++lX)
        {
            if (lX % 4 != 3)
            {
                const double lDifference = double(lLine[lX]) - double(lReference[lX]);
                lSum += lDifference * lDifference;
                ++lCount;
            }
        }
    }
    const double lMse = lCount > 0 ? lSum / double(lCount) : 0;
    return lMse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / lMse);
}

// A folder of its own for the files of one test program, removed at exit.
class TempFolder
{
public:
    TempFolder()
    {
        std::string lTemplate = (std::filesystem::temp_directory_path() / "lxmediatest-XXXXXX").string();
        if (mkdtemp(lTemplate.data()) != nullptr)
        {
            mPath = lTemplate;
        }
    }
    ~TempFolder()
    {
        std::error_code lIgnored;
        if (!mPath.empty())
        {
            std::filesystem::remove_all(mPath, lIgnored);
        }
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string File(const std::string& aName) const { return (mPath / aName).string(); }
    const std::filesystem::path& GetPath() const { return mPath; }

private:
    std::filesystem::path mPath;
};

// Standard output of a shell command; the command's arguments are file
// names that the tests themselves made.
inline std::string Run(const std::string& aCommand, int* aExitCode = nullptr)
{
    std::string lOutput;
    FILE* lPipe = popen(aCommand.c_str(), "r");
    if (lPipe == nullptr)
    {
        return lOutput;
    }
    char lChunk[4096];
    size_t lRead = 0;
    while ((lRead = fread(lChunk, 1, sizeof(lChunk), lPipe)) > 0)
    {
        lOutput.append(lChunk, lRead);
    }
    const int lStatus = pclose(lPipe);
    if (aExitCode != nullptr)
    {
        *aExitCode = WIFEXITED(lStatus) ? WEXITSTATUS(lStatus) : -1;
    }
    return lOutput;
}

inline std::string Quote(const std::string& aText)
{
    return "'" + aText + "'";
}

inline bool HasTool(const char* aTool)
{
    int lCode = -1;
    Run(std::string("command -v ") + aTool + " >/dev/null 2>&1", &lCode);
    return lCode == 0;
}

// The values that ffprobe gives for the entries asked of the video stream
// (or of the whole file, with aStreams empty), by name.
inline std::map<std::string, std::string> Probe(const std::string& aFile, const std::string& aEntries,
                                                const std::string& aStreams = "-select_streams v:0 ")
{
    const std::string lOutput = Run("ffprobe -v error " + aStreams + "-show_entries " + aEntries +
                                    " -of default=noprint_wrappers=1 " + Quote(aFile) + " 2>/dev/null");
    std::map<std::string, std::string> lValues;
    std::istringstream lStream(lOutput);
    for (std::string lLine; std::getline(lStream, lLine);)
    {
        const size_t lEqual = lLine.find('=');
        if (lEqual != std::string::npos)
        {
            lValues[lLine.substr(0, lEqual)] = lLine.substr(lEqual + 1);
        }
    }
    return lValues;
}

inline std::map<std::string, std::string> ProbeFormat(const std::string& aFile, const std::string& aEntries)
{
    return Probe(aFile, aEntries, "");
}

// A time in 100-ns units as ffprobe writes seconds ("0.100000").
inline std::string Seconds(int64_t aTime)
{
    char lText[32];
    std::snprintf(lText, sizeof(lText), "%.6f", static_cast<double>(aTime) / 1e7);
    return lText;
}

// Packet times and durations of the video stream, in the stream's time base
// (-1 for a duration that the file does not give).
inline std::vector<std::pair<int64_t, int64_t>> ProbePackets(const std::string& aFile)
{
    const std::string lOutput = Run("ffprobe -v error -select_streams v:0 -show_entries packet=pts,duration -of csv=p=0 " +
                                    Quote(aFile) + " 2>/dev/null");
    std::vector<std::pair<int64_t, int64_t>> lPackets;
    std::istringstream lStream(lOutput);
    for (std::string lLine; std::getline(lStream, lLine);)
    {
        long long lPts = 0;
        long long lDuration = -1;
        if (std::sscanf(lLine.c_str(), "%lld,%lld", &lPts, &lDuration) >= 1)
        {
            lPackets.emplace_back(lPts, lDuration);
        }
    }
    return lPackets;
}

// Fragments at the start of a fragmented MP4 file that are complete (a moof
// box followed by the whole of its mdat box), and the samples their track
// runs hold.
struct Fragments
{
    uint32_t mCount = 0;
    uint64_t mSamples = 0;
};

inline Fragments CompleteFragments(const std::vector<uint8_t>& aFile)
{
    auto lRead32 = [&](size_t aAt) {
        return uint32_t(aFile[aAt]) << 24 | uint32_t(aFile[aAt + 1]) << 16 | uint32_t(aFile[aAt + 2]) << 8 |
               uint32_t(aFile[aAt + 3]);
    };
    // The boxes between aBegin and aEnd, as (type, start of contents, end).
    auto lBoxes = [&](size_t aBegin, size_t aEnd) {
        std::vector<std::tuple<std::string, size_t, size_t>> lFound;
        for (size_t lAt = aBegin; lAt + 8 <= aEnd;)
        {
            uint64_t lSize = lRead32(lAt);
            size_t lHeader = 8;
            if (lSize == 1 && lAt + 16 <= aEnd)
            {
                lSize = uint64_t(lRead32(lAt + 8)) << 32 | lRead32(lAt + 12);
                lHeader = 16;
            }
            if (lSize < lHeader || lSize > aEnd - lAt)
            {
                break; // cut off
            }
            lFound.emplace_back(std::string(reinterpret_cast<const char*>(&aFile[lAt + 4]), 4), lAt + lHeader,
                                lAt + lSize);
            lAt += lSize;
        }
        return lFound;
    };
    Fragments lFragments;
    const auto lTop = lBoxes(0, aFile.size());
    for (size_t lIndex = 0; lIndex + 1 < lTop.size(); ++lIndex)
    {
        if (std::get<0>(lTop[lIndex]) != "moof" || std::get<0>(lTop[lIndex + 1]) != "mdat")
        {
            continue;
        }
        ++lFragments.mCount;
        for (const auto& [lType, lBegin, lEnd] : lBoxes(std::get<1>(lTop[lIndex]), std::get<2>(lTop[lIndex])))
        {
            if (lType != "traf")
            {
                continue;
            }
            for (const auto& [lRunType, lRunBegin, lRunEnd] : lBoxes(lBegin, lEnd))
            {
                if (lRunType == "trun" && lRunBegin + 8 <= lRunEnd)
                {
                    lFragments.mSamples += lRead32(lRunBegin + 4);
                }
            }
        }
    }
    return lFragments;
}

inline std::vector<uint8_t> ReadFile(const std::string& aFile)
{
    std::ifstream lStream(aFile, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(lStream), std::istreambuf_iterator<char>());
}

// The Annex B stream split into access units, each starting at its access
// unit delimiter (the stream must carry them).
inline std::vector<std::vector<uint8_t>> SplitAtDelimiters(const std::vector<uint8_t>& aStream)
{
    std::vector<size_t> lStarts;
    for (size_t lIndex = 0; lIndex + 3 < aStream.size(); ++lIndex)
    {
        if (aStream[lIndex] == 0 && aStream[lIndex + 1] == 0 && aStream[lIndex + 2] == 1 &&
            (aStream[lIndex + 3] & 0x1F) == 9)
        {
            lStarts.push_back(lIndex > 0 && aStream[lIndex - 1] == 0 ? lIndex - 1 : lIndex);
        }
    }
    std::vector<std::vector<uint8_t>> lUnits;
    for (size_t lUnit = 0; lUnit < lStarts.size(); ++lUnit)
    {
        const size_t lEnd = lUnit + 1 < lStarts.size() ? lStarts[lUnit + 1] : aStream.size();
        lUnits.emplace_back(aStream.begin() + static_cast<std::ptrdiff_t>(lStarts[lUnit]),
                            aStream.begin() + static_cast<std::ptrdiff_t>(lEnd));
    }
    return lUnits;
}

// The H.264 stream of an MP4 file as access units, read by the ffmpeg
// command line.
inline std::vector<std::vector<uint8_t>> ExtractAccessUnits(const TempFolder& aFolder, const std::string& aMp4)
{
    const std::string lRaw = aFolder.File("extracted.h264");
    Run("ffmpeg -v error -y -i " + Quote(aMp4) + " -c:v copy -bsf:v h264_mp4toannexb,h264_metadata=aud=insert -f h264 " + Quote(lRaw) +
        " 2>&1");
    return SplitAtDelimiters(ReadFile(lRaw));
}

// An access unit with the geometry a test chooses, for the decoder's rules.
class FakeAccessUnit : public ILxH264AccessUnit
{
public:
    FakeAccessUnit(std::vector<uint8_t> aData, bool aHasGeometry, uint32_t aWidth = 0, uint32_t aHeight = 0,
                   uint32_t aTop = 0, uint32_t aLeft = 0, uint32_t aBottom = 0, uint32_t aRight = 0)
        : mData(std::move(aData)), mHasGeometry(aHasGeometry), mWidth(aWidth), mHeight(aHeight), mTop(aTop),
          mLeft(aLeft), mBottom(aBottom), mRight(aRight)
    {
    }

    const uint8_t* GetNALData() const override { return mData.data(); }
    uint32_t GetNALDataSize() const override { return static_cast<uint32_t>(mData.size()); }
    bool HasGeometry() const override { return mHasGeometry; }
    uint32_t GetWidth() const override { return mWidth; }
    uint32_t GetHeight() const override { return mHeight; }
    uint32_t GetCropLeft() const override { return mLeft; }
    uint32_t GetCropRight() const override { return mRight; }
    uint32_t GetCropTop() const override { return mTop; }
    uint32_t GetCropBottom() const override { return mBottom; }

private:
    std::vector<uint8_t> mData;
    bool mHasGeometry;
    uint32_t mWidth;
    uint32_t mHeight;
    uint32_t mTop;
    uint32_t mLeft;
    uint32_t mBottom;
    uint32_t mRight;
};

} // namespace MediaTest
