#include <LxAravis/LxAravisStream.h>

#include "Stream/StreamCore.h"

using LxAravisLib::StreamCore;
using LxAravisLib::StreamOwnerHooks;

// The hooks reach the protected services of LxStream, so they are built
// here, where those services are visible.
template <class TBase>
LxAravisStreamBase<TBase>::LxAravisStreamBase(LxStreamKind aKind)
    : mCore(std::make_unique<StreamCore>(
          aKind, StreamOwnerHooks{[this](LxBuffer* aBuffer) { return this->DeliverBuffer(aBuffer); },
                                  [this]() { this->CountPipelineBlockDropped(); },
                                  [this]() { this->ResetPipelineBlocksDropped(); },
                                  [this]() { return this->GetPipelineBlocksDropped(); }}))
{
}

// Defined here because unique_ptr needs the complete StreamCore to delete it. The derived class is
// already destroyed at this point, but TBase, whose services the hooks call, still stands.
template <class TBase>
LxAravisStreamBase<TBase>::~LxAravisStreamBase()
{
    // Aravis's thread calls into the stream until the core is closed.
    mCore.reset();
}

template <class TBase>
LxResult LxAravisStreamBase<TBase>::Open(LxDevice* aDevice, uint32_t aChannel)
{
    return mCore->Open(aDevice, aChannel);
}

template <class TBase>
LxResult LxAravisStreamBase<TBase>::Close()
{
    return mCore->Close();
}

template <class TBase>
bool LxAravisStreamBase<TBase>::IsOpen() const
{
    return mCore->IsOpen();
}

template <class TBase>
LxDevice* LxAravisStreamBase<TBase>::GetDevice() const
{
    return mCore->GetDevice();
}

template <class TBase>
LxStreamKind LxAravisStreamBase<TBase>::GetStreamKind() const
{
    return mCore->GetKind();
}

template <class TBase>
LxGenParameterArray* LxAravisStreamBase<TBase>::GetParameters()
{
    // The address of a reference, so it is not null; the caller does not own the array.
    return &mCore->GetParameters();
}

template <class TBase>
LxResult LxAravisStreamBase<TBase>::QueueBuffer(LxBuffer* aBuffer)
{
    return mCore->QueueBuffer(aBuffer);
}

template <class TBase>
LxResult LxAravisStreamBase<TBase>::RetrieveBuffer(LxBuffer** aBuffer, LxResult* aOperationResult,
                                                   uint32_t aTimeoutMs)
{
    return mCore->RetrieveBuffer(aBuffer, aOperationResult, aTimeoutMs);
}

template <class TBase>
LxResult LxAravisStreamBase<TBase>::AbortQueuedBuffers()
{
    return mCore->AbortQueuedBuffers();
}

template <class TBase>
LxResult LxAravisStreamBase<TBase>::ForgetBufferMemory()
{
    return mCore->ForgetBufferMemory();
}

template <class TBase>
uint32_t LxAravisStreamBase<TBase>::GetQueuedBufferCount() const
{
    return mCore->GetQueuedBufferCount();
}

template <class TBase>
uint32_t LxAravisStreamBase<TBase>::GetQueuedBufferMaximum() const
{
    return mCore->GetQueuedBufferMaximum();
}

template <class TBase>
bool LxAravisStreamBase<TBase>::HasBufferTargetPath() const
{
    return true;
}

// The member definitions above are visible in this source file only, so each base class in use
// must be instantiated here. A further one without its own line would fail to link.
template class LxAravisStreamBase<LxStreamGEV>;
template class LxAravisStreamBase<LxStream>;

LxAravisStreamGEV::LxAravisStreamGEV() : LxAravisStreamBase<LxStreamGEV>(LxStreamKindGEV) {}

LxAravisStreamGEV::~LxAravisStreamGEV() = default;

LxDataReceiverType LxAravisStreamGEV::GetDataReceiverType() const
{
    return mCore->GetDataReceiverType();
}

// Built on plain LxStream, not on LxStreamGEV; the kind is what tells the core which sort of
// stream it serves.
LxAravisStreamU3V::LxAravisStreamU3V() : LxAravisStreamBase<LxStream>(LxStreamKindU3V) {}

LxAravisStreamU3V::~LxAravisStreamU3V() = default;
