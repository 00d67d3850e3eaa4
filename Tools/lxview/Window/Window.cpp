#include "Window/Window.h"

#include "HistogramPlot.h"

#include <LxSdk/LxImage.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace LxView
{

namespace
{

constexpr int kFontPoints = 13;
constexpr int kMargin = 8;
// The histogram plot's share of the window's width, its aspect, and how
// much of the picture shows through it.
constexpr double kPlotShare = 0.45;
constexpr double kPlotAspect = 0.625;
constexpr Uint8 kPlotAlpha = 220;
// Smaller images open a window of at least this size (one side reaching it,
// the aspect kept), so that the texts have room; the picture is scaled up.
constexpr int kMinWindowWidth = 640;
constexpr int kMinWindowHeight = 480;
// What a window manager may take for its frame and panels around the window
// when it is fitted to the screen.
constexpr int kScreenReserve = 64;
// The picture's texture format: BGRa8's bytes as they are (B, G, R, unused),
// which renderers take without converting a pixel. SDL names packed formats
// by the 32-bit value, so the name follows the byte order.
constexpr Uint32 kPictureFormat =
    SDL_BYTEORDER == SDL_LIL_ENDIAN ? SDL_PIXELFORMAT_XRGB8888 : SDL_PIXELFORMAT_BGRX8888;

// A variable that is set but empty counts as not set.
bool IsSet(const char* aName)
{
    const char* lValue = std::getenv(aName);
    return lValue != nullptr && lValue[0] != '\0';
}

// The largest size of aWidth x aHeight's aspect that fits aMaxWidth x aMaxHeight
// (the size itself when it fits).
std::array<int, 2> Fit(int aWidth, int aHeight, int aMaxWidth, int aMaxHeight)
{
    if (aWidth <= 0 || aHeight <= 0 || aMaxWidth <= 0 || aMaxHeight <= 0)
    {
        return {0, 0};
    }
    if (aWidth <= aMaxWidth && aHeight <= aMaxHeight)
    {
        return {aWidth, aHeight};
    }
    // The tighter direction decides: 1920 x 1200 into 1856 x 1016 gives min(0.967, 0.847), so the
    // result is 1626 x 1016.
    const double lScale =
        std::min(static_cast<double>(aMaxWidth) / aWidth, static_cast<double>(aMaxHeight) / aHeight);
    // A very flat picture could round to nothing: 10000 x 2 into 1000 x 1000 would be 0.2 high,
    // which becomes 1.
    return {std::max(1, static_cast<int>(std::lround(aWidth * lScale))),
            std::max(1, static_cast<int>(std::lround(aHeight * lScale)))};
}

// The first aCount of aLines; when some are left out, the last one shown
// says how many.
std::vector<std::string> FirstLines(const std::vector<std::string>& aLines, size_t aCount)
{
    if (aCount >= aLines.size())
    {
        return aLines;
    }
    if (aCount == 0)
    {
        return {};
    }
    std::vector<std::string> lShown(aLines.begin(), aLines.begin() + static_cast<std::ptrdiff_t>(aCount - 1));
    lShown.push_back("\xE2\x80\xA6 " + std::to_string(aLines.size() - lShown.size()) + " more lines");
    return lShown;
}

// Works on key codes, not key positions, so the letters follow the user's keyboard layout. Other
// keys give no command.
std::optional<WindowCommand> CommandForKey(SDL_Keycode aKey)
{
    switch (aKey)
    {
    case SDLK_q:
    case SDLK_ESCAPE:
        return WindowCommand::Quit;
    case SDLK_SPACE:
        return WindowCommand::TogglePause;
    case SDLK_s:
        return WindowCommand::Snapshot;
    case SDLK_h:
        return WindowCommand::ToggleHistogram;
    case SDLK_o:
        return WindowCommand::ToggleOverlay;
    case SDLK_r:
        return WindowCommand::ToggleRangeFilter;
    case SDLK_f:
        return WindowCommand::ToggleFullScreen;
    default:
        return std::nullopt;
    }
}

} // namespace

bool Window::HasDisplay()
{
    return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY");
}

Window::Window() = default;

Window::~Window()
{
    mText.reset();
    for (const LentTexture& lLent : mLent)
    {
        if (lLent.mTexture != nullptr)
        {
            SDL_DestroyTexture(lLent.mTexture);
        }
    }
    for (SDL_Texture* lTexture : {mTexture, mPlotTexture})
    {
        if (lTexture != nullptr)
        {
            SDL_DestroyTexture(lTexture);
        }
    }
    if (mRenderer != nullptr)
    {
        SDL_DestroyRenderer(mRenderer);
    }
    if (mWindow != nullptr)
    {
        SDL_DestroyWindow(mWindow);
    }
    if (mVideoStarted)
    {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        // What the video started (events, hints) ends with it unless a
        // caller of ours still uses SDL.
        if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0)
        {
            SDL_Quit();
        }
    }
}

