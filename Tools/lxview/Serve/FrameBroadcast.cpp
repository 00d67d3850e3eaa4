/*
 * Carries frames from the hand-over to the viewers through one encoder thread and one sender
 * thread per viewer. The hand-over's wake-up sets mFramePending; Encode then takes the newest
 * frame, encodes it for the formats in use and publishes the results in mNewest. Each Serve waits
 * until its viewer has credit and mNewest holds a picture it has not passed on, and Painted gives
 * credit back. mMutex guards the shared state, but encoding and sending run outside it, so one
 * slow connection does not hold up the others. Pictures are made only between Start and Stop.
 */
#include "Serve/FrameBroadcast.h"

#include <chrono>
#include <cstring>

namespace LxView
{

namespace
{

// Pictures a viewer may be told about as painted: more than its credit, so
// that a late answer still finds its frame.
constexpr size_t kMaxInFlight = 8;

// The format's value is both the byte in the header and the index into the two-element arrays, so
// a further format needs longer arrays and wider loops in Encode.
size_t IndexOf(FrameBroadcast::Format aFormat)
{
    return static_cast<size_t>(aFormat);
}

// Shifting instead of copying memory gives little-endian bytes on any host: the 16-bit value
// 0x0102 is stored as 02 01.
template <typename T> void Put(char* aAt, T aValue)
{
    for (size_t lByte = 0; lByte < sizeof(T); ++lByte)
    {
        aAt[lByte] = static_cast<char>((static_cast<uint64_t>(aValue) >> (8 * lByte)) & 0xFF);
    }
}

} // namespace

FrameBroadcast::FrameBroadcast(LatencyMeter* aMeter) : mMeter(aMeter)
{
    // Frames the encoders read as they are travel so: a Mono8 frame is a
    // quarter of its BGRa8 form, and nothing is converted twice.
    mHandOver.SetKeptPixelTypes(&ImageEncoder::IsEncodable);
    // The flag is set under the mutex so that the encoder cannot miss it between testing its
    // condition and going to sleep. Notifying after the unlock spares the woken thread an
    // immediate wait for the mutex.
    mHandOver.SetWakeUp([this] {
        {
            std::lock_guard<std::mutex> lLock(mMutex);
            mFramePending = true;
        }
        mFrameReady.notify_one();
    });
}

FrameBroadcast::~FrameBroadcast()
{
    // The threads work on this object's members, so they have to be joined before the members go;
    // destroying a std::thread that is still joinable would also terminate the program.
    Stop();
}

void FrameBroadcast::WriteHeader(Format aFormat, uint64_t aShownNumber, uint32_t aWidth, uint32_t aHeight,
                                 uint64_t aBlockID, char* aMessage)
{
    std::memcpy(aMessage, "LXF1", 4);
    // The fields fill the header without gaps: 4 + 2 + 1 + 1 + 8 + 4 + 4 + 8 = 32 bytes, which is
    // kHeaderSize. A change to one field moves the offsets after it.
    Put<uint16_t>(aMessage + 4, static_cast<uint16_t>(kHeaderSize));
    Put<uint8_t>(aMessage + 6, static_cast<uint8_t>(aFormat));
    Put<uint8_t>(aMessage + 7, 0);
    Put<uint64_t>(aMessage + 8, aShownNumber);
    Put<uint32_t>(aMessage + 16, aWidth);
    Put<uint32_t>(aMessage + 20, aHeight);
    Put<uint64_t>(aMessage + 24, aBlockID);
}

void FrameBroadcast::Start()
{
    std::lock_guard<std::mutex> lLock(mMutex);
    // A second Start while the encoder runs does nothing. After Stop the thread is joined and no
    // longer joinable, so Start can make a new one.
    if (!mEncoderThread.joinable())
    {
        mStopping = false;
        mEncoderThread = std::thread([this] { Encode(); });
    }
}

void FrameBroadcast::Stop()
{
    std::map<uint64_t, std::unique_ptr<Viewer>> lViewers;
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        mStopping = true;
        // The viewers move to a local map so that they can be joined without the mutex, which the
        // senders need to leave their wait. The Viewer objects live on there until the joins are
        // done, since Serve holds references to them.
        lViewers.swap(mViewers);
        mCounters.mViewers = 0;
    }
    mFrameReady.notify_all();
    mPictureReady.notify_all();
    if (mEncoderThread.joinable())
    {
        mEncoderThread.join();
    }
    for (auto& [lId, lViewer] : lViewers)
    {
        if (lViewer->mThread.joinable())
        {
            lViewer->mThread.join();
        }
    }
}

uint64_t FrameBroadcast::Subscribe(Send aSend, Format aFormat)
{
    uint64_t lId = 0;
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        lId = mNextViewer++;
        auto lViewer = std::make_unique<Viewer>();
        lViewer->mSend = std::move(aSend);
        lViewer->mFormat = aFormat;
        // Moving the unique_ptr into the map moves only the pointer, so this reference stays
        // valid.
        Viewer& lState = *lViewer;
        mViewers.emplace(lId, std::move(lViewer));
        mCounters.mViewers = static_cast<uint32_t>(mViewers.size());
        // The new thread's first act is to lock mMutex, so it gets no further than that until the
        // viewer is in the map and mThread is assigned.
        lState.mThread = std::thread([this, lId, &lState] { Serve(lId, lState); });
        // The newcomer wants the picture shown now, in its format.
        mFramePending = true;
    }
    mFrameReady.notify_one();
    return lId;
}

