#include "ImageFiles/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace LxSdkLib
{

namespace
{

// Enough to keep the system calls per file few for the encoders' small
// pieces (a PNG chunk header is 8 bytes).
constexpr size_t kBufferSize = 256 * 1024;
// Temporary names are unique within the process by a counter and between
// processes by the process ID; O_EXCL settles any remaining clash (a file
// left by a crashed process of the same ID), after which the next name is tried.
constexpr int kNameAttempts = 100;
std::atomic<uint32_t> sNameCounter{0};

std::string FolderOf(const std::string& aPath)
{
    const size_t lSlash = aPath.find_last_of('/');
    if (lSlash == std::string::npos)
    {
        return ".";
    }
    return lSlash == 0 ? "/" : aPath.substr(0, lSlash);
}

LxResult OsFailure(uint32_t aCode, int aError, const std::string& aWhat, const std::string& aPath)
{
    return LxResult(aCode, uint32_t(aError), LxString(aWhat + " \"" + aPath + "\": " + std::strerror(aError)));
}

} // namespace

AtomicFile::~AtomicFile()
{
    Discard();
}

LxResult AtomicFile::Create(const std::string& aTarget)
{
    Discard();
    mTarget = aTarget;
    mError = 0;
    const size_t lSlash = aTarget.find_last_of('/');
    const std::string lPrefix = lSlash == std::string::npos ? std::string() : aTarget.substr(0, lSlash + 1);
    const std::string lName = lSlash == std::string::npos ? aTarget : aTarget.substr(lSlash + 1);
    if (lName.empty())
    {
        return LxResult(LxResult::CANNOT_OPEN_FILE, LxString("Cannot create \"" + aTarget + "\": no file name"));
    }
    int lError = 0;
    for (int lAttempt = 0; lAttempt < kNameAttempts; ++lAttempt)
    {
        char lSuffix[48];
        std::snprintf(lSuffix, sizeof(lSuffix), ".tmp-%ld-%u", long(getpid()), unsigned(sNameCounter++));
        mTemporary = lPrefix + "." + lName + lSuffix;
        mFd = ::open(mTemporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (mFd >= 0)
        {
            mBuffer.reserve(kBufferSize);
            mBuffer.clear();
            return LxResult();
        }
        lError = errno;
        if (lError != EEXIST)
        {
            break;
        }
    }
    mTemporary.clear();
    return OsFailure(LxResult::CANNOT_OPEN_FILE, lError, "Cannot create a file in the folder of", aTarget);
}

bool AtomicFile::Fail(int aError)
{
    if (mError == 0)
    {
        mError = aError != 0 ? aError : EIO;
    }
    return false;
}

bool AtomicFile::Write(const void* aData, size_t aSize)
{
    if (mFd < 0 || mError != 0)
    {
        return Fail(EBADF);
    }
    if (mBuffer.size() + aSize > kBufferSize && !Flush())
    {
        return false;
    }
    if (aSize >= kBufferSize)
    {
        // Large pieces (TIFF strips) go straight to the file.
        const uint8_t* lData = static_cast<const uint8_t*>(aData);
        while (aSize > 0)
        {
            const ssize_t lWritten = ::write(mFd, lData, aSize);
            if (lWritten < 0)
            {
                if (errno == EINTR)
                {
                    continue;
                }
                return Fail(errno);
            }
            lData += lWritten;
            aSize -= size_t(lWritten);
        }
        return true;
    }
    const uint8_t* lData = static_cast<const uint8_t*>(aData);
    mBuffer.insert(mBuffer.end(), lData, lData + aSize);
    return true;
}

bool AtomicFile::Flush()
{
    if (mFd < 0 || mError != 0)
    {
        return Fail(EBADF);
    }
    size_t lDone = 0;
    while (lDone < mBuffer.size())
    {
        const ssize_t lWritten = ::write(mFd, mBuffer.data() + lDone, mBuffer.size() - lDone);
        if (lWritten < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            return Fail(errno);
        }
        lDone += size_t(lWritten);
    }
    mBuffer.clear();
    return true;
}

int64_t AtomicFile::Seek(int64_t aOffset, int aWhence)
{
    if (!Flush())
    {
        return -1;
    }
    const off_t lPosition = ::lseek(mFd, off_t(aOffset), aWhence);
    if (lPosition < 0)
    {
        Fail(errno);
        return -1;
    }
    return int64_t(lPosition);
}

int64_t AtomicFile::Read(void* aData, size_t aSize)
{
    if (!Flush())
    {
        return -1;
    }
    const ssize_t lRead = ::read(mFd, aData, aSize);
    if (lRead < 0)
    {
        Fail(errno);
        return -1;
    }
    return int64_t(lRead);
}

int64_t AtomicFile::GetSize()
{
    if (!Flush())
    {
        return -1;
    }
    struct stat lStat;
    if (::fstat(mFd, &lStat) != 0)
    {
        Fail(errno);
        return -1;
    }
    return int64_t(lStat.st_size);
}

LxResult AtomicFile::Commit()
{
    if (mFd < 0)
    {
        return LxResult(LxResult::FILE_ERROR, LxString("Cannot write \"" + mTarget + "\": no file open"));
    }
    if (mError == 0)
    {
        Flush();
    }
    if (mError == 0 && ::fsync(mFd) != 0)
    {
        Fail(errno);
    }
    // close reports errors of a network file system that fsync may not.
    if (::close(mFd) != 0 && mError == 0)
    {
        Fail(errno);
    }
    mFd = -1;
    if (mError == 0 && ::rename(mTemporary.c_str(), mTarget.c_str()) != 0)
    {
        Fail(errno);
    }
    if (mError != 0)
    {
        const int lError = mError;
        Discard();
        return OsFailure(LxResult::FILE_ERROR, lError, "Cannot write", mTarget);
    }
    mTemporary.clear();
    // The rename is made durable by syncing the folder. The file is complete
    // under its name by now whatever this gives, so a folder that cannot be
    // synced (some file systems refuse) is no failure of the write.
    const int lFolder = ::open(FolderOf(mTarget).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lFolder >= 0)
    {
        ::fsync(lFolder);
        ::close(lFolder);
    }
    return LxResult();
}

void AtomicFile::Discard()
{
    if (mFd >= 0)
    {
        ::close(mFd);
        mFd = -1;
    }
    if (!mTemporary.empty())
    {
        ::unlink(mTemporary.c_str());
        mTemporary.clear();
    }
    mBuffer.clear();
}

} // namespace LxSdkLib
