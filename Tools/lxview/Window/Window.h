#pragma once

#include "Window/TextPainter.h"

#include <LxSdk/LxBuffer.h>
#include <LxSdk/LxImage.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Window;

namespace LxView
{

// What the user asked for with a key or the window's controls.
enum class WindowCommand
{
    Quit,              // q or Escape
    Close,             // the window was closed
    TogglePause,       // space
    Snapshot,          // s
    ToggleHistogram,   // h
    ToggleOverlay,     // o
    ToggleRangeFilter, // r
    ToggleFullScreen,  // f
    Redraw,            // the window was exposed, resized or moved between screens
    FrameReady,        // a producer published a frame
};

// What is drawn over the picture.
struct WindowOverlay
{
    std::vector<std::string> mTopLines;    // stream information, display rate, state
    std::vector<std::string> mBottomLines; // chunk-data text
    // The histogram plot (RGB8), drawn in the bottom right corner.
    const LxImage* mPlot = nullptr;
    // In image pixels: x, y, width, height.
    std::optional<std::array<int, 4>> mRegion;
};

// An SDL window that shows BGRa8 frames scaled to fit with their aspect
// kept, with text and a histogram over them. Every method runs on the main
// thread: SDL wants its video calls there.
class Window
{
public:
    // Whether a display server is named in the environment (DISPLAY or
    // WAYLAND_DISPLAY). Without one SDL cannot open a window.
    static bool HasDisplay();

    Window();
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Starts SDL's video, loads the font and opens the window at aWidth x
    // aHeight: larger with the same aspect when that is smaller than 640 x
    // 480 both ways, smaller when it does not fit the screen. False with a
    // one-line aError.
    bool Open(const std::string& aTitle, uint32_t aWidth, uint32_t aHeight, std::string& aError);

    // The event type producers post to wake the main thread (SDL_PushEvent
    // may be called from any thread). 0 before Open.
    uint32_t GetWakeUpEventType() const { return mWakeUpEvent; }

    // Waits up to aTimeoutMs for the first event, then takes every pending
    // one, and returns what they ask for in order.
    std::vector<WindowCommand> WaitCommands(int aTimeoutMs);

    // Uploads aFrame (BGRa8) as the picture to show; the frame may be
    // reused once this returns. False (nothing changes) for another form.
    bool Upload(const LxBuffer& aFrame);
    // Draws the picture and aOverlay into the back buffer; Present shows it.
    void Draw(const WindowOverlay& aOverlay);
    void Present();
    // The back buffer as BGRa8 (after Draw, before Present), for checks.
    bool ReadPixels(LxBuffer& aImage);

    // Covers the screen with the window, or gives it back its place and size.
    void ToggleFullScreen();
    // Where the picture lands in the window, in window pixels: x, y, width,
    // height. Empty before the first upload.
    std::array<int, 4> GetPictureRect() const;
    std::string GetRendererName() const;
    // The size to draw the histogram plot at for the window as it is now,
    // shown at 1:1; {0, 0} when the window is too small for one.
    std::array<uint32_t, 2> GetPlotSize() const;

private:
    // Uploads the plot and draws it, at 1:1, with its lower right corner at aRight, aBottom.
    void DrawPlot(const LxImage& aPlot, int aRight, int aBottom);
    // A streaming texture of the size and SDL pixel format, made anew when
    // either changes. False when SDL cannot make one.
    bool FitTexture(SDL_Texture*& aTexture, uint32_t aFormat, uint32_t aWidth, uint32_t aHeight);

    bool mVideoStarted = false;
    SDL_Window* mWindow = nullptr;
    SDL_Renderer* mRenderer = nullptr;
    SDL_Texture* mTexture = nullptr;
    uint32_t mTextureWidth = 0;
    uint32_t mTextureHeight = 0;
    SDL_Texture* mPlotTexture = nullptr;
    uint32_t mWakeUpEvent = 0;
    std::unique_ptr<TextPainter> mText;
    // In full screen: the window's place and size before (x, y, width, height).
    std::optional<std::array<int, 4>> mRestore;
};

} // namespace LxView
