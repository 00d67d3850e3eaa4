#pragma once

#include <LxSdk/LxBuffer.h>
#include <LxSdk/LxResult.h>
#include <LxSdk/LxSdkExport.h>

#include <memory>

// Turns interlaced fields into frames. Counting frame lines from 1, the odd
// field carries lines 1, 3, 5, ... and the even field lines 2, 4, 6, ...; a
// field is half the frame's height. The output takes the input's pixel type
// and the frame's size (the field's width, twice its height; an output
// image that already has them keeps its memory and paddings, an attached
// output image of another geometry is refused with INVALID_IMAGE_SIZE and
// never written), is marked as neither field, and gets the input buffer's
// attributes (block ID, timestamp, reception time, duration).
//
// Failures: INVALID_PARAMETER for a missing buffer or image, fields of
// different pixel types, or an output that is one of the inputs or overlaps
// their memory;
// INVALID_IMAGE_SIZE for fields of different sizes; NOT_SUPPORTED for
// blending packed pixel types (their components are not whole bytes).
//
// A deinterlacer is used by one thread at a time.
class LXSDK_EXPORT LxDeInterlacer
{
public:
    LxDeInterlacer();
    ~LxDeInterlacer();
    LxDeInterlacer(const LxDeInterlacer&) = delete;
    LxDeInterlacer& operator=(const LxDeInterlacer&) = delete;

    // Weaves an even and an odd field into one frame. The frame carries the
    // even field's attributes: the even field completes it.
    LxResult Apply(const LxBuffer* aEvenField, const LxBuffer* aOddField, LxBuffer* aOutput);
    // Writes one field into its lines of aOutput; the other field's lines keep
    // what the previous call left there (one frame per field). An output that
    // gets new memory has no previous field: its other lines then get this
    // field's lines too, never uninitialised memory.
    LxResult ApplyOdd(const LxBuffer* aOddField, LxBuffer* aOutput);
    LxResult ApplyEven(const LxBuffer* aEvenField, LxBuffer* aOutput);
    // Blends a field with the previous field into a frame: both lines of
    // each pair of frame lines carry the component-wise average of the two
    // fields' line, rounded half up ((a + b + 1) / 2). A field blended with
    // itself is doubled.
    LxResult ApplyBlending(const LxBuffer* aField, const LxBuffer* aPreviousField, LxBuffer* aOutput);
    // Doubles each line of a field.
    LxResult ApplyDoubling(const LxBuffer* aField, LxBuffer* aOutput);

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};
