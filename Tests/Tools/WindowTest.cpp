// lxview's live window on an X server of the tests' own: what it draws, read
// back from the renderer, and the keys and the window's close button, given
// as SDL events to a whole run.

#include "HistogramPlot.h"
#include "Options.h"
#include "Settings.h"
#include "Viewer.h"
#include "Window/FrameHandOver.h"
#include "Window/TextPainter.h"
#include "Window/Window.h"
#include "Fixtures/XvfbServer.h"

#include <LxSdk/LxBufferConverter.h>
#include <LxSdk/LxImage.h>
#include <LxSdk/LxImageFile.h>

#include <SDL.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace
{

using LxView::FrameHandOver;
using LxView::Window;
using LxView::WindowOverlay;

constexpr int kScreenWidth = 1600;
constexpr int kScreenHeight = 1200;
// Bounds a hang of a whole run; the runs themselves take a second or two.
constexpr std::chrono::seconds kRunTimeout(60);

// One X server for every test of the program, named by DISPLAY.
class XvfbEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        std::string lError;
        ASSERT_TRUE(mServer.Start(kScreenWidth, kScreenHeight, lError)) << lError;
        setenv("DISPLAY", mServer.GetDisplay().c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        // The software renderer unless a test asks for another; hints set in
        // code end with each SDL_Quit, the environment stays.
        setenv("SDL_RENDER_DRIVER", "software", 1);
        // The software renderer's window surface would otherwise be shown
        // through OpenGL as well.
        setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
    }
    void TearDown() override { mServer.Stop(); }

private:
    LxTest::XvfbServer mServer;
};

testing::Environment* const kXvfb = testing::AddGlobalTestEnvironment(new XvfbEnvironment);

// SDL's own software renderer draws without OpenGL; the OpenGL one is what a
// desktop usually gets. Mesa, which the OpenGL renderer loads under Xvfb,
// keeps a block from a library it unloads again, which LeakSanitizer reports
// at exit without a module to suppress it by: under ASan only the software
// renderer runs.
std::vector<const char*> Renderers()
{
#if defined(__SANITIZE_ADDRESS__)
    return {"software"};
#else
    return {"software", "opengl"};
#endif
}

// An image whose every byte differs from its neighbours, so that a pixel
// taken from the wrong place, a wrong pitch or swapped channels all show.
void FillPattern(LxBuffer& aBuffer, LxPixelType aPixelType, uint32_t aWidth, uint32_t aHeight)
{
    LxImage* lImage = aBuffer.GetImage();
    ASSERT_TRUE(lImage->Alloc(aWidth, aHeight, aPixelType).IsOK());
    uint32_t lState = 12345;
    for (uint32_t lIndex = 0; lIndex < lImage->GetImageSize(); ++lIndex)
    {
        lState = lState * 1103515245u + 12345u;
        lImage->GetDataPointer()[lIndex] = static_cast<uint8_t>(lState >> 16);
    }
}

// Pixels of aActual that differ from aExpected in blue, green or red, over
// aExpected's size; the first one goes to aFirst.
size_t CountDifferences(const LxImage& aExpected, const LxImage& aActual, std::string& aFirst)
{
    size_t lDifferences = 0;
    for (uint32_t lY = 0; lY < aExpected.GetHeight(); ++lY)
    {
        const uint8_t* lWant = aExpected.GetDataPointer() + lY * aExpected.GetLinePitch();
        const uint8_t* lGot = aActual.GetDataPointer() + lY * aActual.GetLinePitch();
        for (uint32_t lX = 0; lX < aExpected.GetWidth(); ++lX)
        {
            if (std::equal(lWant + 4 * lX, lWant + 4 * lX + 3, lGot + 4 * lX))
            {
                continue;
            }
            if (lDifferences++ == 0)
            {
                std::ostringstream lText;
                lText << "first at " << lX << "," << lY << ": want " << int(lWant[4 * lX]) << "/"
                      << int(lWant[4 * lX + 1]) << "/" << int(lWant[4 * lX + 2]) << ", got " << int(lGot[4 * lX])
                      << "/" << int(lGot[4 * lX + 1]) << "/" << int(lGot[4 * lX + 2]);
                aFirst = lText.str();
            }
        }
    }
    return lDifferences;
}

struct RenderCase
{
    const char* mName;
    LxPixelType mPixelType;
    const char* mRenderer;
};

class WindowRenderTest : public testing::TestWithParam<RenderCase>
{
};

// The window shows the frame as the converter made it, pixel for pixel, when
// the window has the frame's size.
TEST_P(WindowRenderTest, PictureReadBackEqualsTheConvertedFrameAtOneToOne)
{
    const RenderCase& lCase = GetParam();
    // Odd sizes: lines of the source have no multiple-of-four length.
    // 641 wide: a window of 640 x 480 or more either way is not grown.
    constexpr uint32_t kWidth = 641;
    constexpr uint32_t kHeight = 97;
    LxBuffer lSource;
    FillPattern(lSource, lCase.mPixelType, kWidth, kHeight);
    LxBuffer lExpected;
    ASSERT_TRUE(lExpected.GetImage()->Alloc(1, 1, LxPixelBGRa8).IsOK());
    LxBufferConverter lReference(1);
    ASSERT_TRUE(lReference.Convert(&lSource, &lExpected).IsOK());

    FrameHandOver lHandOver;
    LxBufferConverter lConverter;
    ASSERT_TRUE(lHandOver.Publish(lSource, 1, lConverter));
    const FrameHandOver::Frame* lFrame = lHandOver.TakeNewest();
    ASSERT_NE(lFrame, nullptr);

    // Over the environment's choice of the software renderer.
    SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, lCase.mRenderer, SDL_HINT_OVERRIDE);
    Window lWindow;
    std::string lError;
    ASSERT_TRUE(lWindow.Open("lxview test", kWidth, kHeight, lError)) << lError;
    if (lWindow.GetRendererName() != lCase.mRenderer)
    {
        GTEST_SKIP() << "no " << lCase.mRenderer << " renderer here (got " << lWindow.GetRendererName() << ": "
                     << SDL_GetError() << ")";
    }
    ASSERT_TRUE(lWindow.Upload(lFrame->mBuffer));
    lWindow.Draw(WindowOverlay{});
    EXPECT_EQ(lWindow.GetPictureRect(), (std::array<int, 4>{0, 0, int(kWidth), int(kHeight)}));
    LxBuffer lShown;
    ASSERT_TRUE(lWindow.ReadPixels(lShown));
    ASSERT_EQ(lShown.GetImage()->GetWidth(), kWidth);
    ASSERT_EQ(lShown.GetImage()->GetHeight(), kHeight);
    std::string lFirst;
    EXPECT_EQ(CountDifferences(*lExpected.GetImage(), *lShown.GetImage(), lFirst), 0u) << lFirst;
    lWindow.Present();
}

