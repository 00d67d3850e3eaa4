#pragma once

#include <cstddef>
#include <string>

namespace LxView
{

// A file of the page (Serve/Assets/), built into the program.
struct ServeAsset
{
    const char* mPath; // "/index.html"
    const char* mType; // its Content-Type
    const unsigned char* mData;
    size_t mSize;
};

// The asset served under aPath, null for none. Defined in the source that
// the build makes from Serve/Assets/ (EmbedAssets.cmake).
const ServeAsset* FindServeAsset(const std::string& aPath);

} // namespace LxView
