/*
 * Implements the three virtual stream classes on one shared template, which adds a StreamCore to
 * the SDK stream class it is given. Calls from the application go down to the core, while the core
 * reaches back through the hooks to report retrieved buffers and to count, reset or read dropped
 * blocks. The GEV and RTP classes add one query each, answered by the same core.
 */
#include <LxVirtualCamera/LxVirtualStream.h>

#include "StreamCore.h"

using LxVirtualCameraLib::StreamCore;
using LxVirtualCameraLib::StreamOwnerHooks;

// The hooks reach the protected services of LxStream, so they are built
// here, where those services are visible.
template <class TBase>
LxVirtualStreamBase<TBase>::LxVirtualStreamBase(LxStreamKind aKind)
    : mCore(std::make_unique<StreamCore>(
          aKind, StreamOwnerHooks{[this](LxBuffer* aBuffer) { this->NotifyBufferRetrieved(aBuffer); },
                                  [this]() { this->CountPipelineBlockDropped(); },
                                  [this]() { this->ResetPipelineBlocksDropped(); },
                                  [this]() { return this->GetPipelineBlocksDropped(); }}))
{
}

// The core is destroyed before the TBase part, because members go before base classes. The hooks
// capture this, so the base services they call still exist while the core is being destroyed.
template <class TBase>
LxVirtualStreamBase<TBase>::~LxVirtualStreamBase() = default;

template <class TBase>
LxResult LxVirtualStreamBase<TBase>::Open(LxDevice* aDevice, uint32_t aChannel)
{
    return mCore->Open(aDevice, aChannel);
}

template <class TBase>
LxResult LxVirtualStreamBase<TBase>::Close()
{
    return mCore->Close();
}

template <class TBase>
bool LxVirtualStreamBase<TBase>::IsOpen() const
{
    return mCore->IsOpen();
}

template <class TBase>
LxDevice* LxVirtualStreamBase<TBase>::GetDevice() const
{
    return mCore->GetDevice();
}

template <class TBase>
LxStreamKind LxVirtualStreamBase<TBase>::GetStreamKind() const
{
    return mCore->GetKind();
}

template <class TBase>
LxGenParameterArray* LxVirtualStreamBase<TBase>::GetParameters()
{
    return mCore->GetParameters();
}

template <class TBase>
LxResult LxVirtualStreamBase<TBase>::QueueBuffer(LxBuffer* aBuffer)
{
    return mCore->QueueBuffer(aBuffer);
}

template <class TBase>
LxResult LxVirtualStreamBase<TBase>::RetrieveBuffer(LxBuffer** aBuffer, LxResult* aOperationResult,
                                                    uint32_t aTimeoutMs)
{
    return mCore->RetrieveBuffer(aBuffer, aOperationResult, aTimeoutMs);
}

template <class TBase>
LxResult LxVirtualStreamBase<TBase>::AbortQueuedBuffers()
{
    return mCore->AbortQueuedBuffers();
}

template <class TBase>
uint32_t LxVirtualStreamBase<TBase>::GetQueuedBufferCount() const
{
    return mCore->GetQueuedBufferCount();
}

template <class TBase>
uint32_t LxVirtualStreamBase<TBase>::GetQueuedBufferMaximum() const
{
    return mCore->GetQueuedBufferMaximum();
}

// The template's members are defined in this source file, so each base class in use needs an
// instantiation here; a stream class on another base would fail to link without one. The plain
// LxStream serves U3V.
template class LxVirtualStreamBase<LxStreamGEV>;
template class LxVirtualStreamBase<LxStream>;
template class LxVirtualStreamBase<LxStreamRTP>;

// The kind passed here must fit the class, since the device refuses to attach a stream of another
// kind.
LxVirtualStreamGEV::LxVirtualStreamGEV() : LxVirtualStreamBase(LxStreamKindGEV)
{
}

LxVirtualStreamGEV::~LxVirtualStreamGEV() = default;

LxDataReceiverType LxVirtualStreamGEV::GetDataReceiverType() const
{
    return mCore->GetDataReceiverType();
}

LxVirtualStreamU3V::LxVirtualStreamU3V() : LxVirtualStreamBase(LxStreamKindU3V)
{
}

LxVirtualStreamU3V::~LxVirtualStreamU3V() = default;

LxVirtualStreamRTP::LxVirtualStreamRTP() : LxVirtualStreamBase(LxStreamKindRTP)
{
}

LxVirtualStreamRTP::~LxVirtualStreamRTP() = default;

uint16_t LxVirtualStreamRTP::GetTCPServerPort() const
{
    return mCore->GetTCPServerPort();
}
