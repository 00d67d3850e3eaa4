#pragma once

#include <LxSdk/LxResult.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace LxSdkLib
{

// A file that appears under its name only once it is complete: it is written
// under a temporary name in the target's folder and renamed over the target
// by Commit, after its data reached the disk. Destroyed without a successful
// Commit, it removes the temporary file, so that the target (an earlier file
// of the name or none) stays as it was.
//
// Writes are buffered; the first failing call records the operating system's
// error, after which every further write fails at once and Commit reports
// that first error. Used by one thread at a time.
class AtomicFile
{
public:
    AtomicFile() = default;
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file for aTarget. CANNOT_OPEN_FILE with the
    // operating system's code when the folder cannot take it.
    LxResult Create(const std::string& aTarget);

    // False once a write failed (the error is kept for Commit).
    bool Write(const void* aData, size_t aSize);
    // Writes out the buffer. False once a write failed.
    bool Flush();
    // For formats that go back in their file (TIFF): move the write position,
    // read back, tell the size. Each flushes the buffer first; -1 on failure.
    int64_t Seek(int64_t aOffset, int aWhence);
    int64_t Read(void* aData, size_t aSize);
    int64_t GetSize();

    // Flushes, syncs the file to the disk, renames it over the target and
    // syncs the folder. FILE_ERROR with the operating system's code when any
    // step (or an earlier write) failed; the temporary file is then removed.
    LxResult Commit();

    // True once a write, seek or read failed; Commit then reports it.
    bool HasFailed() const { return mError != 0; }
    const std::string& GetTarget() const { return mTarget; }

private:
    bool Fail(int aError);
    void Discard();

    std::string mTarget;
    std::string mTemporary;
    int mFd = -1;
    // The first error of a write, seek or read (errno), 0 while none failed.
    int mError = 0;
    std::vector<uint8_t> mBuffer;
};

} // namespace LxSdkLib