void FrameBroadcast::Unsubscribe(uint64_t aViewer)
{
    std::unique_ptr<Viewer> lViewer;
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        const auto lFound = mViewers.find(aViewer);
        if (lFound == mViewers.end())
        {
            return;
        }
        // Taking the viewer out of the map under the mutex makes a second call for the same
        // identifier return early. The local pointer keeps the object alive until its sender is
        // joined, outside the mutex because the sender needs it to finish.
        lViewer = std::move(lFound->second);
        mViewers.erase(lFound);
        mCounters.mViewers = static_cast<uint32_t>(mViewers.size());
        lViewer->mClosing = true;
    }
    mPictureReady.notify_all();
    if (lViewer->mThread.joinable())
    {
        lViewer->mThread.join();
    }
}

void FrameBroadcast::Painted(uint64_t aViewer, uint64_t aShownNumber)
{
    LatencyMeter::Key lKey;
    bool lKnown = false;
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        const auto lFound = mViewers.find(aViewer);
        if (lFound == mViewers.end())
        {
            return;
        }
        Viewer& lViewer = *lFound->second;
        const auto lPicture = lViewer.mInFlight.find(aShownNumber);
        if (lPicture == lViewer.mInFlight.end())
        {
            // Not a picture this viewer was sent (or told about twice): no credit for it.
            return;
        }
        lKey = lPicture->second;
        lKnown = true;
        lViewer.mInFlight.erase(lPicture);
        // With kCredit at 2, two unanswered pictures bring the credit to 0 and the sender waits;
        // one report makes it 1 and lets one more go.
        if (lViewer.mCredit < kCredit)
        {
            ++lViewer.mCredit;
        }
    }
    // Measured before the next picture may go, so that it is counted by then.
    if (lKnown && mMeter != nullptr)
    {
        mMeter->Record(lKey, LatencyMeter::Stage::Present);
    }
    // All senders share this condition variable. Waking just one could pick a sender with nothing
    // to do and leave this viewer's asleep.
    mPictureReady.notify_all();
}

void FrameBroadcast::SetFormat(uint64_t aViewer, Format aFormat)
{
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        const auto lFound = mViewers.find(aViewer);
        if (lFound == mViewers.end() || lFound->second->mFormat == aFormat)
        {
            return;
        }
        lFound->second->mFormat = aFormat;
        // Sequences are counted per format, so the old number means nothing in the new one. With
        // 0, any picture of the new format counts as unsent, and the change adds nothing to
        // mSkipped.
        lFound->second->mLastSequence = 0;
        mFramePending = true;
    }
    // Both sides are woken: the encoder may have to make the first picture in this format, or one
    // may already be there for the sender to pass on.
    mFrameReady.notify_one();
    mPictureReady.notify_all();
}

std::shared_ptr<const FrameBroadcast::Picture> FrameBroadcast::GetNewest(Format aFormat) const
{
    std::lock_guard<std::mutex> lLock(mMutex);
    return NewestLocked(aFormat);
}

// The caller holds mMutex. The returned pointer keeps the picture alive after a newer one takes
// its place.
std::shared_ptr<const FrameBroadcast::Picture> FrameBroadcast::NewestLocked(Format aFormat) const
{
    return mNewest[IndexOf(aFormat)];
}

FrameBroadcast::Counters FrameBroadcast::GetCounters() const
{
    std::lock_guard<std::mutex> lLock(mMutex);
    return mCounters;
}

bool FrameBroadcast::IsWanted(Format aFormat) const
{
    for (const auto& [lId, lViewer] : mViewers)
    {
        if (lViewer->mFormat == aFormat)
        {
            return true;
        }
    }
    return false;
}

