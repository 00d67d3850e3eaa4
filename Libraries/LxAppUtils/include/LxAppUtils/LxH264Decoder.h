#pragma once

#include <LxAppUtils/LxAppUtilsExport.h>
#include <LxSdk/ILxH264AccessUnit.h>
#include <LxSdk/LxResult.h>
#include <LxSdk/LxString.h>

class LxImage;

namespace LxAppUtilsLib
{
class IH264Decoder;
}

// Decodes an H.264 stream, handed over one access unit at a time, into images
// (libavcodec through the media backend, which is loaded on first use; see
// IsAvailable).
//
// The decoder starts once an access unit has brought the stream's geometry
// (a sequence parameter set), and starts again whenever the geometry
// changes. Images handed out have the displayed size: the coded picture less
// its crops on all four sides.
//
// There is no Retrieve into a media-framework sample: that form exists only
// where the operating system's own media framework holds the pictures; here
// pictures are always delivered into an LxImage.
//
// Process, Retrieve and Reset must be called from one thread at a time (the
// caller serialises them). GetLastError and ResetLastError may be called from
// any thread. Without the media backend every operation answers NOT_SUPPORTED.
class LXAPPUTILS_EXPORT LxH264Decoder
{
public:
    LxH264Decoder();
    virtual ~LxH264Decoder();
    LxH264Decoder(const LxH264Decoder&) = delete;
    LxH264Decoder& operator=(const LxH264Decoder&) = delete;

    // Feeds one access unit (its NAL data is copied, whatever its size).
    // NOT_INITIALIZED while no geometry is known yet, MEDIA_FRAMEWORK_ERROR
    // when the decoder refuses the data, INVALID_PARAMETER for null and for
    // an access unit whose geometry is not the one its own sequence parameter
    // set declares (refused before anything is created or allocated).
    // An access unit without NAL data ends the stream: the pictures still
    // held become retrievable, and Reset must come before the next stream.
    LxResult Process(const ILxH264AccessUnit* aAccessUnit);
    // Drops every access unit and picture held, for a new stream or after a
    // gap. OK when there is no decoder yet.
    LxResult Reset();
    // Delivers the next decoded picture into aImage, converted in one pass
    // from the decoder's picture: an image of the displayed size in any pixel
    // type that the SDK's converter produces from YCbCr422_8 (BGRa8, RGB8,
    // Mono8, YCbCr422_8, ...) is filled as it is; any other image is
    // reallocated to BGRa8 of the displayed size, unless its memory is
    // attached (INVALID_IMAGE_SIZE, image untouched). The pixels are those
    // of the picture as YCbCr422_8 (each 4:2:0 chroma sample serving its two
    // lines) converted by LxBufferConverter. The image's buffer receives the
    // picture's time stamp and duration.
    // MEDIA_FRAMEWORK_ERROR when no picture is ready (image untouched),
    // NOT_INITIALIZED before the decoder started, OUTPUT_INCOMPLETE when the
    // picture was delivered and another one is ready behind it (call again).
    LxResult Retrieve(LxImage* aImage);
    // With low latency (the default) every picture is ready as soon as its
    // access unit was processed. Without it, decoding runs on several threads
    // for more pictures per second, and pictures come out some access units
    // later. Takes effect when the decoder next starts: set it before the
    // first access unit.
    void SetLowLatencyEnabled(bool aEnabled);
    bool GetLowLatencyEnabled() const;
    // Whether decoding is possible on this system. Any thread.
    bool IsAvailable() const;
    // The decoder reports its failures through its results; its last-error
    // text stays empty. Any thread.
    void GetLastError(LxString& aLastError) const;
    void ResetLastError();

private:
    LxAppUtilsLib::IH264Decoder* mThis;
};