std::vector<RenderCase> RenderCases()
{
    std::vector<RenderCase> lCases;
    for (const char* lRenderer : Renderers())
    {
        lCases.push_back({"Mono8", LxPixelMono8, lRenderer});
        lCases.push_back({"BayerRG8", LxPixelBayerRG8, lRenderer});
        lCases.push_back({"RGB8", LxPixelRGB8, lRenderer});
    }
    return lCases;
}

INSTANTIATE_TEST_SUITE_P(Patterns, WindowRenderTest, testing::ValuesIn(RenderCases()),
                         [](const testing::TestParamInfo<RenderCase>& aInfo) {
                             return std::string(aInfo.param.mName) + "_" + aInfo.param.mRenderer;
                         });

class WindowLendTest : public testing::TestWithParam<const char*>
{
};

// With the window's textures lent to the hand-over, frames are converted
// straight into them once the first frames of a size have been shown, and
// every frame is shown as the converter makes it, across changes of size
// (a slot lent for another size takes the frame into memory of its own).
TEST_P(WindowLendTest, FramesInLentTexturesAreShownExactlyAcrossSizeChanges)
{
    SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, GetParam(), SDL_HINT_OVERRIDE);
    Window lWindow;
    std::string lError;
    ASSERT_TRUE(lWindow.Open("lxview test", 641, 97, lError)) << lError;
    if (lWindow.GetRendererName() != GetParam())
    {
        GTEST_SKIP() << "no " << GetParam() << " renderer here (got " << lWindow.GetRendererName() << ")";
    }
    FrameHandOver lHandOver;
    lWindow.LendTextures(lHandOver);
    LxBufferConverter lConverter;
    LxBufferConverter lReference(1);
    struct Step
    {
        uint32_t mWidth;
        uint32_t mHeight;
        bool mInLentTexture; // the frame is shown from a texture it was converted into
    };
    // Lent textures take the size of the picture shown when the slot comes
    // back: two frames after a change of size, every slot has one of the new size.
    const Step kSteps[] = {{641, 97, false}, {641, 97, false}, {641, 97, true},  {641, 97, true},
                           {320, 200, false}, {320, 200, false}, {320, 200, true}, {320, 200, true},
                           {641, 97, false}};
    for (size_t lIndex = 0; lIndex < std::size(kSteps); ++lIndex)
    {
        const Step& lStep = kSteps[lIndex];
        SCOPED_TRACE("frame " + std::to_string(lIndex + 1));
        LxBuffer lSource;
        FillPattern(lSource, LxPixelBayerRG8, lStep.mWidth, lStep.mHeight);
        // A different picture each time: a frame left from before shows.
        lSource.GetImage()->GetDataPointer()[0] = static_cast<uint8_t>(lIndex);
        std::memset(lSource.GetImage()->GetDataPointer() + lIndex * 64, int(lIndex * 37), 64);
        LxBuffer lExpected;
        ASSERT_TRUE(lExpected.GetImage()->Alloc(1, 1, LxPixelBGRa8).IsOK());
        ASSERT_TRUE(lReference.Convert(&lSource, &lExpected).IsOK());

        ASSERT_TRUE(lHandOver.Publish(lSource, lIndex + 1, lConverter));
        const FrameHandOver::Frame* lFrame = lHandOver.TakeNewest();
        ASSERT_NE(lFrame, nullptr);
        EXPECT_EQ(lFrame->mBuffer.GetImage()->IsAttached(), lStep.mInLentTexture);
        ASSERT_TRUE(lWindow.Upload(lFrame->mBuffer));
        lWindow.Draw(WindowOverlay{});
        LxBuffer lShown;
        ASSERT_TRUE(lWindow.ReadPicture(lShown));
        ASSERT_EQ(lShown.GetImage()->GetWidth(), lStep.mWidth);
        ASSERT_EQ(lShown.GetImage()->GetHeight(), lStep.mHeight);
        std::string lFirst;
        EXPECT_EQ(CountDifferences(*lExpected.GetImage(), *lShown.GetImage(), lFirst), 0u) << lFirst;
        lWindow.Present();
    }
    EXPECT_EQ(lHandOver.GetCounters().mTaken, std::size(kSteps));
}

INSTANTIATE_TEST_SUITE_P(Renderers, WindowLendTest, testing::ValuesIn(Renderers()),
                         [](const testing::TestParamInfo<const char*>& aInfo) { return std::string(aInfo.param); });

