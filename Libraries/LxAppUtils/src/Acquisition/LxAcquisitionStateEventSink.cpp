#include <LxAppUtils/LxAcquisitionStateEventSink.h>

LxAcquisitionStateEventSink::LxAcquisitionStateEventSink() = default;

// The sink has no state, so a copy is a fresh sink: nothing is copied.
LxAcquisitionStateEventSink::LxAcquisitionStateEventSink(const LxAcquisitionStateEventSink&) {}

LxAcquisitionStateEventSink& LxAcquisitionStateEventSink::operator=(const LxAcquisitionStateEventSink&)
{
    return *this;
}

LxAcquisitionStateEventSink::~LxAcquisitionStateEventSink() = default;

void LxAcquisitionStateEventSink::OnAcquisitionStateChanged(LxDevice*, LxStream*, unsigned int, LxAcquisitionState)
{
}
