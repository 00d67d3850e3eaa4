/*
 * Builds full frames from half-height field images by interleaving two fields, replacing one
 * field's rows, averaging two fields, or repeating each line. The public operations share one
 * path: check the fields, let PrepareFrame shape the output, write rows, then copy the buffer
 * attributes. A failed check returns before any row is written. The class keeps no state between
 * calls, so when single fields are applied in turn, the output buffer itself holds the earlier
 * field and must be passed again unchanged.
 */
#include <LxSdk/LxDeInterlacer.h>

#include "Buffers/BufferOps.h"
#include "Pixels/FieldKernels.h"

#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>

using namespace LxSdkLib;

namespace
{

enum class FieldLines
{
    Odd,  // frame lines 1, 3, 5, ... counting from 1: rows 0, 2, 4, ...
    Even, // frame lines 2, 4, 6, ...: rows 1, 3, 5, ...
};

LxResult CheckField(const LxBuffer* aField, const char* aOperation)
{
    // The null test has to come first, since the second operand dereferences the buffer.
    if (aField == nullptr || !HasPixels(*aField->GetImage()))
    {
        return LxResult(LxResult::INVALID_PARAMETER, LxString(std::string(aOperation) + ": a field has no image"));
    }
    return LxResult(LxResult::OK);
}

// Both fields have an image, and the images are alike.
LxResult CheckFieldPair(const LxBuffer* aA, const LxBuffer* aB, const char* aOperation)
{
    // Both pointers pass through CheckField before the comparisons below dereference them, and the
    // first failing field decides the error returned.
    for (const LxBuffer* lField : {aA, aB})
    {
        const LxResult lResult = CheckField(lField, aOperation);
        if (lResult.IsFailure())
        {
            return lResult;
        }
    }
    const LxImage& lA = *aA->GetImage();
    const LxImage& lB = *aB->GetImage();
    if (lA.GetPixelType() != lB.GetPixelType())
    {
        return LxResult(LxResult::INVALID_PARAMETER,
                        LxString(std::string(aOperation) + ": the fields have different pixel types"));
    }
    // PrepareFrame takes the frame size from one field only. Were the other one taller, writing
    // its lines would run past the end of the frame.
    if (lA.GetWidth() != lB.GetWidth() || lA.GetHeight() != lB.GetHeight())
    {
        return LxResult(LxResult::INVALID_IMAGE_SIZE,
                        LxString(std::string(aOperation) + ": the fields have different sizes"));
    }
    return LxResult(LxResult::OK);
}

// Checks the output buffer and gives its image the frame geometry of aField.
// aFresh tells whether the frame got new memory (its content is then undefined).
// The output is written while the fields (aField and aOtherField, if any) are
// still read, so it must be neither of them.
LxResult PrepareFrame(const LxBuffer* aField, LxBuffer* aOutput, const char* aOperation, bool* aFresh = nullptr,
                      const LxBuffer* aOtherField = nullptr)
{
    // Identity is tested before FitImage runs, because reshaping a buffer that is also a field
    // would alter the source before it is read.
    if (aOutput == nullptr || aOutput == aField || (aOtherField != nullptr && aOutput == aOtherField))
    {
        return LxResult(LxResult::INVALID_PARAMETER,
                        LxString(std::string(aOperation) + ": the output must be a buffer of its own"));
    }
    const LxImage& lField = *aField->GetImage();
    LxImage& lFrame = *aOutput->GetImage();
    // Twice a field's height may not fit 32 bits; such a frame cannot exist.
    if (lField.GetHeight() > std::numeric_limits<uint32_t>::max() / 2)
    {
        // The tallest field accepted has 2147483647 lines, giving a frame of 4294967294; one line
        // more would double to 2^32 and wrap to 0.
        return LxResult(LxResult::INVALID_PARAMETER,
                        LxString(std::string(aOperation) + ": the frame of so tall a field cannot be described"));
    }
    const uint32_t lHeight = lField.GetHeight() * 2;
    // This must be worked out before FitImage, which gives the frame the very geometry compared
    // here. A 640x240 field finds an existing 640x480 frame of the same type not fresh, while a
    // 640x240 frame is.
    const bool lFresh = lFrame.GetWidth() != lField.GetWidth() || lFrame.GetHeight() != lHeight ||
                        lFrame.GetPixelType() != lField.GetPixelType() || lFrame.GetDataPointer() == nullptr;
    LxResult lResult = FitImage(lFrame, lField.GetWidth(), lHeight, lField.GetPixelType(), aOperation);
    // Two distinct buffers can still refer to the same memory, which the pointer test above cannot
    // see. The test waits until FitImage has settled the frame's memory, so a failure here leaves
    // the output already reshaped.
    if (lResult.IsOK() &&
        (Overlaps(lField, lFrame) || (aOtherField != nullptr && Overlaps(*aOtherField->GetImage(), lFrame))))
    {
        lResult = LxResult(LxResult::INVALID_PARAMETER,
                           LxString(std::string(aOperation) + ": the output overlaps a field's memory"));
    }
    if (lResult.IsOK())
    {
        lFrame.SetInterlacedOdd(false);
        lFrame.SetInterlacedEven(false);
        if (aFresh != nullptr)
        {
            *aFresh = lFresh;
        }
    }
    return lResult;
}

uint8_t* FrameRow(LxImage& aFrame, uint32_t aRow)
{
    // Widening the row before the multiplication keeps the offset from wrapping at 32 bits in tall
    // images with a long pitch.
    return aFrame.GetDataPointer() + size_t(aRow) * aFrame.GetLinePitch();
}

const uint8_t* FieldRow(const LxImage& aField, uint32_t aLine)
{
    return aField.GetDataPointer() + size_t(aLine) * aField.GetLinePitch();
}

// Copies every line of the field into its rows of the frame.
void WriteField(const LxImage& aField, FieldLines aLines, LxImage& aFrame)
{
    const uint32_t lBytes = LineBytes(aField);
    const uint32_t lFirst = aLines == FieldLines::Odd ? 0 : 1;
    for (uint32_t lLine = 0; lLine < aField.GetHeight(); ++lLine)
    {
        // The two images may differ in pitch, so lines are copied one at a time. The highest row
        // reached is 2 * height - 1, which PrepareFrame has made sure exists and fits 32 bits.
        std::memcpy(FrameRow(aFrame, 2 * lLine + lFirst), FieldRow(aField, lLine), lBytes);
    }
}

// Writes one field and leaves the other rows as they were. Alternating odd and even calls on the
// same output therefore yields a frame woven from the latest two fields.
LxResult ApplyOne(const LxBuffer* aField, LxBuffer* aOutput, FieldLines aLines, const char* aOperation)
{
    LxResult lResult = CheckField(aField, aOperation);
    bool lFresh = false;
    if (lResult.IsOK())
    {
        lResult = PrepareFrame(aField, aOutput, aOperation, &lFresh);
    }
    if (lResult.IsFailure())
    {
        return lResult;
    }
    LxImage& lFrame = *aOutput->GetImage();
    // A new frame has no previous field: it gets this field in both rows of
    // each pair, so that it never shows uninitialised memory.
    if (lFresh)
    {
        // With field lines A and B, a fresh frame ends up as A, A, B, B. The next field of the
        // other parity then replaces only its own rows.
        WriteField(*aField->GetImage(), aLines == FieldLines::Odd ? FieldLines::Even : FieldLines::Odd, lFrame);
    }
    WriteField(*aField->GetImage(), aLines, lFrame);
    CopyBufferAttributes(*aField, *aOutput);
    return lResult;
}

// Bytes per component of a pixel type that can be blended component by
// component, 0 for packed formats.
uint32_t BlendComponentBytes(LxPixelType aPixelType)
{
    // A 24-bit pixel with 8-bit components gives 1, and a 12-bit pixel gives 0 because it does not
    // fill whole bytes.
    const uint32_t lBits = LxImage::GetPixelSize(aPixelType);
    const uint32_t lComponentBits = LxImage::GetBitsPerComponent(aPixelType);
    if (lBits % 8 != 0 || lComponentBits == 0)
    {
        return 0;
    }
    if (lComponentBits <= 8)
    {
        return 1;
    }
    // Components of 9 to 16 bits count as two bytes only if the pixel is a whole number of 16-bit
    // words: 10 bits in a 16-bit pixel gives 2, but 12 bits in a 24-bit pixel gives 0.
    return lComponentBits <= 16 && lBits % 16 == 0 ? 2 : 0;
}

} // namespace

