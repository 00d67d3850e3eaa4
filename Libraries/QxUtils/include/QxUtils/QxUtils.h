#pragma once

#include <QxUtils/QxLFSR.h>
#include <QxUtils/QxLogger.h>
#include <QxUtils/QxMutex.h>
#include <QxUtils/QxResult.h>
#include <QxUtils/QxThreadSafety.h>
#include <QxUtils/QxThread.h>
#include <QxUtils/QxSplitTuner.h>
#include <QxUtils/QxWorkerPool.h>
