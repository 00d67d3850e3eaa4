#pragma once

#include "LatencyMeter.h"
#include "Serve/ImageEncoder.h"
#include "Window/FrameHandOver.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace LxView
{

class LatencyMeter;

// Brings the shown frames to every browser that watches. The producers (the
// display thread, the frame worker) hand their frames over as they do to the
// window; one encoder thread encodes each frame it takes once per format in
// use (JPEG, and PNG while a viewer asks for it), and each viewer's own
// sender thread passes the newest picture on.
//
// A viewer has at most kCredit pictures on its way at once: it earns one back
// each time it says it painted one (Painted). A viewer that falls behind
// thus skips pictures, a viewer that stops reading gets nothing more, and
// nobody queues: the broadcast holds the newest picture per format, each
// sender at most the one it sends. No pipeline buffer is ever held, since
// the hand-over keeps a copy.
class FrameBroadcast
{
public:
    // The message a viewer gets for a picture: a header of kHeaderSize bytes
    // (little-endian: "LXF1", the header size as u16, the format as u8 (0
    // JPEG, 1 PNG), a zero byte, then u64 shown frame number, u32 width,
    // u32 height, u64 block ID) and the encoded picture.
    static constexpr size_t kHeaderSize = 32;
    static constexpr unsigned int kCredit = 2;

    enum class Format : uint8_t
    {
        Jpeg = 0,
        Png = 1,
    };

    struct Picture
    {
        std::string mMessage; // header and encoded bytes
        uint64_t mSequence = 0; // counts the pictures of its format from 1
        uint64_t mShownNumber = 0;
        LatencyMeter::Key mKey;
        uint32_t mWidth = 0;
        uint32_t mHeight = 0;
    };

    struct Counters
    {
        uint64_t mEncoded = 0;       // pictures encoded, all formats
        uint64_t mEncodeFailed = 0;  // frames that could not be encoded
        uint64_t mSent = 0;          // pictures passed to viewers
        uint64_t mSkipped = 0;       // pictures a viewer did not get, being busy or without credit
        uint64_t mSendFailed = 0;    // sends that failed (the viewer is then dropped)
        uint32_t mViewers = 0;
        uint64_t mEncodeMicroseconds = 0; // time spent encoding, all formats
    };

    // Sends one picture's message to a viewer; false when the connection
    // failed. Called on the viewer's sender thread.
    using Send = std::function<bool(const std::string& aMessage)>;

    // aMeter (null: none) learns when a viewer painted a frame.
    explicit FrameBroadcast(LatencyMeter* aMeter);
    ~FrameBroadcast();
    FrameBroadcast(const FrameBroadcast&) = delete;
    FrameBroadcast& operator=(const FrameBroadcast&) = delete;

    // Where the producers hand their frames over; valid from construction.
    FrameHandOver& GetHandOver() { return mHandOver; }

    // Main thread: starts and ends the encoder. Stop also ends every
    // viewer's sender, after which the Send functions are not called again.
    void Start();
    void Stop();

    // Any thread: a new viewer, and its identifier for the calls below.
    uint64_t Subscribe(Send aSend, Format aFormat);
    // Any thread but the viewer's sender: ends the viewer's sender and waits
    // for it; afterwards its Send is not called again.
    void Unsubscribe(uint64_t aViewer);
    // Any thread: the viewer painted shown frame aShownNumber.
    void Painted(uint64_t aViewer, uint64_t aShownNumber);
    void SetFormat(uint64_t aViewer, Format aFormat);

    // Any thread: the newest picture of a format (null before the first).
    std::shared_ptr<const Picture> GetNewest(Format aFormat) const;
    Counters GetCounters() const;

    // Writes the message's header; aMessage must hold at least kHeaderSize bytes.
    static void WriteHeader(Format aFormat, uint64_t aShownNumber, uint32_t aWidth, uint32_t aHeight,
                            uint64_t aBlockID, char* aMessage);

private:
    struct Viewer
    {
        Send mSend;
        Format mFormat = Format::Jpeg;
        unsigned int mCredit = kCredit;
        uint64_t mLastSequence = 0;
        bool mClosing = false;
        bool mFailed = false;
        // The pictures on their way: shown number to latency key.
        std::map<uint64_t, LatencyMeter::Key> mInFlight;
        std::thread mThread;
    };

    void Encode();
    void Serve(uint64_t aViewer, Viewer& aState);
    bool IsWanted(Format aFormat) const;
    std::shared_ptr<const Picture> NewestLocked(Format aFormat) const;

    LatencyMeter* const mMeter;
    FrameHandOver mHandOver;
    ImageEncoder mEncoder; // the encoder thread's

    // Guards everything below.
    mutable std::mutex mMutex;
    std::condition_variable mFrameReady; // the encoder's wake-up
    std::condition_variable mPictureReady; // the senders' wake-up
    bool mFramePending = false;
    bool mStopping = false;
    std::shared_ptr<const Picture> mNewest[2];
    uint64_t mSequence[2] = {0, 0};
    std::map<uint64_t, std::unique_ptr<Viewer>> mViewers;
    uint64_t mNextViewer = 1;
    Counters mCounters;
    std::thread mEncoderThread;
};

} // namespace LxView