bool Window::Open(const std::string& aTitle, uint32_t aWidth, uint32_t aHeight, std::string& aError)
{
    // Ctrl-C stays lxview's own: SDL would otherwise turn it into a quit event.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Scaled pictures keep their pixels sharp; at 1:1 every pixel is its own.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    {
        aError = std::string("cannot start the window system (") + SDL_GetError() + ")";
        return false;
    }
    mVideoStarted = true;
    mWakeUpEvent = SDL_RegisterEvents(1);
    if (mWakeUpEvent == static_cast<uint32_t>(-1))
    {
        aError = "cannot register the window's wake-up event";
        mWakeUpEvent = 0;
        return false;
    }

    SDL_Rect lBounds = {0, 0, 0, 0};
    int lMaxWidth = static_cast<int>(aWidth);
    int lMaxHeight = static_cast<int>(aHeight);
    if (SDL_GetDisplayUsableBounds(0, &lBounds) == 0)
    {
        lMaxWidth = std::max(1, lBounds.w - kScreenReserve);
        lMaxHeight = std::max(1, lBounds.h - kScreenReserve);
    }
    int lWidth = static_cast<int>(aWidth);
    int lHeight = static_cast<int>(aHeight);
    const double lGrow = std::min(double(kMinWindowWidth) / std::max(lWidth, 1), double(kMinWindowHeight) / std::max(lHeight, 1));
    if (lGrow > 1.0)
    {
        lWidth = static_cast<int>(std::lround(lWidth * lGrow));
        lHeight = static_cast<int>(std::lround(lHeight * lGrow));
    }
    const std::array<int, 2> lSize = Fit(lWidth, lHeight, lMaxWidth, lMaxHeight);
    mWindow = SDL_CreateWindow(aTitle.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, std::max(1, lSize[0]),
                               std::max(1, lSize[1]), SDL_WINDOW_RESIZABLE);
    if (mWindow == nullptr)
    {
        aError = std::string("cannot open the window (") + SDL_GetError() + ")";
        return false;
    }
    mRenderer = SDL_CreateRenderer(mWindow, -1, 0);
    if (mRenderer == nullptr)
    {
        aError = std::string("cannot draw in the window (") + SDL_GetError() + ")";
        return false;
    }
    mText = std::make_unique<TextPainter>(mRenderer);
    return mText->Open(kFontPoints, aError);
}

std::vector<WindowCommand> Window::WaitCommands(int aTimeoutMs)
{
    std::vector<WindowCommand> lCommands;
    SDL_Event lEvent;
    // A negative timeout would make SDL wait without limit, so it is raised to 0.
    bool lHave = SDL_WaitEventTimeout(&lEvent, std::max(0, aTimeoutMs)) != 0;
    while (lHave)
    {
        if (lEvent.type == SDL_QUIT)
        {
            lCommands.push_back(WindowCommand::Close);
        }
        else if (lEvent.type == SDL_KEYDOWN && lEvent.key.repeat == 0)
        {
            // Repeats from a held key were filtered out above; otherwise holding space would
            // switch the pause on and off.
            if (const std::optional<WindowCommand> lCommand = CommandForKey(lEvent.key.keysym.sym))
            {
                lCommands.push_back(*lCommand);
            }
        }
        else if (lEvent.type == SDL_WINDOWEVENT)
        {
            switch (lEvent.window.event)
            {
            case SDL_WINDOWEVENT_CLOSE:
                // SDL also sends SDL_QUIT when the last window closes, so one click may yield
                // Close twice. Callers have to accept that.
                lCommands.push_back(WindowCommand::Close);
                break;
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_SIZE_CHANGED:
            case SDL_WINDOWEVENT_DISPLAY_CHANGED:
                lCommands.push_back(WindowCommand::Redraw);
                break;
            default:
                break;
            }
        }
        else if (mWakeUpEvent != 0 && lEvent.type == mWakeUpEvent)
        {
            lCommands.push_back(WindowCommand::FrameReady);
        }
        // Takes whatever else is queued without waiting again.
        lHave = SDL_PollEvent(&lEvent) != 0;
    }
    return lCommands;
}

