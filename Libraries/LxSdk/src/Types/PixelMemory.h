#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace LxSdkLib
{

// The alignment of the memory that buffers and images allocate for their
// pixels: a cache line, so that a frame starts on one and the 32- and 64-byte
// stores of the vector kernels, on lines whose pitch is a multiple of it,
// never straddle two lines (a store that does costs two). The C++ allocator
// alone gives 16 bytes, which for a block as large as a frame (one the C
// library maps on its own) is 16 bytes past the start of a page.
constexpr std::align_val_t kPixelAlignment{64};

struct PixelMemoryDelete
{
    void operator()(uint8_t* aData) const { ::operator delete[](aData, kPixelAlignment); }
};
using PixelMemory = std::unique_ptr<uint8_t[], PixelMemoryDelete>;

// aSize bytes aligned to kPixelAlignment; null when there is not that much
// memory.
inline PixelMemory AllocatePixelMemory(size_t aSize)
{
    return PixelMemory(new (kPixelAlignment, std::nothrow) uint8_t[aSize]);
}

} // namespace LxSdkLib
