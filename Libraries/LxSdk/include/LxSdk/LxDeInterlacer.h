#pragma once

#include <LxSdk/LxBuffer.h>
#include <LxSdk/LxResult.h>
#include <LxSdk/LxSdkExport.h>

#include <memory>

// Turns interlaced fields into frames. Counting frame lines from 1, the odd
// field carries lines 1, 3, 5, ... and the even field lines 2, 4, 6, ...; a
// field is half the frame's height. The output takes the input's pixel type
// and the frame's size, and the input buffer's attributes. One thread at a time.
class LXSDK_EXPORT LxDeInterlacer
{
public:
    LxDeInterlacer();
    ~LxDeInterlacer();
    LxDeInterlacer(const LxDeInterlacer&) = delete;
    LxDeInterlacer& operator=(const LxDeInterlacer&) = delete;

    // Weaves an even and an odd field into one frame.
    LxResult Apply(const LxBuffer* aEvenField, const LxBuffer* aOddField, LxBuffer* aOutput);
    // Writes one field into its lines of aOutput; the other field's lines keep
    // what the previous call left there (one frame per field).
    LxResult ApplyOdd(const LxBuffer* aOddField, LxBuffer* aOutput);
    LxResult ApplyEven(const LxBuffer* aEvenField, LxBuffer* aOutput);
    // Blends a field with the previous field into a frame.
    LxResult ApplyBlending(const LxBuffer* aField, const LxBuffer* aPreviousField, LxBuffer* aOutput);
    // Doubles each line of a field.
    LxResult ApplyDoubling(const LxBuffer* aField, LxBuffer* aOutput);

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};
