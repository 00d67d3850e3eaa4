#pragma once

#include <LxAppUtils/LxAppUtilsEnums.h>
#include <LxAppUtils/LxAppUtilsExport.h>
#include <LxSdk/LxResult.h>
#include <LxSdk/LxString.h>
#include <LxSdk/LxTapFilter.h>

class LxBuffer;
class LxGenParameterArray;
class LxPipeline;
class LxPropertyList;

namespace LxAppUtilsLib
{
class DisplayThreadProxy;
}

// A thread that takes buffers from a pipeline, rebuilds chunk-data images,
// deinterlaces and reconstructs taps, limits what is shown to a target rate,
// and hands every buffer to the protected callbacks below, all of which run
// on the display thread. Derive from it and override the callbacks.
class LXAPPUTILS_EXPORT LxDisplayThread
{
public:
    LxDisplayThread();
    virtual ~LxDisplayThread();
    LxDisplayThread(const LxDisplayThread&) = delete;
    LxDisplayThread& operator=(const LxDisplayThread&) = delete;

    virtual LxResult Save(LxPropertyList& aPropertyList);
    virtual LxResult Load(LxPropertyList& aPropertyList);

    LxResult Start(LxPipeline* aPipeline, LxGenParameterArray* aParameters);
    LxResult Stop(bool aWait = true);
    LxResult WaitComplete();
    bool IsRunning() const;
    LxResult SetPriority(unsigned int aPriority);
    unsigned int GetPriority() const;

    unsigned int GetFPS() const;
    unsigned int GetTargetFPS() const;
    void SetTargetFPS(unsigned int aTargetFPS);
    bool GetVSyncEnabled() const;
    void SetVSyncEnabled(bool aEnabled);
    bool GetKeepPartialImagesEnabled() const;
    void SetKeepPartialImagesEnabled(bool aEnabled);
    bool GetBufferLogErrorEnabled() const;
    void SetBufferLogErrorEnabled(bool aEnabled);
    bool GetBufferLogAllEnabled() const;
    void SetBufferLogAllEnabled(bool aEnabled);
    bool GetChunkLogEnabled() const;
    void SetChunkLogEnabled(bool aEnabled);
    bool GetDisplayChunkDataEnabled() const;
    void SetDisplayChunkDataEnabled(bool aEnabled);
    LxDeinterlacingType GetDeinterlacing() const;
    void SetDeinterlacing(LxDeinterlacingType aDeinterlacing);
    LxTapGeometryEnum GetTapGeometry() const;
    void SetTapGeometry(LxTapGeometryEnum aTapGeometry);

    // Borrows the latest frame: returns it and holds the display mutex until
    // ReleaseLatestBuffer (same thread), or returns null holding nothing.
    LxBuffer* RetrieveLatestBuffer();
    void ReleaseLatestBuffer();
    void ResetStatistics();

protected:
    virtual void OnBufferRetrieved(LxBuffer* aBuffer);
    virtual void OnBufferDisplay(LxBuffer* aBuffer);
    virtual void OnBufferDone(LxBuffer* aBuffer);
    virtual void OnBufferLog(const LxString& aLog);
    virtual void OnBufferTextOverlay(const LxString& aOverlay);

private:
    friend class LxAppUtilsLib::DisplayThreadProxy;
    LxAppUtilsLib::DisplayThreadProxy* mThis;
};
