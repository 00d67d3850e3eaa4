#include "Mp4Frames.h"

#include <array>
#include <cstring>
#include <fstream>
#include <vector>

namespace LxView
{

namespace
{

uint64_t BigEndian(const uint8_t* aBytes, int aCount)
{
    uint64_t lValue = 0;
    for (int lIndex = 0; lIndex < aCount; ++lIndex)
    {
        lValue = lValue << 8 | aBytes[lIndex];
    }
    return lValue;
}

struct Box
{
    char mType[5] = {};
    uint64_t mBody = 0; // offset of the box's content
    uint64_t mEnd = 0;  // offset after the box
};

// The box at aAt of the region that ends at aLimit; false when there is no
// whole box header there.
bool ReadBox(const std::vector<uint8_t>& aFile, uint64_t aAt, uint64_t aLimit, Box& aBox)
{
    if (aAt + 8 > aLimit)
    {
        return false;
    }
    const uint8_t* lHeader = aFile.data() + aAt;
    uint64_t lSize = BigEndian(lHeader, 4);
    std::memcpy(aBox.mType, lHeader + 4, 4);
    aBox.mBody = aAt + 8;
    if (lSize == 1)
    {
        if (aAt + 16 > aLimit)
        {
            return false;
        }
        lSize = BigEndian(lHeader + 8, 8);
        aBox.mBody = aAt + 16;
    }
    else if (lSize == 0)
    {
        lSize = aLimit - aAt;
    }
    aBox.mEnd = aAt + lSize;
    return lSize >= aBox.mBody - aAt;
}

// The sample counts under aParent's content (aBegin to aEnd) of the boxes
// named aLeaf, found along aPath (container boxes); aCountAt: where the
// count is in the leaf's content.
uint64_t SumCounts(const std::vector<uint8_t>& aFile, uint64_t aBegin, uint64_t aEnd,
                   const std::vector<const char*>& aPath, size_t aDepth, uint64_t aCountAt)
{
    uint64_t lSum = 0;
    Box lBox;
    for (uint64_t lAt = aBegin; ReadBox(aFile, lAt, aEnd, lBox) && lBox.mEnd <= aEnd; lAt = lBox.mEnd)
    {
        if (std::strcmp(lBox.mType, aPath[aDepth]) != 0)
        {
            continue;
        }
        if (aDepth + 1 < aPath.size())
        {
            lSum += SumCounts(aFile, lBox.mBody, lBox.mEnd, aPath, aDepth + 1, aCountAt);
        }
        else if (lBox.mBody + aCountAt + 4 <= lBox.mEnd)
        {
            lSum += BigEndian(aFile.data() + lBox.mBody + aCountAt, 4);
        }
    }
    return lSum;
}

} // namespace

uint64_t CountMp4Frames(const std::string& aPath)
{
    std::ifstream lStream(aPath, std::ios::binary);
    const std::vector<uint8_t> lFile((std::istreambuf_iterator<char>(lStream)), std::istreambuf_iterator<char>());
    const uint64_t lSize = lFile.size();
    // stsz: version and flags, sample size, sample count; trun: version and
    // flags, sample count.
    const std::vector<const char*> kMovie = {"trak", "mdia", "minf", "stbl", "stsz"};
    const std::vector<const char*> kFragment = {"traf", "trun"};
    uint64_t lFrames = 0;
    uint64_t lPendingFragment = 0; // samples of a moof waiting for its mdat
    Box lBox;
    for (uint64_t lAt = 0; ReadBox(lFile, lAt, lSize, lBox) && lBox.mEnd <= lSize; lAt = lBox.mEnd)
    {
        if (std::strcmp(lBox.mType, "moov") == 0)
        {
            lFrames += SumCounts(lFile, lBox.mBody, lBox.mEnd, kMovie, 0, 8);
        }
        else if (std::strcmp(lBox.mType, "moof") == 0)
        {
            lPendingFragment = SumCounts(lFile, lBox.mBody, lBox.mEnd, kFragment, 0, 4);
        }
        else if (std::strcmp(lBox.mType, "mdat") == 0)
        {
            lFrames += lPendingFragment;
            lPendingFragment = 0;
        }
    }
    return lFrames;
}

} // namespace LxView
