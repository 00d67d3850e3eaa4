#pragma once

#include <LxAppUtils/LxAppUtilsEnums.h>
#include <LxAppUtils/LxAppUtilsExport.h>
#include <LxSdk/LxResult.h>
#include <LxSdk/LxString.h>

class LxImage;

namespace LxAppUtilsLib
{
class IMp4Writer;
}

// Records frames into an MP4 file holding one H.264 stream (libx264 through
// the media backend, which is loaded on first use; see IsAvailable).
//
// Open fixes the width and height from its image; every frame must have that
// size and a pixel type that converts to BGRa8. Each frame is written when the
// next one arrives, with the gap between the reception times of their buffers
// as its duration, so the file keeps the real timing of the camera; Close
// writes the last frame with the duration of the one before it (a file of a
// single frame shows it for one period of the declared 30 frames per second).
// The file's times start at the first non-zero reception time after Open (a
// reception time of 0 means "not known"); a frame whose time does not come
// after the previous frame's is stored 100 ns after it, since the times in
// the file must increase.
//
// Open, WriteFrame, Close, GetLastError and ResetLastError may be called from
// any thread; they are serialised. The destructor closes an open file and must
// not run while another thread uses the writer.
class LXAPPUTILS_EXPORT LxMp4Writer
{
public:
    LxMp4Writer();
    virtual ~LxMp4Writer();
    LxMp4Writer(const LxMp4Writer&) = delete;
    LxMp4Writer& operator=(const LxMp4Writer&) = delete;

    // Creates the file and sets up the encoder for aImage's width and height
    // at the current average bit rate. A writer that is already open first
    // completes its earlier file. INVALID_PARAMETER for an empty name or a
    // null image, NOT_SUPPORTED without the media backend, CANNOT_OPEN_FILE
    // when the file or the encoder cannot be set up (the file is then removed
    // and GetLastError tells the likely cause).
    LxResult Open(const LxString& aFileName, LxImage* aImage);
    // Converts the frame and writes the frame before it. aFileSizeDelta (may
    // be null) receives by how many bytes the file on disk has grown since the
    // previous report, 0 when it has not. NOT_INITIALIZED when not open,
    // NOT_SUPPORTED for another size or a pixel type without a conversion to
    // BGRa8 (the frame is then ignored), GENERIC_ERROR when the encoder or the
    // file fails (that frame is lost).
    LxResult WriteFrame(LxImage* aImage, unsigned int* aFileSizeDelta);
    // Writes the waiting frame and completes the file. OK even when
    // completing the file failed (GetLastError then tells why);
    // NOT_INITIALIZED when not open.
    LxResult Close();
    // Bits per second for the next Open (an open file keeps its rate); 0
    // selects constant quality instead of a bit rate. Default 2 000 000.
    // Any thread.
    LxResult SetAvgBitrate(unsigned int aValue);
    unsigned int GetAvgBitrate() const;
    // The layout of the next file (an open file keeps its layout): standard
    // (the default) or fragmented, which survives a recording that does not
    // end with Close. INVALID_PARAMETER for a value outside LxMp4Layout.
    // Any thread.
    LxResult SetMp4Layout(LxMp4Layout aLayout);
    LxMp4Layout GetMp4Layout() const;
    // Whether recording is possible on this system. Any thread.
    bool IsAvailable() const;
    // Any thread.
    bool IsOpened();
    void GetLastError(LxString& aLastError) const;
    void ResetLastError();

private:
    LxAppUtilsLib::IMp4Writer* mThis;
};
