#pragma once

#include <cstdint>
#include <string>

namespace LxView
{

// The frames an MP4 file holds that a player can read, counted from its
// boxes: the samples of a complete 'moov' (a file completed at its end) and
// of every fragment whose 'moof' and 'mdat' are both whole (a fragmented
// file, also one cut short). 0 for a file that cannot be read. The summary
// of a recording says what is in the file, not what was sent to it: a full
// disk leaves fewer frames than were written.
uint64_t CountMp4Frames(const std::string& aPath);

} // namespace LxView