struct LxDeInterlacer::Impl
{
};

LxDeInterlacer::LxDeInterlacer() : mImpl(std::make_unique<Impl>()) {}

LxDeInterlacer::~LxDeInterlacer() = default;

LxResult LxDeInterlacer::Apply(const LxBuffer* aEvenField, const LxBuffer* aOddField, LxBuffer* aOutput)
{
    constexpr const char* lOperation = "LxDeInterlacer::Apply";
    LxResult lResult = CheckFieldPair(aEvenField, aOddField, lOperation);
    if (lResult.IsOK())
    {
        // The frame is shaped from the even field, which CheckFieldPair has found equal to the odd
        // one in size and type. Freshness is not asked for, since the two writes below cover every
        // row.
        lResult = PrepareFrame(aEvenField, aOutput, lOperation, nullptr, aOddField);
    }
    if (lResult.IsFailure())
    {
        return lResult;
    }
    LxImage& lFrame = *aOutput->GetImage();
    WriteField(*aOddField->GetImage(), FieldLines::Odd, lFrame);
    WriteField(*aEvenField->GetImage(), FieldLines::Even, lFrame);
    // The even field completes the frame, so the frame carries its attributes.
    CopyBufferAttributes(*aEvenField, *aOutput);
    return lResult;
}

LxResult LxDeInterlacer::ApplyOdd(const LxBuffer* aOddField, LxBuffer* aOutput)
{
    return ApplyOne(aOddField, aOutput, FieldLines::Odd, "LxDeInterlacer::ApplyOdd");
}