void FrameBroadcast::Encode()
{
    using Clock = std::chrono::steady_clock;
    // The shown number each format was last encoded from.
    uint64_t lEncoded[2] = {0, 0};
    std::unique_lock<std::mutex> lLock(mMutex);
    while (true)
    {
        mFrameReady.wait(lLock, [this] { return mStopping || mFramePending; });
        if (mStopping)
        {
            return;
        }
        // Cleared before the frame is taken, so a frame that arrives during the encoding sets it
        // again and the next round starts at once.
        mFramePending = false;
        const bool lWanted[2] = {IsWanted(Format::Jpeg), IsWanted(Format::Png)};
        if (!lWanted[0] && !lWanted[1])
        {
            // Nobody watches: the frame waits in the hand-over, replaced by
            // newer ones, until a viewer comes.
            continue;
        }
        lLock.unlock();
        // Only this thread takes frames, so the one taken stays as it is
        // until the next take.
        const FrameHandOver::Frame* lFrame = mHandOver.TakeNewest();
        if (lFrame == nullptr)
        {
            // A new viewer or a format change wakes the encoder without a new frame; the frame
            // already shown then serves. It may be null as well, and the loop below then encodes
            // nothing.
            lFrame = mHandOver.GetShown();
        }
        std::shared_ptr<Picture> lPictures[2];
        uint64_t lFailed = 0;
        uint64_t lMicroseconds = 0;
        for (const Format lFormat : {Format::Jpeg, Format::Png})
        {
            const size_t lIndex = IndexOf(lFormat);
            // If frame 7 is already out as JPEG and a PNG viewer joins, the JPEG round is skipped
            // and only the PNG is made from frame 7.
            if (lFrame == nullptr || !lWanted[lIndex] || lEncoded[lIndex] == lFrame->mShownNumber)
            {
                continue;
            }
            const Clock::time_point lStart = Clock::now();
            const LxImage& lImage = *lFrame->mBuffer.GetImage();
            std::string lBytes;
            std::string lError;
            const bool lOK = lFormat == Format::Jpeg ? mEncoder.EncodeJpeg(lImage, lFrame->mGrey, lBytes, lError)
                                                     : mEncoder.EncodePng(lImage, lBytes, lError);
            if (!lOK)
            {
                // lEncoded is left as it was, so the same frame is tried again if the encoder
                // wakes with no newer one.
                ++lFailed;
                continue;
            }
            auto lPicture = std::make_shared<Picture>();
            lPicture->mMessage.resize(kHeaderSize);
            WriteHeader(lFormat, lFrame->mShownNumber, lImage.GetWidth(), lImage.GetHeight(),
                        lFrame->mBuffer.GetBlockID(), lPicture->mMessage.data());
            lPicture->mMessage += lBytes;
            lPicture->mShownNumber = lFrame->mShownNumber;
            lPicture->mKey = LatencyMeter::KeyOf(lFrame->mBuffer);
            lPicture->mWidth = lImage.GetWidth();
            lPicture->mHeight = lImage.GetHeight();
            lPictures[lIndex] = std::move(lPicture);
            lEncoded[lIndex] = lFrame->mShownNumber;
            lMicroseconds += static_cast<uint64_t>(
                std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - lStart).count());
        }
        lLock.lock();
        mCounters.mEncodeFailed += lFailed;
        mCounters.mEncodeMicroseconds += lMicroseconds;
        bool lNew = false;
        for (size_t lIndex = 0; lIndex < 2; ++lIndex)
        {
            if (lPictures[lIndex])
            {
                // The increment comes first, so sequences start at 1 and 0 is free to mean that a
                // viewer has been sent nothing yet.
                lPictures[lIndex]->mSequence = ++mSequence[lIndex];
                mNewest[lIndex] = std::move(lPictures[lIndex]);
                ++mCounters.mEncoded;
                lNew = true;
            }
        }
        if (lNew)
        {
            mPictureReady.notify_all();
        }
    }
}

void FrameBroadcast::Serve(uint64_t, Viewer& aViewer)
{
    std::unique_lock<std::mutex> lLock(mMutex);
    while (true)
    {
        mPictureReady.wait(lLock, [this, &aViewer] {
            const std::shared_ptr<const Picture>& lNewest = mNewest[IndexOf(aViewer.mFormat)];
            return aViewer.mClosing || mStopping ||
                   (aViewer.mCredit > 0 && lNewest && lNewest->mSequence != aViewer.mLastSequence);
        });
        if (aViewer.mClosing || mStopping)
        {
            return;
        }
        std::shared_ptr<const Picture> lPicture = mNewest[IndexOf(aViewer.mFormat)];
        // If the viewer last got sequence 5 and the newest is 9, it missed 6, 7 and 8: 9 - 5 - 1 =
        // 3.
        if (aViewer.mLastSequence != 0 && lPicture->mSequence > aViewer.mLastSequence + 1)
        {
            mCounters.mSkipped += lPicture->mSequence - aViewer.mLastSequence - 1;
        }
        aViewer.mLastSequence = lPicture->mSequence;
        // Credit and the in-flight entry are settled before the send, because the viewer may
        // report the picture as painted before mSend returns, and Painted has to find it.
        --aViewer.mCredit;
        if (aViewer.mInFlight.size() >= kMaxInFlight)
        {
            aViewer.mInFlight.erase(aViewer.mInFlight.begin());
        }
        aViewer.mInFlight[lPicture->mShownNumber] = lPicture->mKey;
        lLock.unlock();
        const bool lSent = aViewer.mSend(lPicture->mMessage);
        // Dropped before the mutex is taken again, so that if this was the last reference the
        // picture's memory is freed without holding up the other threads.
        lPicture.reset();
        lLock.lock();
        if (!lSent)
        {
            // The sender ends here, while the Viewer stays in mViewers until Unsubscribe or Stop
            // joins its thread.
            aViewer.mFailed = true;
            ++mCounters.mSendFailed;
            return;
        }
        ++mCounters.mSent;
    }
}

} // namespace LxView
