#pragma once

#include "Display/DisplayThread.h"

#include <string>

class LxDisplayThread;

namespace LxAppUtilsLib
{

// The display thread of an LxDisplayThread: it hands each callback to the
// facade's protected callback of the same name, on the display thread.
class DisplayThreadProxy : public DisplayThread
{
public:
    // aOwner is not owned; it must outlive this object.
    explicit DisplayThreadProxy(LxDisplayThread* aOwner);
    // Ends the body, logging at error priority when it still ran (the
    // application's derived class should have stopped it).
    ~DisplayThreadProxy() override;

protected:
    void OnBufferRetrieved(LxBuffer* aBuffer) override;
    void OnBufferDisplay(LxBuffer* aBuffer) override;
    void OnBufferDone(LxBuffer* aBuffer) override;
    void OnBufferLog(const std::string& aLog) override;
    void OnBufferTextOverlay(const std::string& aOverlay) override;

private:
    LxDisplayThread* mOwner;
};

} // namespace LxAppUtilsLib