void Window::LendTextures(FrameHandOver& aHandOver)
{
    aHandOver.SetLender([this](LxBuffer& aBuffer) { Lend(aBuffer); });
}

std::vector<Window::LentTexture>::iterator Window::FindLent(const LxBuffer& aBuffer)
{
    return std::find_if(mLent.begin(), mLent.end(),
                        [&aBuffer](const LentTexture& aLent) { return aLent.mBuffer == &aBuffer; });
}

void Window::Lend(LxBuffer& aBuffer)
{
    auto lLent = FindLent(aBuffer);
    if (lLent == mLent.end())
    {
        lLent = mLent.insert(mLent.end(), LentTexture{&aBuffer, nullptr, nullptr});
    }
    // The buffer leaves the texture it was lent before, whatever comes next,
    // so that it never points at memory that is not lent to it. The texture
    // is locked again below, so it is no longer the picture Draw shows: the
    // upload of the frame taken now gives the next one.
    LxImage* lImage = aBuffer.GetImage();
    if (lImage->IsAttached())
    {
        // A failed allocation leaves the image empty; the producer's conversion then fails and is counted.
        (void)lImage->Alloc(1, 1, FrameHandOver::kPixelType);
    }
    if (lLent->mLocked != nullptr)
    {
        SDL_UnlockTexture(lLent->mTexture);
        lLent->mLocked = nullptr;
    }
    if (lLent->mTexture == mShown)
    {
        mShown = nullptr;
    }
    void* lPixels = nullptr;
    int lPitch = 0;
    if (mRenderer == nullptr || mTextureWidth == 0 || mTextureHeight == 0 ||
        !FitTexture(lLent->mTexture, kPictureFormat, mTextureWidth, mTextureHeight) ||
        SDL_LockTexture(lLent->mTexture, nullptr, &lPixels, &lPitch) != 0)
    {
        return;
    }
    const int64_t lPadding = int64_t(lPitch) - int64_t(mTextureWidth) * 4;
    if (lPadding < 0 || lPadding > UINT16_MAX ||
        !lImage->Attach(lPixels, mTextureWidth, mTextureHeight, FrameHandOver::kPixelType, uint16_t(lPadding))
             .IsOK())
    {
        SDL_UnlockTexture(lLent->mTexture);
        return;
    }
    lLent->mLocked = lPixels;
}

bool Window::Upload(const LxBuffer& aFrame)
{
    const LxImage* lImage = aFrame.GetImage();
    if (mRenderer == nullptr || lImage->GetPixelType() != FrameHandOver::kPixelType || lImage->GetWidth() == 0 ||
        lImage->GetHeight() == 0 || lImage->GetDataPointer() == nullptr)
    {
        return false;
    }
    SDL_Texture** lTexture = &mTexture;
    bool lInTexture = false;
    const auto lLent = FindLent(aFrame);
    if (lLent != mLent.end())
    {
        lTexture = &lLent->mTexture;
        if (lLent->mLocked != nullptr)
        {
            // Converted into the texture, unless the frame's size differed
            // from the one it was lent for.
            lInTexture = lImage->GetDataPointer() == lLent->mLocked;
            SDL_UnlockTexture(lLent->mTexture);
            lLent->mLocked = nullptr;
        }
    }
    mShown = nullptr;
    if (!lInTexture &&
        (!FitTexture(*lTexture, kPictureFormat, lImage->GetWidth(), lImage->GetHeight()) ||
         SDL_UpdateTexture(*lTexture, nullptr, lImage->GetDataPointer(), static_cast<int>(lImage->GetLinePitch())) !=
             0))
    {
        mTextureWidth = 0;
        mTextureHeight = 0;
        return false;
    }
    mShown = *lTexture;
    mTextureWidth = lImage->GetWidth();
    mTextureHeight = lImage->GetHeight();
    return true;
}

