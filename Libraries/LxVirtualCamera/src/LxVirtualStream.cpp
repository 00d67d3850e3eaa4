#include <LxVirtualCamera/LxVirtualStream.h>

#include "StreamCore.h"

using LxVirtualCameraLib::StreamCore;
using LxVirtualCameraLib::StreamOwnerHooks;

// The three stream kinds share their implementation; each public class only
// adds its kind and the kind's own query. The hooks reach the protected
// services of LxStream, so they are built inside each constructor.
#define LX_VIRTUAL_STREAM_CONSTRUCTOR(aClass, aKind)                                                         \
    aClass::aClass()                                                                                         \
        : mCore(std::make_unique<StreamCore>(                                                                \
              aKind, StreamOwnerHooks{[this](LxBuffer* aBuffer) { NotifyBufferRetrieved(aBuffer); },         \
                                      [this]() { CountPipelineBlockDropped(); },                             \
                                      [this]() { ResetPipelineBlocksDropped(); },                            \
                                      [this]() { return GetPipelineBlocksDropped(); }}))                     \
    {                                                                                                        \
    }                                                                                                        \
    aClass::~aClass() = default;

#define LX_VIRTUAL_STREAM_FORWARDERS(aClass)                                                                 \
    LxResult aClass::Open(LxDevice* aDevice, uint32_t aChannel)                                              \
    {                                                                                                        \
        return mCore->Open(aDevice, aChannel);                                                               \
    }                                                                                                        \
    LxResult aClass::Close()                                                                                 \
    {                                                                                                        \
        return mCore->Close();                                                                               \
    }                                                                                                        \
    bool aClass::IsOpen() const                                                                              \
    {                                                                                                        \
        return mCore->IsOpen();                                                                              \
    }                                                                                                        \
    LxDevice* aClass::GetDevice() const                                                                      \
    {                                                                                                        \
        return mCore->GetDevice();                                                                           \
    }                                                                                                        \
    LxStreamKind aClass::GetStreamKind() const                                                               \
    {                                                                                                        \
        return mCore->GetKind();                                                                             \
    }                                                                                                        \
    LxGenParameterArray* aClass::GetParameters()                                                             \
    {                                                                                                        \
        return mCore->GetParameters();                                                                       \
    }                                                                                                        \
    LxResult aClass::QueueBuffer(LxBuffer* aBuffer)                                                          \
    {                                                                                                        \
        return mCore->QueueBuffer(aBuffer);                                                                  \
    }                                                                                                        \
    LxResult aClass::RetrieveBuffer(LxBuffer** aBuffer, LxResult* aOperationResult, uint32_t aTimeoutMs)     \
    {                                                                                                        \
        return mCore->RetrieveBuffer(aBuffer, aOperationResult, aTimeoutMs);                                 \
    }                                                                                                        \
    LxResult aClass::AbortQueuedBuffers()                                                                    \
    {                                                                                                        \
        return mCore->AbortQueuedBuffers();                                                                  \
    }                                                                                                        \
    uint32_t aClass::GetQueuedBufferCount() const                                                            \
    {                                                                                                        \
        return mCore->GetQueuedBufferCount();                                                                \
    }                                                                                                        \
    uint32_t aClass::GetQueuedBufferMaximum() const                                                          \
    {                                                                                                        \
        return mCore->GetQueuedBufferMaximum();                                                              \
    }

LX_VIRTUAL_STREAM_CONSTRUCTOR(LxVirtualStreamGEV, LxStreamKindGEV)
LX_VIRTUAL_STREAM_FORWARDERS(LxVirtualStreamGEV)

LxDataReceiverType LxVirtualStreamGEV::GetDataReceiverType() const
{
    return mCore->GetDataReceiverType();
}

LX_VIRTUAL_STREAM_CONSTRUCTOR(LxVirtualStreamU3V, LxStreamKindU3V)
LX_VIRTUAL_STREAM_FORWARDERS(LxVirtualStreamU3V)

LX_VIRTUAL_STREAM_CONSTRUCTOR(LxVirtualStreamRTP, LxStreamKindRTP)
LX_VIRTUAL_STREAM_FORWARDERS(LxVirtualStreamRTP)

uint16_t LxVirtualStreamRTP::GetTCPServerPort() const
{
    return mCore->GetTCPServerPort();
}