// The window opens at the image's size or, for an image larger than the
// screen, smaller with the image's aspect; every frame is scaled into it
// with its own aspect kept and centred.
TEST(Window, OpensFittedToTheScreenAndScalesFramesWithTheirAspectKept)
{
    struct Case
    {
        uint32_t mOpenWidth;
        uint32_t mOpenHeight;
        uint32_t mFrameWidth;
        uint32_t mFrameHeight;
        std::array<int, 4> mPicture;
    };
    // The screen is 1600 x 1200, less what the window fits into leaves for
    // a window manager's frame and panels (64 pixels each way).
    const Case kCases[] = {
        {640, 480, 640, 480, {0, 0, 640, 480}},
        {4000, 1000, 4000, 1000, {0, 0, 1536, 384}},
        {1000, 4000, 1000, 4000, {0, 0, 284, 1136}},
        {4000, 1000, 1000, 1000, {576, 0, 384, 384}},
        // Smaller than 640 x 480 both ways: grown with the aspect kept.
        {320, 240, 160, 240, {160, 0, 320, 480}},
        {320, 240, 64, 48, {0, 0, 640, 480}},
        {100, 400, 100, 400, {0, 0, 120, 480}},
    };
    for (const Case& lCase : kCases)
    {
        SCOPED_TRACE(std::to_string(lCase.mOpenWidth) + "x" + std::to_string(lCase.mOpenHeight) + " showing " +
                     std::to_string(lCase.mFrameWidth) + "x" + std::to_string(lCase.mFrameHeight));
        Window lWindow;
        std::string lError;
        ASSERT_TRUE(lWindow.Open("lxview test", lCase.mOpenWidth, lCase.mOpenHeight, lError)) << lError;
        LxBuffer lFrame;
        ASSERT_TRUE(lFrame.GetImage()->Alloc(lCase.mFrameWidth, lCase.mFrameHeight, LxPixelBGRa8).IsOK());
        ASSERT_TRUE(lWindow.Upload(lFrame));
        EXPECT_EQ(lWindow.GetPictureRect(), lCase.mPicture);
    }
}

// Full screen without a window manager: the window covers the screen, the
// picture fits it whole with the texts over it, and f again brings the
// window back.
TEST(Window, FullScreenCoversTheScreenShowsTheTextsAndIsLeft)
{
    Window lWindow;
    std::string lError;
    ASSERT_TRUE(lWindow.Open("lxview test", 640, 480, lError)) << lError;
    LxBuffer lFrame;
    ASSERT_TRUE(lFrame.GetImage()->Alloc(640, 480, LxPixelBGRa8).IsOK());
    std::memset(lFrame.GetImage()->GetDataPointer(), 0x40, lFrame.GetImage()->GetImageSize());
    ASSERT_TRUE(lWindow.Upload(lFrame));
    WindowOverlay lOverlay;
    lOverlay.mTopLines = {"Display: 30 FPS"};
    const auto lShown = [&] {
        lWindow.WaitCommands(200);
        lWindow.Draw(lOverlay);
        LxBuffer lPixels;
        EXPECT_TRUE(lWindow.ReadPixels(lPixels));
        lWindow.Present();
        // The text's box darkens the top left corner of the grey picture.
        const LxImage& lImage = *lPixels.GetImage();
        int lText = 0;
        for (uint32_t lY = 0; lY < std::min(30u, lImage.GetHeight()); ++lY)
        {
            for (uint32_t lX = 0; lX < std::min(100u, lImage.GetWidth()); ++lX)
            {
                lText += lImage.GetDataPointer()[lY * lImage.GetLinePitch() + 4 * lX] != 0x40;
            }
        }
        EXPECT_GT(lText, 100);
        return std::array<int, 2>{int(lImage.GetWidth()), int(lImage.GetHeight())};
    };
    EXPECT_EQ(lShown(), (std::array<int, 2>{640, 480}));
    lWindow.ToggleFullScreen();
    EXPECT_EQ(lShown(), (std::array<int, 2>{kScreenWidth, kScreenHeight}));
    EXPECT_EQ(lWindow.GetPictureRect(), (std::array<int, 4>{0, 0, 1600, 1200}));
    lWindow.ToggleFullScreen();
    EXPECT_EQ(lShown(), (std::array<int, 2>{640, 480}));
    EXPECT_EQ(lWindow.GetPictureRect(), (std::array<int, 4>{0, 0, 640, 480}));
}

// Sets the size of the window titled aTitle, as a user dragging its border
// would, and waits until aWindow draws at that size (the X server answers
// in its own time).
bool ResizeWindow(Window& aWindow, const char* aTitle, int aWidth, int aHeight)
{
    // SDL numbers its windows from 1; the tests have only a few.
    SDL_Window* lFound = nullptr;
    for (Uint32 lId = 1; lId < 1000 && lFound == nullptr; ++lId)
    {
        SDL_Window* lCandidate = SDL_GetWindowFromID(lId);
        if (lCandidate != nullptr && std::strcmp(SDL_GetWindowTitle(lCandidate), aTitle) == 0)
        {
            lFound = lCandidate;
        }
    }
    if (lFound == nullptr)
    {
        return false;
    }
    SDL_SetWindowSize(lFound, aWidth, aHeight);
    const auto lDeadline = std::chrono::steady_clock::now() + kRunTimeout;
    while (std::chrono::steady_clock::now() < lDeadline)
    {
        aWindow.WaitCommands(20);
        aWindow.Draw(WindowOverlay{});
        LxBuffer lPixels;
        if (aWindow.ReadPixels(lPixels) && lPixels.GetImage()->GetWidth() == uint32_t(aWidth) &&
            lPixels.GetImage()->GetHeight() == uint32_t(aHeight))
        {
            return true;
        }
    }
    return false;
}