bool Window::FitTexture(SDL_Texture*& aTexture, uint32_t aFormat, uint32_t aWidth, uint32_t aHeight)
{
    if (aTexture != nullptr)
    {
        Uint32 lFormat = 0;
        int lWidth = 0;
        int lHeight = 0;
        if (SDL_QueryTexture(aTexture, &lFormat, nullptr, &lWidth, &lHeight) == 0 && lFormat == aFormat &&
            lWidth == static_cast<int>(aWidth) && lHeight == static_cast<int>(aHeight))
        {
            // The usual case while the frame size stays the same: the texture is reused and only
            // its pixels are replaced.
            return true;
        }
        SDL_DestroyTexture(aTexture);
    }
    // Overwrites the pointer just destroyed, with null on failure, so no stale texture can be used
    // or destroyed twice.
    aTexture = SDL_CreateTexture(mRenderer, aFormat, SDL_TEXTUREACCESS_STREAMING, static_cast<int>(aWidth),
                                 static_cast<int>(aHeight));
    return aTexture != nullptr;
}

std::array<int, 4> Window::GetPictureRect() const
{
    int lWidth = 0;
    int lHeight = 0;
    if (mRenderer == nullptr || mShown == nullptr || SDL_GetRendererOutputSize(mRenderer, &lWidth, &lHeight) != 0)
    {
        return {0, 0, 0, 0};
    }
    const std::array<int, 2> lFitted = [&]() -> std::array<int, 2> {
        // Scaled up as well as down: the picture fills the window's width or height.
        const double lScale = std::min(static_cast<double>(lWidth) / mTextureWidth,
                                       static_cast<double>(lHeight) / mTextureHeight);
        return {static_cast<int>(std::lround(mTextureWidth * lScale)),
                static_cast<int>(std::lround(mTextureHeight * lScale))};
    }();
    return {(lWidth - lFitted[0]) / 2, (lHeight - lFitted[1]) / 2, lFitted[0], lFitted[1]};
}

