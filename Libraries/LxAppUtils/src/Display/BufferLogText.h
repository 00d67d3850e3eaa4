#pragma once

// The texts of the display thread's buffer log: a gap in the block IDs, and a
// buffer's payload type, block ID, timestamp and result with its multi-part
// sections and chunks.

#include <cstdint>
#include <string>

class LxBuffer;

namespace LxAppUtilsLib
{

// "Block IDs between 0x<previous> and 0x<current> are missing".
std::string MissingBlocksText(uint64_t aPrevious, uint64_t aCurrent);

// The log entry of aBuffer; with aWithChunks, a dump of each chunk follows.
std::string BufferLogText(LxBuffer* aBuffer, bool aWithChunks);

} // namespace LxAppUtilsLib
