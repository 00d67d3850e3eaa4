#include "OutputPath.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace LxView
{

namespace
{

// A bare name has no parent path, so "img.png" gives "." while "out/img.png" gives "out".
std::filesystem::path FolderOf(const std::string& aPath)
{
    const std::filesystem::path lFolder = std::filesystem::path(aPath).parent_path();
    return lFolder.empty() ? std::filesystem::path(".") : lFolder;
}

bool IsDiskFull(const std::filesystem::path& aFolder)
{
    // f_bavail counts the blocks open to unprivileged users. A failing statvfs counts as not full,
    // so it never blocks a run by itself.
    struct statvfs lStat = {};
    return ::statvfs(aFolder.c_str(), &lStat) == 0 && lStat.f_bavail == 0;
}

} // namespace

bool CheckOutputFolder(const std::string& aPath, const std::string& aWhat, std::string& aError)
{
    const std::filesystem::path lFolder = FolderOf(aPath);
    std::error_code lError;
    if (std::filesystem::is_directory(aPath, lError))
    {
        aError = aWhat + ": '" + aPath + "' is a folder";
        return false;
    }
    if (!std::filesystem::is_directory(lFolder, lError))
    {
        std::filesystem::create_directories(lFolder, lError);
        if (lError)
        {
            aError = aWhat + ": cannot make the folder '" + lFolder.string() + "' (" + lError.message() + ")";
            return false;
        }
    }
    // A file of a name of its own shows whether the folder takes new files
    // (permissions, a read-only file system); it is removed at once.
    const std::string lProbe = (lFolder / (".lxview-probe-" + std::to_string(::getpid()))).string();
    const int lFile = ::open(lProbe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (lFile < 0)
    {
        // A folder that exists but has no room for a file of a new name
        // answers "no such file" (/proc, /sys): it is the folder that refuses.
        const int lCode = errno;
        aError = aWhat + ": cannot write to the folder '" + lFolder.string() + "' (" +
                 (lCode == ENOENT ? std::string("it takes no new files") : std::string(std::strerror(lCode))) + ")";
        return false;
    }
    ::close(lFile);
    ::unlink(lProbe.c_str());
    if (std::filesystem::exists(aPath, lError) && ::access(aPath.c_str(), W_OK) != 0)
    {
        aError = aWhat + ": '" + aPath + "' cannot be replaced (" + std::strerror(errno) + ")";
        return false;
    }
    if (IsDiskFull(lFolder))
    {
        aError = aWhat + ": the disk of '" + lFolder.string() + "' is full";
        return false;
    }
    return true;
}

std::string OutputFailureCause(const std::string& aPath, const std::string& aSystemText)
{
    const std::filesystem::path lFolder = FolderOf(aPath);
    // A fragmented recording gives back what its last fragment took, so the
    // disk need not be full any more when the run looks.
    if (IsDiskFull(lFolder) || aSystemText.find(std::strerror(ENOSPC)) != std::string::npos)
    {
        return "the disk is full";
    }
    // The text is compared with strerror's own wording, so a cause is found only if the writer
    // passed that wording on.
    if (aSystemText.find(std::strerror(EFBIG)) != std::string::npos)
    {
        return "the file is larger than the file system or the process's limit allows";
    }
    if (::access(lFolder.c_str(), W_OK) != 0)
    {
        return "the folder '" + lFolder.string() + "' is not writable";
    }
    return std::string();
}

} // namespace LxView
