#include <LxAppUtils/LxAppUtils.h>
#include <LxSdk/LxBuffer.h>
#include <QxUtils/QxThread.h>

#include <cstdio>
#include <cstring>

// Uses a piece of each layer through the installed headers and reports
// whether the answers are the ones the documentation promises.
int main()
{
    LxBuffer lBuffer(LxPayloadTypeImage);
    if (!lBuffer.GetImage()->Alloc(4, 2, LxPixelMono8).IsOK() || lBuffer.GetImage()->GetImageSize() != 8)
    {
        std::puts("image allocation failed");
        return 1;
    }
    const unsigned char lBytes[] = {0x00, 0x1A, 0xFF};
    const LxString lDump = LxBinaryFormat("", lBytes, sizeof(lBytes), 0);
    if (std::strstr(lDump.GetAscii(), "1A") == nullptr)
    {
        std::printf("unexpected dump: %s\n", lDump.GetAscii());
        return 1;
    }
    LxFPSStabilizer lStabilizer;
    if (!lStabilizer.IsTimeToDisplay(30) || QxUtilsLib::Thread::GetTickCount() == 0)
    {
        std::puts("the first frame must always be due");
        return 1;
    }
    std::puts("consumer OK");
    return 0;
}
