#include "Media/MediaFoundation.h"

#include "Frame/LibraryFrame.h"

#include <LxMediaFFmpeg/LxMediaBackendLoader.h>
#include <QxUtils/QxMutex.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace LxAppUtilsLib
{

namespace
{

constexpr const char* kSourceFile = "Libraries/LxAppUtils/MediaFoundation";
constexpr const char* kFunction = "LxAppUtilsLib::IsMediaFoundationAvailable";

// Serialises the start-up test of the backend; nothing else uses it.
QxUtilsLib::Mutex sStartupMutex(nullptr, nullptr);

// The cached answer. Read without the mutex: once settled, the answer never
// changes, and every thread that runs the test writes the same values.
std::atomic<bool> sSettled{false};
std::atomic<bool> sAvailable{false};
std::atomic<const LxMediaBackendApi*> sBackend{nullptr};

void LogWarning(int aLine, const std::string& aMessage)
{
    QxUtilsLib::Logger lLogger(kLogCategory, 0);
    if (lLogger.IsPriorityEnabled(QxUtilsLib::PriorityWarning))
    {
        lLogger.Log(QxUtilsLib::PriorityWarning, kSourceFile, aLine, kFunction, "%s", aMessage.c_str());
    }
}

} // namespace

bool IsMediaFoundationAvailable()
{
    if (sSettled.load())
    {
        return sAvailable.load();
    }

    // The backend is looked for beside this library only.
    std::string lReason;
    const LxMediaBackendApi* lBackend =
        LxMediaBackend::Load(reinterpret_cast<const void*>(&IsMediaFoundationAvailable), lReason);
    if (lBackend == nullptr)
    {
        LogWarning(__LINE__, FormatText("Media backend " LX_MEDIA_BACKEND_FILE_NAME
                                        " not found, MP4 recording not supported (%s)",
                                        lReason.c_str()));
        sAvailable = false;
        sSettled = true;
        return false;
    }

    QxUtilsLib::LockScope lLock(sStartupMutex);
    // Start-up checks that the encoder, the decoder and the multiplexer are
    // there; the test then shuts down at once, leaving nothing started.
    const int32_t lStartup = lBackend->Startup();
    if (lStartup < 0)
    {
        LogWarning(__LINE__, FormatText("MFStartup failure: 0x%08X", static_cast<unsigned>(lStartup)));
        sSettled = true;
        return sAvailable.load();
    }
    sBackend = lBackend;
    sAvailable = true;
    const int32_t lShutdown = lBackend->Shutdown();
    if (lShutdown < 0)
    {
        LogWarning(__LINE__, FormatText("MFShutdown failure: 0x%08X", static_cast<unsigned>(lShutdown)));
    }
    sSettled = true;
    return true;
}

const LxMediaBackendApi* GetMediaBackend()
{
    return sAvailable.load() ? sBackend.load() : nullptr;
}

std::string GetMediaErrorText(int32_t aCode)
{
    const LxMediaBackendApi* lBackend = sBackend.load();
    if (lBackend == nullptr)
    {
        return FormatText("Unknown error 0x%0X", static_cast<unsigned>(aCode));
    }
    char lText[256] = {};
    lBackend->GetErrorText(aCode, lText, sizeof(lText));
    return lText;
}

std::string FormatText(const char* aFormat, ...)
{
    va_list lArguments;
    va_start(lArguments, aFormat);
    va_list lCopy;
    va_copy(lCopy, lArguments);
    const int lLength = std::vsnprintf(nullptr, 0, aFormat, lCopy);
    va_end(lCopy);
    std::string lText(lLength > 0 ? static_cast<size_t>(lLength) : 0, '\0');
    if (lLength > 0)
    {
        std::vsnprintf(lText.data(), lText.size() + 1, aFormat, lArguments);
    }
    va_end(lArguments);
    return lText;
}

void LogMediaError(QxUtilsLib::Logger* aLogger, const char* aFile, int aLine, const char* aFunction,
                   const char* aCall, int32_t aCode)
{
    if (aLogger != nullptr && aLogger->IsPriorityEnabled(QxUtilsLib::PriorityError))
    {
        aLogger->Log(QxUtilsLib::PriorityError, aFile, aLine, aFunction, "Media Foundation error on %s: 0x%08X - %s",
                     aCall != nullptr ? aCall : "(unknown call)", static_cast<unsigned>(aCode),
                     GetMediaErrorText(aCode).c_str());
    }
}

void AttachImageView(LxBuffer& aView, LxImage& aImage)
{
    // A view that cannot be attached leaves the image empty, which the next step reports.
    (void)aView.GetImage()->Attach(aImage.GetDataPointer(), aImage.GetWidth(), aImage.GetHeight(),
                                   aImage.GetPixelType(), aImage.GetPaddingX(), aImage.GetPaddingY());
}

} // namespace LxAppUtilsLib
