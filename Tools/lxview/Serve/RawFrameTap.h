#pragma once

#include <LxSdk/LxBuffer.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace LxView
{

// Hands a copy of the next shown frame, as delivered (16-bit pixels stay
// 16 bits), to whoever asks for one: the snapshots of the web page. The
// display thread copies only while someone waits, so the frames cost
// nothing otherwise, and the copy never holds a pipeline buffer.
class RawFrameTap
{
public:
    // Display thread: whether a copy is wanted now.
    bool IsWanted() const { return mWanted.load() > 0; }
    // Display thread: copies aFrame for the waiting askers.
    void Offer(LxBuffer& aFrame, uint64_t aShownNumber);
    // Any thread: waits up to aMaxWait for the next shown frame and copies it
    // into aCopy. False when none came in time (acquisition stopped, say).
    bool Take(std::chrono::milliseconds aMaxWait, LxBuffer& aCopy, uint64_t& aShownNumber);

private:
    std::atomic<int> mWanted{0};
    // Guards everything below.
    std::mutex mMutex;
    std::condition_variable mOffered;
    LxBuffer mFrame{LxPayloadTypeImage};
    uint64_t mShownNumber = 0;
    // Counts the copies made, so that each asker sees one made after it asked.
    uint64_t mGeneration = 0;
};

} // namespace LxView
