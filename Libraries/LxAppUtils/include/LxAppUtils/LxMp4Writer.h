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
// size and a pixel type that converts to BGRa8. Each frame lasts in the file
// for the gap between the reception times of its buffer and the next frame's,
// so the file keeps the real timing of the camera; the last frame lasts as
// long as the one before it (a file of a single frame shows it for one period
// of the declared 30 frames per second).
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
    // Converts and writes the frame (a BGRa8 frame is read as it is, without a
    // copy; the image is not needed once the call returns). aFileSizeDelta (may
    // be null) receives by how many bytes the file on disk has grown since the
    // previous report, 0 when it has not. NOT_INITIALIZED when not open,
    // NOT_SUPPORTED for another size or a pixel type without a conversion to
    // BGRa8 (the frame is then ignored), GENERIC_ERROR when the encoder or the
    // file fails (that frame is lost). With a queue (SetQueueDepth), the frame
    // is converted here and encoded on the writer's own thread, so a
    // failure of the encoder or the file is answered by the next WriteFrame
    // or by Close, and the file grows in the background.
    LxResult WriteFrame(LxImage* aImage, unsigned int* aFileSizeDelta);
    // Waits for the queue and completes the file.
    // GENERIC_ERROR when a frame could not be written or the file could not
    // be completed, unless a WriteFrame of this file has already reported a
    // failure (Close is then OK; GetLastError tells why). NOT_INITIALIZED when
    // not open.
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
    // How many converted frames of the next file (an open file keeps its
    // queue) may wait for the encoder, which then runs on a thread of the
    // writer's own while WriteFrame converts the next frames: a deeper queue
    // rides out slow frames of the encoder, and WriteFrame waits when it is
    // full. 0 encodes on the caller's thread, in WriteFrame. Default
    // kDefaultQueueDepth; INVALID_PARAMETER above kMaxQueueDepth. Any thread.
    static constexpr unsigned int kDefaultQueueDepth = 2;
    static constexpr unsigned int kMaxQueueDepth = 16;
    LxResult SetQueueDepth(unsigned int aDepth);
    unsigned int GetQueueDepth() const;
    // Whether recording is possible on this system. Any thread.
    bool IsAvailable() const;
    // Any thread.
    bool IsOpened();
    void GetLastError(LxString& aLastError) const;
    void ResetLastError();

private:
    LxAppUtilsLib::IMp4Writer* mThis;
};
