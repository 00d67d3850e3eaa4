#pragma once

#include <LxSdk/LxBuffer.h>
#include <LxSdk/LxPixelType.h>
#include <LxSdk/LxResult.h>
#include <LxSdk/LxSdkExport.h>

#include <cstdint>
#include <memory>

// Converts a buffer's image into the pixel type of a destination buffer's image.
// One object converts one image at a time (it may split the image over its
// worker threads); use one converter per thread.
class LXSDK_EXPORT LxBufferConverter
{
public:
    // aWorkerThreadCount: -1 for the SDK's default (one per core up to a cap),
    // 1 for no worker threads (the caller's thread converts).
    explicit LxBufferConverter(int32_t aWorkerThreadCount = -1);
    ~LxBufferConverter();
    LxBufferConverter(const LxBufferConverter&) = delete;
    LxBufferConverter& operator=(const LxBufferConverter&) = delete;

    // Converts aSource's image into aDestination's image, whose pixel type
    // selects the conversion. aReallocateDestination: give the destination the
    // source's width and height (keeping its pixel type) when they differ; when
    // false a size mismatch fails. An attached destination that would need
    // reallocating fails. aCopyBufferAttributes: carry block ID, timestamp,
    // reception time and duration to the destination.
    LxResult Convert(const LxBuffer* aSource, LxBuffer* aDestination, bool aReallocateDestination = true,
                     bool aCopyBufferAttributes = true);

    static bool IsConversionSupported(LxPixelType aSource, LxPixelType aDestination);

    int32_t GetWorkerThreadCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};