// One overlay as the pixels show it: a 4-connected region of pixels that
// differ from the picture.
struct OverlayBox
{
    int mLeft = 0;
    int mTop = 0;
    int mRight = 0;  // the last column
    int mBottom = 0; // the last row
    size_t mPixels = 0;
    bool mBright = false; // mostly light (the histogram plot) rather than a darkened text box
    int Area() const { return (mRight - mLeft + 1) * (mBottom - mTop + 1); }
};

// The window's overlays at sizes from a small window to a large screen,
// read from the pixels over a picture of one colour: every overlay is a
// whole rectangle inside the window (no text runs out of its box or past the
// edge), none overlaps another, the status text, the chunk-data text and the
// histogram show where there is room for them, every line of text is at
// least as tall as 13 points make it, and at least half of the picture
// stays in view.
TEST(Window, OverlaysFitTheWindowWithoutOverlappingAtEverySize)
{
    struct Case
    {
        int mWidth;
        int mHeight;
        size_t mTextBoxes; // status and chunk-data text
        bool mPlot;
    };
    // 320 x 240 leaves the histogram no room beside the texts.
    const Case kCases[] = {{320, 240, 2, false}, {640, 480, 2, true}, {1024, 768, 2, true}, {1920, 1080, 2, true}};
    // The ink of a line of letters spans at least this many rows: its
    // capitals in the smallest text the overlays may use (the plot's 11
    // pixels; the texts' 13 points make 11 rows).
    constexpr int kLegibleRows = 8;
    const std::array<uint8_t, 3> kPicture = {40, 120, 200}; // blue, green, red
    constexpr const char* kTitle = "lxview layout test";

    for (const Case& lCase : kCases)
    {
        SCOPED_TRACE(std::to_string(lCase.mWidth) + "x" + std::to_string(lCase.mHeight));
        Window lWindow;
        std::string lError;
        ASSERT_TRUE(lWindow.Open(kTitle, uint32_t(lCase.mWidth), uint32_t(lCase.mHeight), lError)) << lError;
        LxBuffer lFrame;
        ASSERT_TRUE(lFrame.GetImage()->Alloc(uint32_t(lCase.mWidth), uint32_t(lCase.mHeight), LxPixelBGRa8).IsOK());
        for (uint32_t lIndex = 0; lIndex < lFrame.GetImage()->GetImageSize(); lIndex += 4)
        {
            std::copy(kPicture.begin(), kPicture.end(), lFrame.GetImage()->GetDataPointer() + lIndex);
        }
        ASSERT_TRUE(lWindow.Upload(lFrame));
        ASSERT_TRUE(ResizeWindow(lWindow, kTitle, lCase.mWidth, lCase.mHeight));
        ASSERT_EQ(lWindow.GetPictureRect(), (std::array<int, 4>{0, 0, lCase.mWidth, lCase.mHeight}));

        // What a run of lxview shows: five status lines, the chunk data and
        // the analysis' histogram.
        WindowOverlay lOverlay;
        lOverlay.mTopLines = {"GVSP/UDP Stream: 1532 images, 0 incomplete, 0 lost, 0 resent packets",
                              "Display: 30.0 FPS (target 30.0), 1532 frames shown, 0 dropped",
                              "Acquisition: running, Continuous, 1920x1080 BayerRG8",
                              "Analysis: mean 127.5, sd 73.9, 0.2 % dark, 0.1 % light",
                              "Recording: capture.mp4, 1500 frames, 48213 kB"};
        lOverlay.mBottomLines = {"ChunkTimestamp: 1234567890123", "ChunkExposureTime: 10000.0",
                                 "ChunkFrameID: 1532"};
        LxView::HistogramPlotData lData;
        lData.mTitle = "analysis, 256 bins";
        for (unsigned int lBin = 0; lBin < 256; ++lBin)
        {
            lData.mBins.push_back(100 + (lBin * 37) % 200);
        }
        lData.mDark = 20.0;
        lData.mLight = 230.0;
        LxImage lPlot;
        const std::array<uint32_t, 2> lPlotSize = lWindow.GetPlotSize();
        if (lPlotSize[0] > 0)
        {
            ASSERT_TRUE(LxView::DrawHistogram(lData, lPlotSize[0], lPlotSize[1], lPlot).IsOK());
            lOverlay.mPlot = &lPlot;
        }
        lWindow.Draw(lOverlay);
        LxBuffer lShown;
        ASSERT_TRUE(lWindow.ReadPixels(lShown));
        lWindow.Present();
        const LxImage& lImage = *lShown.GetImage();
        ASSERT_EQ(lImage.GetWidth(), uint32_t(lCase.mWidth));
        ASSERT_EQ(lImage.GetHeight(), uint32_t(lCase.mHeight));
        const auto lAt = [&lImage](int aX, int aY) {
            return lImage.GetDataPointer() + size_t(aY) * lImage.GetLinePitch() + 4 * size_t(aX);
        };
        const auto lCovered = [&](int aX, int aY) { return !std::equal(kPicture.begin(), kPicture.end(), lAt(aX, aY)); };

        // The covered pixels, gathered into regions.
        std::vector<int> lLabel(size_t(lCase.mWidth) * size_t(lCase.mHeight), -1);
        std::vector<OverlayBox> lBoxes;
        size_t lCoveredPixels = 0;
        for (int lY = 0; lY < lCase.mHeight; ++lY)
        {
            for (int lX = 0; lX < lCase.mWidth; ++lX)
            {
                if (!lCovered(lX, lY) || lLabel[size_t(lY) * lCase.mWidth + lX] >= 0)
                {
                    continue;
                }
                OverlayBox lBox{lX, lY, lX, lY, 0, false};
                size_t lLight = 0;
                std::vector<std::array<int, 2>> lStack = {{lX, lY}};
                lLabel[size_t(lY) * lCase.mWidth + lX] = int(lBoxes.size());
                while (!lStack.empty())
                {
                    const auto [lPx, lPy] = lStack.back();
                    lStack.pop_back();
                    ++lBox.mPixels;
                    const uint8_t* lPixel = lAt(lPx, lPy);
                    lLight += std::min({lPixel[0], lPixel[1], lPixel[2]}) > 160;
                    lBox.mLeft = std::min(lBox.mLeft, lPx);
                    lBox.mRight = std::max(lBox.mRight, lPx);
                    lBox.mTop = std::min(lBox.mTop, lPy);
                    lBox.mBottom = std::max(lBox.mBottom, lPy);
                    for (const auto& [lDx, lDy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
                    {
                        const int lNx = lPx + lDx;
                        const int lNy = lPy + lDy;
                        if (lNx < 0 || lNy < 0 || lNx >= lCase.mWidth || lNy >= lCase.mHeight ||
                            lLabel[size_t(lNy) * lCase.mWidth + lNx] >= 0 || !lCovered(lNx, lNy))
                        {
                            continue;
                        }
                        lLabel[size_t(lNy) * lCase.mWidth + lNx] = int(lBoxes.size());
                        lStack.push_back({lNx, lNy});
                    }
                }
                lBox.mBright = lLight * 2 > lBox.mPixels;
                lCoveredPixels += lBox.mPixels;
                lBoxes.push_back(lBox);
            }
        }

        size_t lTextBoxes = 0;
        size_t lPlots = 0;
        for (const OverlayBox& lBox : lBoxes)
        {
            SCOPED_TRACE("overlay at " + std::to_string(lBox.mLeft) + "," + std::to_string(lBox.mTop) + " to " +
                         std::to_string(lBox.mRight) + "," + std::to_string(lBox.mBottom));
            // A whole rectangle: two overlays that overlap, or text that runs
            // out of its box, make a region of another shape.
            EXPECT_EQ(lBox.mPixels, size_t(lBox.Area()));
            // Clear of the window's edges, where it would be cut.
            EXPECT_GT(lBox.mLeft, 0);
            EXPECT_GT(lBox.mTop, 0);
            EXPECT_LT(lBox.mRight, lCase.mWidth - 1);
            EXPECT_LT(lBox.mBottom, lCase.mHeight - 1);
            (lBox.mBright ? lPlots : lTextBoxes) += 1;

            // The rows that hold ink (light letters in a text box, dark ones
            // on the plot's light ground), in runs: one run a line, or more
            // lines where their letters touch; a row without ink inside a
            // line (below an i's dot) does not end its run. The plot's first
            // run is its title line.
            std::vector<int> lRuns;
            int lSinceInk = 2;
            for (int lY = lBox.mTop; lY <= lBox.mBottom; ++lY)
            {
                bool lInk = false;
                for (int lX = lBox.mLeft; lX <= lBox.mRight && !lInk; ++lX)
                {
                    const uint8_t* lPixel = lAt(lX, lY);
                    lInk = lBox.mBright ? std::max({lPixel[0], lPixel[1], lPixel[2]}) < 120
                                        : std::min({lPixel[0], lPixel[1], lPixel[2]}) > 120;
                }
                if (!lInk)
                {
                    ++lSinceInk;
                    continue;
                }
                if (lSinceInk > 1)
                {
                    lRuns.push_back(0);
                }
                lRuns.back() += lSinceInk == 1 ? 2 : 1;
                lSinceInk = 0;
            }
            ASSERT_FALSE(lRuns.empty());
            if (lBox.mBright)
            {
                lRuns.resize(1);
            }
            for (const int lRows : lRuns)
            {
                EXPECT_GE(lRows, kLegibleRows);
            }
        }
        EXPECT_EQ(lTextBoxes, lCase.mTextBoxes);
        EXPECT_EQ(lPlots, lCase.mPlot ? 1u : 0u);
        EXPECT_LE(lCoveredPixels * 2, size_t(lCase.mWidth) * size_t(lCase.mHeight));
    }
}

// Texts wider than the window break at spaces, or within a word longer than
// the width, never inside a character.
TEST(TextPainter, WrapsToTheWidthAtSpacesAndWholeCharacters)
{
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* lWindow = SDL_CreateWindow("wrap", 0, 0, 320, 240, SDL_WINDOW_HIDDEN);
    ASSERT_NE(lWindow, nullptr) << SDL_GetError();
    SDL_Renderer* lRenderer = SDL_CreateRenderer(lWindow, -1, 0);
    ASSERT_NE(lRenderer, nullptr) << SDL_GetError();
    {
        LxView::TextPainter lText(lRenderer);
        std::string lError;
        ASSERT_TRUE(lText.Open(13, lError)) << lError;
        // Room for ten characters beside the box's margins (4 pixels each side).
        const int lWidth = 10 * lText.Measure("0") + 8;
        struct Case
        {
            std::string mLine;
            std::vector<std::string> mWrapped;
        };
        const Case kCases[] = {
            {"", {""}},
            {"0123456789", {"0123456789"}},
            {"Display: 30 FPS", {"Display:", "30 FPS"}},
            {"one two three", {"one two", "three"}},
            {"0123456789abcdef", {"0123456789", "abcdef"}},
            {"0123456789 abc", {"0123456789", "abc"}},
            {"\xC2\xB5\xC2\xB5\xC2\xB5\xC2\xB5\xC2\xB5\xC2\xB5\xC2\xB5\xC2\xB5\xC2\xB5\xC2\xB5\xC2\xB5",
             {"\xC2\xB5\xC2\xB5\xC2\xB5\xC2\xB5\xC2\xB5\xC2\xB5\xC2\xB5\xC2\xB5\xC2\xB5\xC2\xB5", "\xC2\xB5"}},
        };
        for (const Case& lCase : kCases)
        {
            EXPECT_EQ(lText.Wrap({lCase.mLine}, lWidth), lCase.mWrapped) << lCase.mLine;
        }
        EXPECT_EQ(lText.Wrap({"ab cd", "ef"}, lWidth), (std::vector<std::string>{"ab cd", "ef"}));
    }
    SDL_DestroyRenderer(lRenderer);
    SDL_DestroyWindow(lWindow);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// The analysis region is drawn where it lies on the scaled picture, the
// texts and the histogram over it, and the picture elsewhere stays as it was.
TEST(Window, OverlayMarksTheRegionOnTheScaledPicture)
{
    Window lWindow;
    std::string lError;
    ASSERT_TRUE(lWindow.Open("lxview test", 640, 480, lError)) << lError;
    // A grey frame of twice the window's size: every picture pixel is 1:2.
    LxBuffer lFrame;
    ASSERT_TRUE(lFrame.GetImage()->Alloc(1280, 960, LxPixelBGRa8).IsOK());
    std::memset(lFrame.GetImage()->GetDataPointer(), 0x40, lFrame.GetImage()->GetImageSize());
    ASSERT_TRUE(lWindow.Upload(lFrame));

    WindowOverlay lOverlay;
    lOverlay.mTopLines = {"GVSP/UDP Stream: 10 images", "Display: 30 FPS"};
    lOverlay.mRegion = std::array<int, 4>{200, 200, 300, 200};
    LxView::HistogramPlotData lData;
    lData.mBins.assign(4096, 0);
    lData.mBins[100] = 50;
    lData.mBins[4000] = 100;
    LxImage lPlot;
    const std::array<uint32_t, 2> lPlotSize = lWindow.GetPlotSize();
    ASSERT_GT(lPlotSize[0], 0u);
    ASSERT_TRUE(LxView::DrawHistogram(lData, lPlotSize[0], lPlotSize[1], lPlot).IsOK());
    lOverlay.mPlot = &lPlot;
    lWindow.Draw(lOverlay);
    LxBuffer lShown;
    ASSERT_TRUE(lWindow.ReadPixels(lShown));
    const LxImage& lImage = *lShown.GetImage();
    const auto lPixel = [&](int aX, int aY) {
        const uint8_t* lAt = lImage.GetDataPointer() + aY * lImage.GetLinePitch() + 4 * aX;
        return std::array<int, 3>{lAt[0], lAt[1], lAt[2]};
    };
    // The region's corners at half its image coordinates, in the window's
    // yellow (blue 0, green 200, red 255).
    const std::array<int, 3> kYellow = {0, 200, 255};
    EXPECT_EQ(lPixel(100, 100), kYellow);
    EXPECT_EQ(lPixel(249, 100), kYellow);
    EXPECT_EQ(lPixel(100, 199), kYellow);
    EXPECT_EQ(lPixel(249, 199), kYellow);
    // Inside the region and away from every overlay, the picture.
    const std::array<int, 3> kGrey = {0x40, 0x40, 0x40};
    EXPECT_EQ(lPixel(175, 150), kGrey);
    // The texts darken the top left corner and the histogram's box the
    // bottom right one, where the picture was grey.
    EXPECT_NE(lPixel(10, 10), kGrey);
    EXPECT_NE(lPixel(630, 400), kGrey);
    lWindow.Present();
}

// Thresholds at the ends of the scale stay visible: the axes lie outside the
// plot area, and the marks inside it.
TEST(HistogramPlot, ThresholdsAtTheEndsStayClearOfTheAxes)
{
    LxView::HistogramPlotData lData;
    lData.mBins.assign(256, 10);
    lData.mDark = 0.0;
    lData.mLight = 255.0;
    LxImage lPlot;
    ASSERT_TRUE(LxView::DrawHistogram(lData, 320, 200, lPlot).IsOK());
    ASSERT_EQ(lPlot.GetWidth(), 320u);
    // Along the middle row: the axis (black), then the dark mark, the bars,
    // the light mark and the background.
    const uint8_t* lRow = lPlot.GetDataPointer() + 100 * lPlot.GetLinePitch();
    std::vector<std::array<uint8_t, 3>> lRuns;
    for (uint32_t lX = 0; lX < lPlot.GetWidth(); ++lX)
    {
        const std::array<uint8_t, 3> lPixel = {lRow[3 * lX], lRow[3 * lX + 1], lRow[3 * lX + 2]};
        if (lRuns.empty() || lRuns.back() != lPixel)
        {
            lRuns.push_back(lPixel);
        }
    }
    const auto lColour = [](const uint8_t (&aRgb)[3]) { return std::array<uint8_t, 3>{aRgb[0], aRgb[1], aRgb[2]}; };
    const auto lHas = [&lRuns](const std::vector<std::array<uint8_t, 3>>& aSequence) {
        return std::search(lRuns.begin(), lRuns.end(), aSequence.begin(), aSequence.end()) != lRuns.end();
    };
    const std::array<uint8_t, 3> kBar = lColour(LxView::HistogramColours::kBar);
    EXPECT_TRUE(lHas({{0, 0, 0}, lColour(LxView::HistogramColours::kDark), kBar}));
    EXPECT_TRUE(lHas({kBar, lColour(LxView::HistogramColours::kLight), {255, 255, 255}}));

    // Sizes out of the range and an empty histogram are refused.
    EXPECT_FALSE(LxView::DrawHistogram(lData, 100, 200, lPlot).IsOK());
    EXPECT_FALSE(LxView::DrawHistogram(lData, 320, 9000, lPlot).IsOK());
    EXPECT_FALSE(LxView::DrawHistogram(LxView::HistogramPlotData(), 320, 200, lPlot).IsOK());
}

// The newest frame wins, the one the main thread holds stays as it was, and a
// paused hand-over takes nothing.
TEST(FrameHandOver, NewestFrameWinsAndTheShownOneStaysUntouched)
{
    FrameHandOver lHandOver;
    LxBufferConverter lFirstProducer(1);
    LxBufferConverter lSecondProducer(1);
    const auto lFrame = [](uint8_t aValue, uint64_t aBlockID) {
        auto lBuffer = std::make_unique<LxBuffer>();
        EXPECT_TRUE(lBuffer->GetImage()->Alloc(8, 4, LxPixelMono8).IsOK());
        std::memset(lBuffer->GetImage()->GetDataPointer(), aValue, 32);
        lBuffer->SetBlockID(aBlockID);
        return lBuffer;
    };
    int lWakeUps = 0;
    lHandOver.SetWakeUp([&lWakeUps] { ++lWakeUps; });
    EXPECT_EQ(lHandOver.TakeNewest(), nullptr);

    ASSERT_TRUE(lHandOver.Publish(*lFrame(10, 1), 1, lFirstProducer));
    const FrameHandOver::Frame* lShownFrame = lHandOver.TakeNewest();
    ASSERT_NE(lShownFrame, nullptr);
    EXPECT_EQ(lShownFrame->mShownNumber, 1u);
    const LxBuffer* lShown = &lShownFrame->mBuffer;
    EXPECT_EQ(lShown->GetBlockID(), 1u);
    EXPECT_EQ(lShown->GetImage()->GetPixelType(), LxPixelBGRa8);
    EXPECT_EQ(lHandOver.TakeNewest(), nullptr);

    // Three frames from two producers while the first is shown: only the
    // last reaches the main thread, and the shown one keeps its pixels.
    ASSERT_TRUE(lHandOver.Publish(*lFrame(20, 2), 2, lFirstProducer));
    ASSERT_TRUE(lHandOver.Publish(*lFrame(30, 3), 3, lSecondProducer));
    ASSERT_TRUE(lHandOver.Publish(*lFrame(40, 4), 4, lFirstProducer));
    EXPECT_EQ(lShown->GetBlockID(), 1u);
    EXPECT_EQ(lShown->GetImage()->GetDataPointer()[0], 10);
    const FrameHandOver::Frame* lNewest = lHandOver.TakeNewest();
    ASSERT_NE(lNewest, nullptr);
    EXPECT_EQ(lNewest->mShownNumber, 4u);
    EXPECT_EQ(lNewest->mBuffer.GetBlockID(), 4u);
    EXPECT_EQ(lNewest->mBuffer.GetImage()->GetDataPointer()[0], 40);
    EXPECT_EQ(lHandOver.GetShown(), lNewest);

    lHandOver.SetPaused(true);
    EXPECT_FALSE(lHandOver.Publish(*lFrame(50, 5), 5, lFirstProducer));
    EXPECT_EQ(lHandOver.TakeNewest(), nullptr);
    lHandOver.SetPaused(false);

    // A frame the converter cannot take is counted, and nothing replaces the newest.
    LxBuffer lTooSmall;
    ASSERT_TRUE(lTooSmall.GetImage()->Alloc(1, 1, LxPixelBayerRG8).IsOK());
    EXPECT_FALSE(lHandOver.Publish(lTooSmall, 6, lFirstProducer));

    const FrameHandOver::Counters lCounters = lHandOver.GetCounters();
    EXPECT_EQ(lCounters.mPublished, 4u);
    EXPECT_EQ(lCounters.mSuperseded, 2u);
    EXPECT_EQ(lCounters.mTaken, 2u);
    EXPECT_EQ(lCounters.mFailed, 1u);
    // One wake-up for each frame that found no other waiting.
    EXPECT_EQ(lWakeUps, 2);
}

// A whole lxview run with --window, its standard output caught in a file.
// Events given before the run wait in SDL's queue for the window's loop;
// aDuringRun runs on a thread of its own while the viewer runs.
class WindowRun
{
public:
    explicit WindowRun(const std::string& aName)
        : mOutPath(std::filesystem::temp_directory_path() /
                   ("lxview_window_" + aName + "_" + std::to_string(getpid()) + ".out"))
    {
            SDL_InitSubSystem(SDL_INIT_EVENTS);
    }
    ~WindowRun()
    {
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
        std::error_code lError;
        std::filesystem::remove(mOutPath, lError);
    }

    static void PushKey(SDL_Keycode aKey)
    {
        SDL_Event lEvent = {};
        lEvent.type = SDL_KEYDOWN;
        lEvent.key.keysym.sym = aKey;
        SDL_PushEvent(&lEvent);
    }
    static void PushClose()
    {
        SDL_Event lEvent = {};
        lEvent.type = SDL_WINDOWEVENT;
        lEvent.window.event = SDL_WINDOWEVENT_CLOSE;
        SDL_PushEvent(&lEvent);
    }

    // The output so far.
    std::string Output() const
    {
        std::ifstream lFile(mOutPath);
        std::stringstream lText;
        lText << lFile.rdbuf();
        return lText.str();
    }
    // Waits until a status line says that the window presented a frame.
    bool WaitForPresentedFrames() const
    {
        const auto lDeadline = std::chrono::steady_clock::now() + kRunTimeout;
        while (std::chrono::steady_clock::now() < lDeadline)
        {
            const std::string lOut = Output();
            const size_t lAt = lOut.rfind("Window: ");
            if (lAt != std::string::npos && std::strtoul(lOut.c_str() + lAt + 8, nullptr, 10) > 0)
            {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Runs lxview with aArguments on this thread, SDL's main thread.
    int Run(std::vector<std::string> aArguments)
    {
        aArguments.insert(aArguments.begin(), "lxview");
        std::vector<const char*> lArgv;
        for (const std::string& lArgument : aArguments)
        {
            lArgv.push_back(lArgument.c_str());
        }
        LxView::Options lOptions;
        std::string lError;
        EXPECT_EQ(LxView::ParseOptions(static_cast<int>(lArgv.size()), lArgv.data(), lOptions, lError),
                  LxView::ParseOutcome::Run)
            << lError;
        LxView::Settings lSettings;
        std::atomic<bool> lInterrupted{false};
        LxView::Viewer lViewer(lOptions, lSettings, lInterrupted);

        std::fflush(stdout);
        const int lSaved = dup(STDOUT_FILENO);
        std::FILE* lOut = std::fopen(mOutPath.c_str(), "w");
        dup2(fileno(lOut), STDOUT_FILENO);
        const int lStatus = lViewer.Run();
        std::fflush(stdout);
        dup2(lSaved, STDOUT_FILENO);
        close(lSaved);
        std::fclose(lOut);
        return lStatus;
    }

private:
    std::filesystem::path mOutPath;
};

std::vector<std::string> CameraArguments(const char* aFrameRate)
{
    return {"--width", "96", "--height", "64", "--frame-rate", aFrameRate, "--status-period", "0.05"};
}

// s writes the shown frame (the first one when pressed before it came) under
// the default name in the current folder, and q stops the run as Ctrl-C
// does: the same summary, every buffer back.
TEST(WindowRun, SnapshotKeyWritesTheShownFrameAndQuitStopsCleanly)
{
    // A folder of its own, new and empty: a file left by an earlier run (of
    // a process that had this one's id) would pass for the snapshot.
    std::string lTemplate = (std::filesystem::temp_directory_path() / "lxview_window_snapshot_XXXXXX").string();
    ASSERT_NE(mkdtemp(lTemplate.data()), nullptr);
    const std::filesystem::path lFolder = lTemplate;
    const std::filesystem::path lStarted = std::filesystem::current_path();
    std::filesystem::current_path(lFolder);
    const auto lSnapshot = [&lFolder]() -> std::filesystem::path {
        for (const auto& lEntry : std::filesystem::directory_iterator(lFolder))
        {
            if (lEntry.path().filename().string().rfind("lxview-", 0) == 0 && lEntry.path().extension() == ".png")
            {
                return lEntry.path();
            }
        }
        return {};
    };

    WindowRun lRun("quit");
    WindowRun::PushKey(SDLK_s);
    std::thread lKeys([&lSnapshot] {
        const auto lDeadline = std::chrono::steady_clock::now() + kRunTimeout;
        while (lSnapshot().empty() && std::chrono::steady_clock::now() < lDeadline)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        WindowRun::PushKey(SDLK_q);
    });
    std::vector<std::string> lArguments = CameraArguments("200");
    lArguments.push_back("--window");
    const int lStatus = lRun.Run(lArguments);
    lKeys.join();
    std::filesystem::current_path(lStarted);

    const std::string lOut = lRun.Output();
    EXPECT_EQ(lStatus, LxView::kExitOK) << lOut;
    EXPECT_THAT(lOut, testing::HasSubstr("Summary: "));
    EXPECT_THAT(lOut, testing::HasSubstr("Stopped: quit; all 50 buffers back in the pipeline; device unlocked"));
    const std::filesystem::path lFile = lSnapshot();
    ASSERT_FALSE(lFile.empty()) << "no snapshot in " << lFolder;
    EXPECT_THAT(lOut, testing::HasSubstr("Snapshot: " + lFile.filename().string()));
    LxImageFile lReader;
    LxImage lImage;
    ASSERT_TRUE(lReader.Read(lFile.c_str(), lImage).IsOK());
    EXPECT_EQ(lImage.GetWidth(), 96u);
    EXPECT_EQ(lImage.GetHeight(), 64u);
    std::filesystem::remove_all(lFolder);
}

// Closing the window while the camera sends 1000 frames a second ends the
// run within a second, cleanly.
TEST(WindowRun, ClosingTheWindowAtAThousandFramesASecondStopsWithinASecond)
{
    WindowRun lRun("close");
    std::atomic<int64_t> lClosedAt{0};
    std::thread lCloser([&lRun, &lClosedAt] {
        EXPECT_TRUE(lRun.WaitForPresentedFrames());
        lClosedAt.store(std::chrono::steady_clock::now().time_since_epoch().count());
        WindowRun::PushClose();
    });
    std::vector<std::string> lArguments = CameraArguments("1000");
    lArguments.push_back("--window");
    const int lStatus = lRun.Run(lArguments);
    const auto lEnded = std::chrono::steady_clock::now();
    lCloser.join();
    const std::chrono::steady_clock::duration lStopTime =
        lEnded - std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(lClosedAt.load()));
    const std::string lOut = lRun.Output();
    EXPECT_EQ(lStatus, LxView::kExitOK) << lOut;
    EXPECT_THAT(lOut, testing::HasSubstr("Stopped: window closed; all 250 buffers back in the pipeline"));
    EXPECT_LT(lStopTime, std::chrono::seconds(1));
}

} // namespace