void Window::Draw(const WindowOverlay& aOverlay)
{
    if (mRenderer == nullptr)
    {
        return;
    }
    int lWidth = 0;
    int lHeight = 0;
    SDL_GetRendererOutputSize(mRenderer, &lWidth, &lHeight);
    const std::array<int, 4> lPicture = GetPictureRect();
    // A picture that covers the window leaves nothing to clear.
    if (mShown == nullptr || lPicture[0] > 0 || lPicture[1] > 0 || lPicture[2] < lWidth || lPicture[3] < lHeight)
    {
        SDL_SetRenderDrawBlendMode(mRenderer, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(mRenderer, 0, 0, 0, 255);
        SDL_RenderClear(mRenderer);
    }
    if (mShown != nullptr)
    {
        const SDL_Rect lTarget = {lPicture[0], lPicture[1], lPicture[2], lPicture[3]};
        SDL_RenderCopy(mRenderer, mShown, nullptr, &lTarget);
    }

    if (aOverlay.mRegion && mTextureWidth > 0 && mTextureHeight > 0)
    {
        const double lScaleX = static_cast<double>(lPicture[2]) / mTextureWidth;
        const double lScaleY = static_cast<double>(lPicture[3]) / mTextureHeight;
        const std::array<int, 4>& lRegion = *aOverlay.mRegion;
        const SDL_Rect lRect = {lPicture[0] + static_cast<int>(std::lround(lRegion[0] * lScaleX)),
                                lPicture[1] + static_cast<int>(std::lround(lRegion[1] * lScaleY)),
                                std::max(1, static_cast<int>(std::lround(lRegion[2] * lScaleX))),
                                std::max(1, static_cast<int>(std::lround(lRegion[3] * lScaleY)))};
        SDL_SetRenderDrawBlendMode(mRenderer, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(mRenderer, 255, 200, 0, 255);
        SDL_RenderDrawRect(mRenderer, &lRect);
    }

    if (mText)
    {
        DrawOverlays(aOverlay, lWidth, lHeight);
        mText->EndFrame();
    }
}

void Window::DrawOverlays(const WindowOverlay& aOverlay, int aWidth, int aHeight)
{
    // The texts wrap to the window's width. The status text takes at most a
    // third of the window's height and the chunk-data text at the bottom a
    // quarter, and all overlays together at most half of its area (the chunk
    // data gives way first, the histogram above it is left out when it does
    // not fit), so that they never cover each other or most of the picture.
    const int lRoom = aHeight - 2 * kMargin;
    const std::vector<std::string> lTop = mText->Wrap(aOverlay.mTopLines, aWidth - 2 * kMargin);
    const std::vector<std::string> lBottom = mText->Wrap(aOverlay.mBottomLines, aWidth - 2 * kMargin);
    size_t lTopCount = std::min(lTop.size(), mText->LinesFitting(lRoom / 3));
    size_t lBottomCount = std::min(lBottom.size(), mText->LinesFitting(lRoom / 4));
    const int64_t lBudget = int64_t(aWidth) * aHeight / 2;
    const auto lCovered = [&] {
        int64_t lArea = 0;
        for (const std::vector<std::string>& lLines : {FirstLines(lTop, lTopCount), FirstLines(lBottom, lBottomCount)})
        {
            lArea += int64_t(mText->BoxWidth(lLines)) * mText->BoxHeight(lLines.size());
        }
        return lArea;
    };
    while (lBottomCount > 0 && lCovered() > lBudget)
    {
        --lBottomCount;
    }
    while (lTopCount > 0 && lCovered() > lBudget)
    {
        --lTopCount;
    }
    const std::vector<std::string> lTopShown = FirstLines(lTop, lTopCount);
    const std::vector<std::string> lBottomShown = FirstLines(lBottom, lBottomCount);
    const int lTopEnd = kMargin + mText->DrawLines(lTopShown, kMargin, kMargin);
    const int lBottomTop = aHeight - kMargin - mText->BoxHeight(lBottomShown.size());
    mText->DrawLines(lBottomShown, kMargin, lBottomTop);
    if (aOverlay.mPlot == nullptr)
    {
        return;
    }
    const int lPlotBottom = lBottomShown.empty() ? aHeight - kMargin : lBottomTop - kMargin;
    const int64_t lPlotArea = int64_t(aOverlay.mPlot->GetWidth()) * aOverlay.mPlot->GetHeight();
    if (lPlotBottom - static_cast<int>(aOverlay.mPlot->GetHeight()) >= lTopEnd + kMargin &&
        lCovered() + lPlotArea <= lBudget)
    {
        DrawPlot(*aOverlay.mPlot, aWidth - kMargin, lPlotBottom);
    }
}

void Window::DrawPlot(const LxImage& aPlot, int aRight, int aBottom)
{
    if (aPlot.GetPixelType() != LxPixelRGB8 || aPlot.GetWidth() == 0 || aPlot.GetHeight() == 0 ||
        !FitTexture(mPlotTexture, SDL_PIXELFORMAT_RGB24, aPlot.GetWidth(), aPlot.GetHeight()) ||
        SDL_UpdateTexture(mPlotTexture, nullptr, aPlot.GetDataPointer(), static_cast<int>(aPlot.GetLinePitch())) != 0)
    {
        return;
    }
    const int lWidth = static_cast<int>(aPlot.GetWidth());
    const int lHeight = static_cast<int>(aPlot.GetHeight());
    const SDL_Rect lTarget = {aRight - lWidth, aBottom - lHeight, lWidth, lHeight};
    SDL_SetTextureBlendMode(mPlotTexture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureAlphaMod(mPlotTexture, kPlotAlpha);
    SDL_RenderCopy(mRenderer, mPlotTexture, nullptr, &lTarget);
}

void Window::Present()
{
    if (mRenderer != nullptr)
    {
        SDL_RenderPresent(mRenderer);
    }
}

bool Window::ReadPixels(LxBuffer& aImage)
{
    int lWidth = 0;
    int lHeight = 0;
    return mRenderer != nullptr && SDL_GetRendererOutputSize(mRenderer, &lWidth, &lHeight) == 0 &&
           ReadTarget(lWidth, lHeight, aImage);
}

bool Window::ReadPicture(LxBuffer& aImage)
{
    if (mRenderer == nullptr || mShown == nullptr || SDL_RenderTargetSupported(mRenderer) != SDL_TRUE)
    {
        return false;
    }
    // The picture copied 1:1 into a texture of its size, without blending,
    // keeps every byte of blue, green and red.
    const int lWidth = static_cast<int>(mTextureWidth);
    const int lHeight = static_cast<int>(mTextureHeight);
    SDL_Texture* lTarget =
        SDL_CreateTexture(mRenderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, lWidth, lHeight);
    if (lTarget == nullptr)
    {
        return false;
    }
    bool lRead = false;
    if (SDL_SetRenderTarget(mRenderer, lTarget) == 0)
    {
        lRead = SDL_RenderCopy(mRenderer, mShown, nullptr, nullptr) == 0 && ReadTarget(lWidth, lHeight, aImage);
        SDL_SetRenderTarget(mRenderer, nullptr);
    }
    SDL_DestroyTexture(lTarget);
    return lRead;
}

bool Window::ReadTarget(int aWidth, int aHeight, LxBuffer& aImage)
{
    if (aWidth <= 0 || aHeight <= 0)
    {
        return false;
    }
    LxImage* lImage = aImage.GetImage();
    if (!lImage->Alloc(static_cast<uint32_t>(aWidth), static_cast<uint32_t>(aHeight), FrameHandOver::kPixelType)
             .IsOK())
    {
        return false;
    }
    const SDL_Rect lArea = {0, 0, aWidth, aHeight};
    return SDL_RenderReadPixels(mRenderer, &lArea, SDL_PIXELFORMAT_BGRA32, lImage->GetDataPointer(),
                                static_cast<int>(lImage->GetLinePitch())) == 0;
}

void Window::ToggleFullScreen()
{
    if (mWindow == nullptr)
    {
        return;
    }
    // A borderless window over the whole screen rather than SDL's full
    // screen modes, which need a window manager to resize the window (without
    // one the picture is drawn at the old size, zoomed and cropped, and the
    // window does not come back).
    if (mRestore)
    {
        SDL_SetWindowBordered(mWindow, SDL_TRUE);
        SDL_SetWindowSize(mWindow, (*mRestore)[2], (*mRestore)[3]);
        SDL_SetWindowPosition(mWindow, (*mRestore)[0], (*mRestore)[1]);
        mRestore.reset();
        return;
    }
    SDL_Rect lScreen = {0, 0, 0, 0};
    const int lDisplay = SDL_GetWindowDisplayIndex(mWindow);
    if (lDisplay < 0 || SDL_GetDisplayBounds(lDisplay, &lScreen) != 0)
    {
        return;
    }
    std::array<int, 4> lWas = {0, 0, 0, 0};
    SDL_GetWindowPosition(mWindow, &lWas[0], &lWas[1]);
    SDL_GetWindowSize(mWindow, &lWas[2], &lWas[3]);
    mRestore = lWas;
    SDL_SetWindowBordered(mWindow, SDL_FALSE);
    SDL_SetWindowPosition(mWindow, lScreen.x, lScreen.y);
    SDL_SetWindowSize(mWindow, lScreen.w, lScreen.h);
    SDL_RaiseWindow(mWindow);
}

std::array<uint32_t, 2> Window::GetPlotSize() const
{
    int lWidth = 0;
    int lHeight = 0;
    if (mRenderer == nullptr || SDL_GetRendererOutputSize(mRenderer, &lWidth, &lHeight) != 0)
    {
        return {0, 0};
    }
    const double lPlotWidth = std::clamp(lWidth * kPlotShare, double(kHistogramPlotMinWidth), double(kHistogramPlotWidth));
    const double lPlotHeight = std::max(lPlotWidth * kPlotAspect, double(kHistogramPlotMinHeight));
    if (lPlotWidth + 2 * kMargin > lWidth || lPlotHeight + 2 * kMargin > lHeight)
    {
        return {0, 0};
    }
    return {static_cast<uint32_t>(lPlotWidth), static_cast<uint32_t>(lPlotHeight)};
}

std::string Window::GetRendererName() const
{
    SDL_RendererInfo lInfo;
    if (mRenderer == nullptr || SDL_GetRendererInfo(mRenderer, &lInfo) != 0)
    {
        return "none";
    }
    return lInfo.name;
}

} // namespace LxView
