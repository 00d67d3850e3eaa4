#pragma once

// The library's side of the media backend: loading it once per process, the
// error text of its codes, and the helpers that the MP4 writer and the H.264
// decoder share.

#include <LxAppUtils/LxMediaFoundation.h>
#include <LxMediaFFmpeg/LxMediaBackendAbi.h>
#include <LxSdk/LxBuffer.h>
#include <LxSdk/LxImage.h>
#include <QxUtils/QxLogger.h>

#include <cstdint>
#include <string>

namespace LxAppUtilsLib
{

// The backend's operations once IsMediaFoundationAvailable has answered true;
// null before that and wherever the answer is false. Any thread.
const LxMediaBackendApi* GetMediaBackend();

// The text of a backend error code (FFmpeg's av_strerror); "Unknown error
// 0x%0X" when there is none. Any thread.
std::string GetMediaErrorText(int32_t aCode);

// printf-style formatting into a string.
std::string FormatText(const char* aFormat, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Logs a failed backend call at error priority as "Media Foundation error on
// <call>: 0x<code> - <text>".
void LogMediaError(QxUtilsLib::Logger* aLogger, const char* aFile, int aLine, const char* aFunction,
                   const char* aCall, int32_t aCode);

// Makes aView's image describe aImage's memory (same geometry and pixel
// type), so that an image that belongs to no buffer can take part in a
// buffer conversion.
void AttachImageView(LxBuffer& aView, LxImage& aImage);

} // namespace LxAppUtilsLib
