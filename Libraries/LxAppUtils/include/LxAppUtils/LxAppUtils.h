#pragma once

#include <LxAppUtils/LxAcquisitionStateEventSink.h>
#include <LxAppUtils/LxAcquisitionStateManager.h>
#include <LxAppUtils/LxAppUtilsEnums.h>
#include <LxAppUtils/LxBinaryFormat.h>
#include <LxAppUtils/LxCameraGroup.h>
#include <LxAppUtils/LxDisplayThread.h>
#include <LxAppUtils/LxFPSStabilizer.h>
#include <LxAppUtils/LxH264Decoder.h>
#include <LxAppUtils/LxImageAnalysisMono.h>
#include <LxAppUtils/LxMediaFoundation.h>
#include <LxAppUtils/LxMp4Reader.h>
#include <LxAppUtils/LxMp4Writer.h>
#include <LxAppUtils/LxRangeFilter.h>
#include <LxAppUtils/LxStreamInfo.h>
