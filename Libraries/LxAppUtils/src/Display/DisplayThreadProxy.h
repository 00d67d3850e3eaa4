#pragma once

#include "Display/DisplayThread.h"

#include <LxAppUtils/LxDisplayThread.h>

#include <mutex>
#include <string>
#include <typeinfo>


namespace LxAppUtilsLib
{

// The display thread of an LxDisplayThread: it hands each callback to the
// facade's protected callback of the same name, on the display thread.
class DisplayThreadProxy : public DisplayThread
{
public:
    // aOwner is not owned; it must outlive this object.
    DisplayThreadProxy(LxDisplayThread* aOwner, LxDisplayThreadCallbacks aCallbacks);

    const LxDisplayThreadCallbacks& GetCallbacks() const { return mCallbacks; }
    // Notes the owner's class at a start (when the owner is whole): a class
    // derived from LxDisplayThread must have stopped the thread itself
    // before the facade's destructor runs. Not on the display thread.
    void NoteOwnerClass(const std::type_info& aClass);
    // Ends the process, naming the class and the fix, when a derived owner
    // is destroyed with its thread running. Called first by the facade's
    // destructor.
    void CheckOwnerStopped();
    // Ends the body and waits for it.
    ~DisplayThreadProxy() override;

protected:
    void OnBufferRetrieved(LxBuffer* aBuffer) override;
    void OnBufferDisplay(LxBuffer* aBuffer) override;
    void OnBufferDone(LxBuffer* aBuffer) override;
    void OnBufferLog(const std::string& aLog) override;
    void OnBufferTextOverlay(const std::string& aOverlay) override;

private:
    LxDisplayThread* mOwner;
    const LxDisplayThreadCallbacks mCallbacks;
    // Guards mOwnerClass.
    std::mutex mOwnerMutex;
    // The owner's class at its last start, empty for LxDisplayThread itself.
    std::string mOwnerClass;
};

} // namespace LxAppUtilsLib