LxResult LxDeInterlacer::ApplyEven(const LxBuffer* aEvenField, LxBuffer* aOutput)
{
    return ApplyOne(aEvenField, aOutput, FieldLines::Even, "LxDeInterlacer::ApplyEven");
}

LxResult LxDeInterlacer::ApplyBlending(const LxBuffer* aField, const LxBuffer* aPreviousField, LxBuffer* aOutput)
{
    constexpr const char* lOperation = "LxDeInterlacer::ApplyBlending";
    LxResult lResult = CheckFieldPair(aField, aPreviousField, lOperation);
    // The pixel type is read only after the pair check, as aField may be null until then. A zero
    // can thus also mean a failed check, which is why the next test asks for IsOK again and keeps
    // the first error.
    const uint32_t lComponentBytes = lResult.IsOK() ? BlendComponentBytes(aField->GetImage()->GetPixelType()) : 0;
    if (lResult.IsOK() && lComponentBytes == 0)
    {
        lResult = LxResult(LxResult::NOT_SUPPORTED,
                           LxString("LxDeInterlacer::ApplyBlending: packed pixel types cannot be blended"));
    }
    if (lResult.IsOK())
    {
        // Preparing the frame comes after the format test, so an unsupported pixel type leaves the
        // output untouched.
        lResult = PrepareFrame(aField, aOutput, lOperation, nullptr, aPreviousField);
    }
    if (lResult.IsFailure())
    {
        return lResult;
    }
    // Both rows of each pair carry the average of the two fields' lines.
    const LxImage& lField = *aField->GetImage();
    const LxImage& lPrevious = *aPreviousField->GetImage();
    LxImage& lFrame = *aOutput->GetImage();
    const uint32_t lBytes = LineBytes(lField);
    for (uint32_t lLine = 0; lLine < lField.GetHeight(); ++lLine)
    {
        uint8_t* lTop = FrameRow(lFrame, 2 * lLine);
        if (lComponentBytes == 1)
        {
            BlendLine8(FieldRow(lField, lLine), FieldRow(lPrevious, lLine), lTop, lBytes);
        }
        else
        {
            // BlendLine16 is given a count of components, not bytes: a line of 640
            // single-component 16-bit pixels has 1280 bytes and passes 640.
            BlendLine16(FieldRow(lField, lLine), FieldRow(lPrevious, lLine), lTop, lBytes / 2);
        }
        // The lower row is a copy of the finished upper one, which saves blending the same two
        // lines twice.
        std::memcpy(FrameRow(lFrame, 2 * lLine + 1), lTop, lBytes);
    }
    CopyBufferAttributes(*aField, *aOutput);
    return lResult;
}

LxResult LxDeInterlacer::ApplyDoubling(const LxBuffer* aField, LxBuffer* aOutput)
{
    constexpr const char* lOperation = "LxDeInterlacer::ApplyDoubling";
    LxResult lResult = CheckField(aField, lOperation);
    if (lResult.IsOK())
    {
        lResult = PrepareFrame(aField, aOutput, lOperation);
    }
    if (lResult.IsFailure())
    {
        return lResult;
    }
    LxImage& lFrame = *aOutput->GetImage();
    // Writing the same field under both parities puts line n in rows 2n and 2n + 1, so no row of
    // the frame keeps old content.
    WriteField(*aField->GetImage(), FieldLines::Odd, lFrame);
    WriteField(*aField->GetImage(), FieldLines::Even, lFrame);
    CopyBufferAttributes(*aField, *aOutput);
    return lResult;
}
