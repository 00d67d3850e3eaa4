#pragma once

// Where a chunk feature's value lies in the attached chunk data, and how its
// bytes decode into the feature's kind of value. Internal to the SDK.

#include "Parameters/GenParameterImpl.h"

#include <cstdint>

namespace LxSdkLib
{

// The bytes of a chunk feature's value within the attached chunk data, or
// null when no attached chunk holds them. Called with the data lock held.
const uint8_t* FindChunkBytesLocked(const LxGenParameter::Impl& aImpl);

// The value of aPlace.mLength bytes at aBytes, in aPlace's byte order: an
// integer (sign-extended when the place is signed), an IEEE float of 4 or 8
// bytes, or a text that ends at its first zero byte or at the end of its place.
int64_t DecodeInteger(const uint8_t* aBytes, const LxGenChunkPlace& aPlace);
double DecodeFloat(const uint8_t* aBytes, const LxGenChunkPlace& aPlace);
LxString DecodeText(const uint8_t* aBytes, const LxGenChunkPlace& aPlace);

} // namespace LxSdkLib
