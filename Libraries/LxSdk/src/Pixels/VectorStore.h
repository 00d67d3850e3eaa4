#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>

#include <cstdint>

namespace LxSdkLib
{

// Stores of the vector kernels that write whole frames. A converted frame
// that does not fit the last-level cache is written once and read much
// later (by another thread, a display or an encoder), so stores that bypass
// the cache are the faster choice: they spare the memory system reading
// every destination line first. A frame that fits the cache is best left
// there for its reader by plain stores; the converter tells each thread
// which kind its current image wants (gStreamStores, from
// WantsStreamingStores in CacheGeometry.h). Streaming stores need 16-byte aligned addresses, so a
// kernel streams a line only when the line's start allows it
// (IsStreamable), uses the plain stores otherwise, and ends a streamed line
// with EndStreaming, which orders the streamed data before anything the
// thread does afterwards.
inline thread_local bool gStreamStores = false;

inline bool IsStreamable(const void* aLine)
{
    return gStreamStores && reinterpret_cast<uintptr_t>(aLine) % 16 == 0;
}

template <bool kStream>
inline void StoreVector(void* aTo, __m128i aValue)
{
    if constexpr (kStream)
    {
        _mm_stream_si128(static_cast<__m128i*>(aTo), aValue);
    }
    else
    {
        _mm_storeu_si128(static_cast<__m128i*>(aTo), aValue);
    }
}

inline void EndStreaming()
{
    _mm_sfence();
}

} // namespace LxSdkLib
#endif
