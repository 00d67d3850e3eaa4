/*
 * Runs the window's step of the main loop: Poll waits for commands or a frame's wake-up event,
 * applies the commands, uploads the newest frame from the hand-over, writes a requested snapshot
 * and redraws if something changed. Open comes first, since it creates the snapshot writer and
 * ties the window's textures and wake-up event to the hand-over. Setters and commands don't draw;
 * they set mDirty, and the next poll that draws clears it. BuildOverlay gathers the texts, plot
 * and region for that drawing from the state the other methods left.
 */
#include "Window/LiveWindow.h"

#include "FrameWorker.h"
#include "HistogramPlot.h"
#include "LatencyMeter.h"

#include <LxAppUtils/LxImageAnalysisMono.h>
#include <LxAppUtils/LxRangeFilter.h>

#include <SDL.h>

#include <cstdio>

namespace LxView
{

namespace
{

// Empty lines in the middle are kept, but a final line end adds none: "A\r\n\r\nB\r\n" gives "A",
// "" and "B".
std::vector<std::string> SplitLines(const std::string& aText)
{
    std::vector<std::string> lLines;
    size_t lStart = 0;
    while (lStart < aText.size())
    {
        size_t lEnd = aText.find("\r\n", lStart);
        if (lEnd == std::string::npos)
        {
            lEnd = aText.size();
        }
        lLines.push_back(aText.substr(lStart, lEnd - lStart));
        // After a last line without a line end this lies 2 past the text's size, which ends the
        // loop.
        lStart = lEnd + 2;
    }
    return lLines;
}

} // namespace

// aOptions is kept by reference like the others, so it must outlive the window too.
LiveWindow::LiveWindow(const Options& aOptions, LxRangeFilter& aRangeFilter, LxImageAnalysisMono& aAnalysis,
                       FrameWorker& aWorker)
    : mOptions(aOptions), mRangeFilter(aRangeFilter), mAnalysis(aAnalysis), mWorker(aWorker)
{
}

LiveWindow::~LiveWindow() = default;

bool LiveWindow::Open(uint32_t aWidth, uint32_t aHeight, std::string& aError)
{
    SnapshotPattern lPattern;
    // Parsed before the window opens, so a bad pattern fails without a window appearing.
    if (!SnapshotPattern::Parse(mOptions.mSnapshotPattern.value_or(kSnapshotPattern), lPattern, aError))
    {
        return false;
    }
    // As displayed, whatever --snapshot-raw says: the s key keeps what the window shows.
    mSnapshots = std::make_unique<SnapshotWriter>(lPattern, 0, false);
    if (!mWindow.Open("lxview", aWidth, aHeight, aError))
    {
        return false;
    }
    // The producers convert straight into the window's textures.
    mWindow.LendTextures(mHandOver);
    // A posted event wakes the main thread's wait at once; only the first
    // frame after each take posts one, so the event queue never fills up.
    const uint32_t lEventType = mWindow.GetWakeUpEventType();
    // Runs on the producer's thread. It captures the event type by value and touches no member,
    // and SDL lets any thread push events.
    mHandOver.SetWakeUp([lEventType] {
        SDL_Event lEvent = {};
        lEvent.type = lEventType;
        SDL_PushEvent(&lEvent);
    });
    return true;
}

void LiveWindow::SetStatusLines(std::vector<std::string> aLines)
{
    if (aLines != mStatusLines)
    {
        mStatusLines = std::move(aLines);
        // While the overlay is hidden new text is only stored; switching the overlay on marks the
        // window dirty and shows it.
        mDirty = mDirty || mShowOverlay;
    }
}

void LiveWindow::SetOverlayText(const std::string& aText)
{
    std::vector<std::string> lLines = SplitLines(aText);
    if (lLines != mOverlayLines)
    {
        mOverlayLines = std::move(lLines);
        mDirty = mDirty || mShowOverlay;
    }
}

std::string LiveWindow::Poll(std::chrono::milliseconds aMaxWait)
{
    std::string lStop;
    // The whole batch is acted on before the stop reason is tested; if it holds both Quit and
    // Close, the later one gives the reason.
    for (const WindowCommand lCommand : mWindow.WaitCommands(static_cast<int>(aMaxWait.count())))
    {
        Act(lCommand, lStop);
    }
    // On a stop the step ends here: no frame is taken, nothing is drawn and a snapshot requested
    // in the same batch is not written.
    if (!lStop.empty())
    {
        return lStop;
    }
    const FrameHandOver::Frame* lNew = mHandOver.TakeNewest();
    // A frame that fails to upload is treated as no new frame, so it is neither counted as
    // presented nor timed.
    if (lNew != nullptr && !mWindow.Upload(lNew->mBuffer))
    {
        lNew = nullptr;
    }
    // After the upload, so the newest frame is the one saved, and before the drawing, so the file
    // name or error appears in this same step.
    if (mSnapshotPending)
    {
        WriteSnapshot();
    }
    // Without new frames the histogram still follows the analysis, which
    // the worker finishes after the frame was shown.
    if (lNew != nullptr || mDirty || mShowHistogram)
    {
        mDirty = false;
        mWindow.Draw(BuildOverlay());
        mWindow.Present();
    }
    // After Present, so the recorded time includes it. Redraws of an old frame do not count.
    if (lNew != nullptr)
    {
        ++mStatus.mPresented;
        if (mLatency != nullptr)
        {
            mLatency->Record(lNew->mBuffer, LatencyMeter::Stage::Present);
        }
    }
    return lStop;
}

void LiveWindow::Act(WindowCommand aCommand, std::string& aStop)
{
    switch (aCommand)
    {
    case WindowCommand::Quit:
        aStop = "quit";
        break;
    case WindowCommand::Close:
        aStop = "window closed";
        break;
    case WindowCommand::TogglePause:
        // The hand-over holds the pause flag that the overlay and GetStatus read. A frame
        // published before the pause is still taken and shown.
        mHandOver.SetPaused(!mHandOver.IsPaused());
        break;
    case WindowCommand::Snapshot:
        mSnapshotPending = true;
        break;
    case WindowCommand::ToggleHistogram:
        // Hiding the histogram turns the analysis off only if the options did not ask for it.
        mShowHistogram = !mShowHistogram;
        // The histogram and its figures come from the analysis of the shown frames.
        mWorker.SetAnalyzing(mShowHistogram || mOptions.mAnalyze.has_value());
        break;
    case WindowCommand::ToggleOverlay:
        mShowOverlay = !mShowOverlay;
        break;
    case WindowCommand::ToggleRangeFilter:
        mWorker.ToggleRangeFilter();
        break;
    case WindowCommand::ToggleFullScreen:
        mWindow.ToggleFullScreen();
        break;
    case WindowCommand::Redraw:
    case WindowCommand::FrameReady:
        break;
    }
    // Reached by every command, so Redraw and FrameReady need no code of their own to cause a
    // drawing.
    mDirty = true;
}

void LiveWindow::WriteSnapshot()
{
    const FrameHandOver::Frame* lFrame = mHandOver.GetShown();
    // The request stays pending, and each later Poll tries again until a frame has been taken.
    if (lFrame == nullptr)
    {
        return;
    }
    // Cleared before the attempt, so a failure is reported once and not repeated with every poll.
    mSnapshotPending = false;
    // The frame's pixels may lie in a texture, whose memory is SDL's once it
    // is unlocked: the picture is read back as shown.
    LxBuffer lPicture;
    std::string lError;
    if (!mWindow.ReadPicture(lPicture))
    {
        lError = "cannot read frame " + std::to_string(lFrame->mShownNumber) + " back from the window";
    }
    // Write runs only if the picture was read; a failure of either ends in the branch below with
    // its reason in lError.
    if (lError.empty() && mSnapshots->Write(lPicture, lFrame->mShownNumber, lError))
    {
        ++mStatus.mSnapshots;
        mStatus.mLastSnapshot = mSnapshots->GetLastName();
        mStatus.mSnapshotError.clear();
    }
    else
    {
        // mLastSnapshot keeps the last good name, but BuildOverlay shows the error instead until a
        // snapshot succeeds.
        mStatus.mSnapshotError = lError;
        std::fprintf(stderr, "lxview: %s\n", lError.c_str());
    }
    mDirty = true;
}

WindowOverlay LiveWindow::BuildOverlay()
{
    WindowOverlay lOverlay;
    if (mShowOverlay)
    {
        lOverlay.mTopLines = mStatusLines;
        lOverlay.mBottomLines = mOverlayLines;
    }
    // This note and the snapshot result are added even while the overlay is off, so the keys still
    // get a visible answer.
    if (mHandOver.IsPaused())
    {
        lOverlay.mTopLines.push_back("Paused (space resumes)");
    }
    if (!mStatus.mSnapshotError.empty())
    {
        lOverlay.mTopLines.push_back("Snapshot failed: " + mStatus.mSnapshotError);
    }
    else if (!mStatus.mLastSnapshot.empty())
    {
        lOverlay.mTopLines.push_back("Snapshot: " + mStatus.mLastSnapshot);
    }
    if (!mShowHistogram)
    {
        return lOverlay;
    }

    HistogramPlotData lData;
    const std::array<uint32_t, 2> lPlotSize = mWindow.GetPlotSize();
    // The tests run in this order: without room for a plot no data is collected, and without data
    // nothing is drawn. The overlay then simply has no plot.
    if (lPlotSize[0] > 0 && CollectHistogram(mAnalysis, mWorker.IsAnalyzing(), mRangeFilter, lData) &&
        DrawHistogram(lData, lPlotSize[0], lPlotSize[1], mPlot).IsOK())
    {
        // Only a pointer is passed on, so the plot lives in a member that is still there when the
        // window draws it.
        lOverlay.mPlot = &mPlot;
    }

    int lX = 0;
    int lY = 0;
    int lWidth = 0;
    int lHeight = 0;
    mAnalysis.GetROI(lX, lY, lWidth, lHeight);
    // The region is marked only while the histogram is on, and an empty one is left out.
    if (lWidth > 0 && lHeight > 0)
    {
        lOverlay.mRegion = std::array<int, 4>{lX, lY, lWidth, lHeight};
    }
    return lOverlay;
}

LiveWindow::Status LiveWindow::GetStatus() const
{
    Status lStatus = mStatus;
    // Filled in on the copy; mStatus itself does not follow the pause flag.
    lStatus.mPaused = mHandOver.IsPaused();
    return lStatus;
}

} // namespace LxView
