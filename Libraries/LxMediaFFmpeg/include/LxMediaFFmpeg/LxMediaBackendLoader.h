#pragma once

// Finds and loads the media backend from the folder of the library that asks
// for it: the backend is installed (and, in the build tree, built) beside the
// project's libraries. The location never comes from the environment or a
// configuration file, so nobody can make a process load other code in its
// place. Used by the libraries that need the backend; each passes the address
// of one of its own functions as the anchor that tells where it was loaded from.

#include <LxMediaFFmpeg/LxMediaBackendAbi.h>

#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace LxMediaBackend
{

// The backend's operation table, or null with the reason in aError. The
// backend stays loaded for the rest of the process: its encoders and decoders
// run threads that must not outlive their code.
inline const LxMediaBackendApi* Load(const void* aAnchor, std::string& aError)
{
    std::string lFolder;
#if defined(_WIN32)
    HMODULE lSelf = nullptr;
    char lPath[MAX_PATH] = {};
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(aAnchor), &lSelf) ||
        GetModuleFileNameA(lSelf, lPath, MAX_PATH) == 0)
    {
        aError = "cannot tell where the library was loaded from";
        return nullptr;
    }
    lFolder = lPath;
    lFolder.erase(lFolder.find_last_of("\\/") + 1);
    const std::string lFile = lFolder + LX_MEDIA_BACKEND_FILE_NAME;
    HMODULE lBackend = LoadLibraryExA(lFile.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (lBackend == nullptr)
    {
        aError = lFile + ": cannot be loaded";
        return nullptr;
    }
    auto lEntry = reinterpret_cast<LxMediaBackendGetApiFunction>(GetProcAddress(lBackend, LX_MEDIA_BACKEND_ENTRY_NAME));
#else
    Dl_info lInfo = {};
    // dladdr takes a data pointer; the anchor is the address of a function.
    if (dladdr(const_cast<void*>(aAnchor), &lInfo) == 0 || lInfo.dli_fname == nullptr)
    {
        aError = "cannot tell where the library was loaded from";
        return nullptr;
    }
    lFolder = lInfo.dli_fname;
    const size_t lSlash = lFolder.find_last_of('/');
    lFolder = lSlash == std::string::npos ? std::string("./") : lFolder.substr(0, lSlash + 1);
    const std::string lFile = lFolder + LX_MEDIA_BACKEND_FILE_NAME;
    void* lBackend = dlopen(lFile.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lBackend == nullptr)
    {
        const char* lReason = dlerror();
        aError = lReason != nullptr ? lReason : lFile + ": cannot be loaded";
        return nullptr;
    }
    auto lEntry = reinterpret_cast<LxMediaBackendGetApiFunction>(dlsym(lBackend, LX_MEDIA_BACKEND_ENTRY_NAME));
#endif
    if (lEntry == nullptr)
    {
        aError = lFile + ": no entry " LX_MEDIA_BACKEND_ENTRY_NAME;
        return nullptr;
    }
    const LxMediaBackendApi* lApi = lEntry(LX_MEDIA_BACKEND_ABI_VERSION);
    if (lApi == nullptr || lApi->mStructSize < sizeof(LxMediaBackendApi))
    {
        aError = lFile + ": interface version not supported";
        return nullptr;
    }
    return lApi;
}

} // namespace LxMediaBackend
