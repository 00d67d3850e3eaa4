// lxview: streams a camera (the built-in virtual camera by default) through
// the library's display thread and prints what the stream does.

#include "GroupViewer.h"
#include "Inspect.h"
#include "OptionDocs.h"
#include "Options.h"
#include "Settings.h"
#include "TerminalText.h"
#include "Viewer.h"

#include <QxUtils/QxLogger.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>

namespace
{

// Set by the signal handler, read by the main loop. The handler does nothing
// else: everything that stops the camera runs on the main thread.
std::atomic<bool> gInterrupted{false};

static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

extern "C" void OnInterrupt(int)
{
    gInterrupted.store(true);
}

void InstallInterruptHandler()
{
    struct sigaction lAction = {};
    lAction.sa_handler = OnInterrupt;
    sigemptyset(&lAction.sa_mask);
    sigaction(SIGINT, &lAction, nullptr);
    sigaction(SIGTERM, &lAction, nullptr);
    // A closed terminal ends the run as a stop does, with the recording
    // completed.
    sigaction(SIGHUP, &lAction, nullptr);
    // A file over the size limit fails its write (EFBIG), which the run
    // reports, instead of killing the process with the file unfinished.
    signal(SIGXFSZ, SIG_IGN);
}

int UsageError(const std::string& aMessage)
{
    std::fprintf(stderr, "lxview: %s (see lxview --help)\n", LxView::TerminalText(aMessage).c_str());
    return LxView::kExitUsage;
}

} // namespace

int main(int aArgc, char** aArgv)
{
    // A reader that goes away (lxview | head -1) makes the next write fail
    // with EPIPE, which ends the run cleanly with its summary, rather than
    // killing lxview with the camera still streaming.
    std::signal(SIGPIPE, SIG_IGN);

    LxView::Options lOptions;
    std::string lError;
    switch (LxView::ParseOptions(aArgc, aArgv, lOptions, lError))
    {
    case LxView::ParseOutcome::Help:
        std::fputs(LxView::HelpText().c_str(), stdout);
        return LxView::kExitOK;
    case LxView::ParseOutcome::Version:
        std::printf("lxview %s\n", LXVIEW_VERSION);
        return LxView::kExitOK;
    case LxView::ParseOutcome::Error:
        return UsageError(lError);
    case LxView::ParseOutcome::Run:
        break;
    }

    // The library's own log lines are shown only when asked for (here or by
    // LX_LOG_LEVEL): lxview reports what goes wrong in its own messages.
    if (lOptions.mLogPriority)
    {
        QxUtilsLib::Logger::SetMinimumPriority(*lOptions.mLogPriority);
    }

    LxView::Settings lSettings;
    if (lOptions.mLoadSettings && !lSettings.Load(*lOptions.mLoadSettings, lOptions, lError))
    {
        return UsageError(lError);
    }

    LxView::ResolveImpliedOptions(lOptions);
    if (!LxView::CheckNeeds(lOptions, lError))
    {
        return UsageError(lError);
    }

    if (lOptions.mList)
    {
        return LxView::ListCameras();
    }
    if (lOptions.mPrintFeatures || !lOptions.mGet.empty())
    {
        return LxView::InspectFeatures(lOptions);
    }

    InstallInterruptHandler();
    if (lOptions.mDevices.size() > 1)
    {
        LxView::GroupViewer lGroup(lOptions, lSettings, gInterrupted);
        return lGroup.Run();
    }
    LxView::Viewer lViewer(lOptions, lSettings, gInterrupted);
    return lViewer.Run();
}
