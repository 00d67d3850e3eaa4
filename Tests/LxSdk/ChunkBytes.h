#pragma once

// Builders of chunk data in the GigE Vision layout, for the tests that parse it.

#include <cstdint>
#include <vector>

inline void AppendBigEndian(std::vector<uint8_t>& aBytes, uint32_t aValue)
{
    for (int lShift = 24; lShift >= 0; lShift -= 8)
    {
        aBytes.push_back(static_cast<uint8_t>(aValue >> lShift));
    }
}

// A chunk in the GigE Vision layout: data, then ID and length.
inline void AppendChunk(std::vector<uint8_t>& aBytes, uint32_t aID, const std::vector<uint8_t>& aData)
{
    aBytes.insert(aBytes.end(), aData.begin(), aData.end());
    AppendBigEndian(aBytes, aID);
    AppendBigEndian(aBytes, static_cast<uint32_t>(aData.size()));
}
