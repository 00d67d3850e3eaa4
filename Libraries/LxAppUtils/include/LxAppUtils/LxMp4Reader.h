#pragma once

#include <LxAppUtils/LxAppUtilsExport.h>
#include <LxSdk/LxResult.h>
#include <LxSdk/LxString.h>

class LxBuffer;

namespace LxAppUtilsLib
{
class Mp4ReaderFFmpeg;
}

// Reads the H.264 stream of an MP4 file (what LxMp4Writer records, or any MP4
// file whose video is H.264) one access unit at a time, for LxH264Decoder
// (libavformat through the media backend, which is loaded on first use; see
// IsAvailable). Each access unit comes in Annex B form with the sequence and
// picture parameter sets before each key frame, so that decoding starts at
// the first access unit.
//
// An object is used by one thread at a time. Without the media backend
// Open answers NOT_SUPPORTED.
class LXAPPUTILS_EXPORT LxMp4Reader
{
public:
    LxMp4Reader();
    virtual ~LxMp4Reader();
    LxMp4Reader(const LxMp4Reader&) = delete;
    LxMp4Reader& operator=(const LxMp4Reader&) = delete;

    // Opens the file, closing one that is open. INVALID_PARAMETER for an
    // empty name, NOT_SUPPORTED without the media backend or for a file
    // without H.264 video, CANNOT_OPEN_FILE for a file that cannot be opened
    // or read as MP4; each failure's description names the file.
    LxResult Open(const LxString& aFileName);
    // Fills aBuffer with the next access unit: payload type H.264, the
    // access unit as its payload (the buffer's memory grows as needed), the
    // presentation time as its timestamp and its duration (0 where the file
    // does not say, as in fragmented files), both in 100-ns units. NO_MORE_ITEM after the last one, NOT_INITIALIZED when no file is
    // open, INVALID_PARAMETER for null, INVALID_DATA when the file is
    // damaged, OUT_OF_MEMORY; the buffer is unchanged on failure.
    LxResult Read(LxBuffer* aBuffer);
    void Close();
    bool IsOpened() const;
    // Whether reading is possible on this system.
    bool IsAvailable() const;

private:
    LxAppUtilsLib::Mp4ReaderFFmpeg* mThis;
};
