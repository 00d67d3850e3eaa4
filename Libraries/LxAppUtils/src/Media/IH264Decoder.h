/*
 * Declares the abstract interface behind LxH264Decoder: Process takes an access unit and Retrieve
 * an image as separate steps, with results in QxUtilsLib::Result, which LxH264Decoder converts to
 * LxResult.
 */
#pragma once

#include <LxSdk/ILxH264AccessUnit.h>
#include <LxSdk/LxImage.h>
#include <LxSdk/LxString.h>
#include <QxUtils/QxResult.h>

namespace LxAppUtilsLib
{

// What LxH264Decoder forwards to: one implementation per media platform.
class IH264Decoder
{
public:
    // Virtual, so deleting through the interface runs the implementation's destructor.
    virtual ~IH264Decoder() = default;

    virtual bool IsAvailable() = 0;
    virtual QxUtilsLib::Result Reset() = 0;
    virtual QxUtilsLib::Result Process(const ILxH264AccessUnit* aAccessUnit) = 0;
    virtual QxUtilsLib::Result Retrieve(LxImage* aImage) = 0;
    virtual void GetLastError(LxString& aLastError) = 0;
    virtual void ResetLastError() = 0;
    virtual void SetLowLatencyEnabled(bool aEnabled) = 0;
    virtual bool GetLowLatencyEnabled() = 0;
};

} // namespace LxAppUtilsLib
