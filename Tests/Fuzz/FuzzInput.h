#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace LxFuzz
{

// Reads the fields a fuzz target needs from the front of its input; what is
// left over is the target's payload. Past the end every field reads 0, so a
// short input is as valid as a long one.
class FuzzInput
{
public:
    FuzzInput(const uint8_t* aData, size_t aSize) : mData(aData), mSize(aSize) {}

    template <typename T> T Take()
    {
        T lValue{};
        const size_t lCount = mSize - mAt < sizeof(T) ? mSize - mAt : sizeof(T);
        std::memcpy(&lValue, mData + mAt, lCount);
        mAt += lCount;
        return lValue;
    }

    // The rest of the input.
    std::vector<uint8_t> Rest() const { return std::vector<uint8_t>(mData + mAt, mData + mSize); }
    std::string RestText() const { return std::string(reinterpret_cast<const char*>(mData) + mAt, mSize - mAt); }

private:
    const uint8_t* mData;
    size_t mSize;
    size_t mAt = 0;
};

} // namespace LxFuzz
