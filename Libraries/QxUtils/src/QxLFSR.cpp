#include <QxUtils/QxLFSR.h>

namespace QxUtilsLib
{
namespace
{

// The test pattern is the output of a 16-bit Fibonacci LFSR with the
// maximal-length polynomial x^16 + x^14 + x^13 + x^11 + 1, seeded with
// 0xACE1. Each byte holds the next eight output bits, the first in bit 0.
// Cameras and tests that emit the pattern must use exactly this sequence.
constexpr uint16_t kSeed = 0xACE1;

class Generator
{
public:
    uint8_t NextByte()
    {
        uint8_t lByte = 0;
        for (int lBit = 0; lBit < 8; ++lBit)
        {
            lByte |= static_cast<uint8_t>((mState & 1u) << lBit);
            const uint16_t lFeedback =
                static_cast<uint16_t>(((mState >> 0) ^ (mState >> 2) ^ (mState >> 3) ^ (mState >> 5)) & 1u);
            mState = static_cast<uint16_t>((mState >> 1) | (lFeedback << 15));
        }
        return lByte;
    }

private:
    uint16_t mState = kSeed;
};

} // namespace

bool LFSR::Validate(const void* aData, size_t aSize)
{
    if (aData == nullptr || aSize == 0)
    {
        return false;
    }
    const uint8_t* lData = static_cast<const uint8_t*>(aData);
    Generator lGenerator;
    for (size_t lIndex = 0; lIndex < aSize; ++lIndex)
    {
        if (lData[lIndex] != lGenerator.NextByte())
        {
            return false;
        }
    }
    return true;
}

void LFSR::Generate(void* aData, size_t aSize)
{
    if (aData == nullptr)
    {
        return;
    }
    uint8_t* lData = static_cast<uint8_t*>(aData);
    Generator lGenerator;
    for (size_t lIndex = 0; lIndex < aSize; ++lIndex)
    {
        lData[lIndex] = lGenerator.NextByte();
    }
}

} // namespace QxUtilsLib
