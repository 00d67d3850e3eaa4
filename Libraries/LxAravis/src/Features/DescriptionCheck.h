#pragma once

#include <LxSdk/LxResult.h>

#include <cstddef>

namespace LxAravisLib
{

// Checks a camera's GenICam description before any of its nodes is read:
// Aravis follows the description's references without limits, so that a
// cycle of them recurses until the stack ends or loops for ever, and it
// allocates what a register's Length says.
//
// Refused, with INVALID_DATA "the camera's description is invalid: <what,
// where>": a document that is not well-formed XML or larger than
// kMaxDescriptionBytes; elements nested deeper than kMaxNesting; more than
// kMaxNodes nodes; a reference cycle among the nodes (pValue, pVariable,
// pAddress, pLength, pIsAvailable, ... anywhere inside a node, and a
// category's pFeature; pSelected and pInvalidator only say what to read
// again and may go round); a chain of
// references longer than kMaxReferenceDepth; a Length that is not a number,
// not above 0 or above kMaxRegisterLength; an Address that is not a number
// or negative, or whose register would end past the 64-bit address space.
LxResult CheckDescription(const char* aXml, size_t aSize);

constexpr size_t kMaxDescriptionBytes = size_t(64) << 20;
constexpr int kMaxNesting = 32;
constexpr size_t kMaxNodes = 200000;
constexpr size_t kMaxReferenceDepth = 256;
constexpr long long kMaxRegisterLength = 16ll << 20;

} // namespace LxAravisLib
