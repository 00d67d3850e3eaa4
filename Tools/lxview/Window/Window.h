#pragma once

#include "Window/FrameHandOver.h"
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

    // Before aHandOver's producers run: its frames are converted straight
    // into the window's textures. Each slot the main thread gives back is
    // attached to a streaming texture of the last picture's size, locked for
    // it, and Upload only unlocks the texture. The window must outlive the
    // producers' and the main thread's use of aHandOver.
    void LendTextures(FrameHandOver& aHandOver);

    // Makes aFrame (BGRa8) the picture to show: a frame converted into a
    // texture the window lent is unlocked and shown as it is, any other is
    // copied into a texture; the frame may be reused once this returns.
    // False for another form, and then no picture is shown.
    bool Upload(const LxBuffer& aFrame);
    // The shown picture at its own size as BGRa8, read back from the renderer
    // (a lent frame's pixels belong to SDL once its texture is unlocked).
    // False before a picture is shown or where the renderer cannot.
    bool ReadPicture(LxBuffer& aImage);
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
    // FrameHandOver's lender: attaches aBuffer's image to a locked texture.
    void Lend(LxBuffer& aBuffer);
    // Reads aWidth x aHeight pixels of the render target into aImage as BGRa8.
    bool ReadTarget(int aWidth, int aHeight, LxBuffer& aImage);
    // The texts and the histogram, laid out for a window of aWidth x aHeight.
    void DrawOverlays(const WindowOverlay& aOverlay, int aWidth, int aHeight);
    // Uploads the plot and draws it, at 1:1, with its lower right corner at aRight, aBottom.
    void DrawPlot(const LxImage& aPlot, int aRight, int aBottom);
    // A streaming texture of the size and SDL pixel format, made anew when
    // either changes. False when SDL cannot make one.
    bool FitTexture(SDL_Texture*& aTexture, uint32_t aFormat, uint32_t aWidth, uint32_t aHeight);

    bool mVideoStarted = false;
    SDL_Window* mWindow = nullptr;
    SDL_Renderer* mRenderer = nullptr;
    // Frames that were not converted into a lent texture are copied into this one.
    SDL_Texture* mTexture = nullptr;
    // A texture lent to a hand-over's slot, and where it is locked (null
    // while it is not).
    struct LentTexture
    {
        const LxBuffer* mBuffer = nullptr;
        SDL_Texture* mTexture = nullptr;
        void* mLocked = nullptr;
    };
    std::vector<LentTexture> mLent;
    // The entry of the texture lent to aBuffer, or mLent's end.
    std::vector<LentTexture>::iterator FindLent(const LxBuffer& aBuffer);
    // The picture Draw shows (mTexture or a lent one, never a locked one) and its size.
    SDL_Texture* mShown = nullptr;
    uint32_t mTextureWidth = 0;
    uint32_t mTextureHeight = 0;
    SDL_Texture* mPlotTexture = nullptr;
    uint32_t mWakeUpEvent = 0;
    std::unique_ptr<TextPainter> mText;
    // In full screen: the window's place and size before (x, y, width, height).
    std::optional<std::array<int, 4>> mRestore;
};

} // namespace LxView
