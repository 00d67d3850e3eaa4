// What lxview's window costs per frame against a minimal, well-written SDL2
// viewer of the same frame, renderer and scale, side by side in one run
// (ratio = minimal viewer / ours: 1 is parity, 0.91 is ours at 1.1x). Ours
// is the whole path on one thread: the frame converted into the hand-over's
// slot (from the second frame on, a texture the window lent it, locked),
// taken by the main thread, its texture unlocked, drawn scaled to fit and
// presented. The minimal viewer converts straight into its locked texture
// (one, or two by turns: the double buffering that ours needs, measured on
// its own). All convert with the converter's default threads.
//
// It needs an X server: run it under Xvfb with a screen that holds the
// largest frame at 1:1, as
//   xvfb-run -a -s "-screen 0 2560x2200x24" build/release/bin/WindowBenchmark
// Each renderer SDL offers here is measured: "software" (SDL's own) and
// "opengl" (Mesa's llvmpipe under Xvfb).

#include "MatchedReport.h"
#include "Window/FrameHandOver.h"
#include "Window/Window.h"

#include <LxSdk/LxBuffer.h>
#include <LxSdk/LxBufferConverter.h>
#include <LxSdk/LxImage.h>

#include <SDL.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace
{

struct Size
{
    uint32_t mWidth;
    uint32_t mHeight;
};
constexpr Size kSizes[] = {{1920, 1080}, {2448, 2048}};
constexpr const char* kRenderers[] = {"software", "opengl"};

// A Mono8 frame with a ramp in it, as a camera might send.
std::unique_ptr<LxBuffer> MakeFrame(const Size& aSize, LxPixelType aPixelType)
{
    auto lFrame = std::make_unique<LxBuffer>();
    // The benchmark measures the work; the tests check its results.
    (void)lFrame->GetImage()->Alloc(aSize.mWidth, aSize.mHeight, aPixelType);
    uint8_t* lData = lFrame->GetImage()->GetDataPointer();
    for (uint32_t lIndex = 0; lIndex < lFrame->GetImage()->GetImageSize(); ++lIndex)
    {
        lData[lIndex] = static_cast<uint8_t>(lIndex * 7 + lIndex / 4096);
    }
    return lFrame;
}

void SetLabel(benchmark::State& aState, const Size& aSize, LxPixelType aPixelType, const std::string& aWhat)
{
    aState.SetLabel(std::to_string(aSize.mWidth) + "x" + std::to_string(aSize.mHeight) + " " +
                    LxImage::PixelTypeToString(aPixelType).GetString() + " " + aWhat);
    aState.SetItemsProcessed(aState.iterations());
    aState.SetBytesProcessed(aState.iterations() * int64_t(aSize.mWidth) * aSize.mHeight);
}

// The peer: a minimal, well-written SDL2 viewer of the same frame through
// the same renderer at the same scale: one streaming texture in the
// renderer's native byte order, the frame converted straight into it while
// it is locked, no clear (the picture covers the window), copy and present.
// With aTwoTextures it converts into two textures by turns, as a viewer
// must whose frames come from another thread while it shows the last one
// (ours does so too): what that alone costs, beside the one-texture viewer.
void MinimalViewer(benchmark::State& aState, Size aSize, LxPixelType aPixelType, const char* aRenderer,
                   bool aTwoTextures)
{
    SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, aRenderer, SDL_HINT_OVERRIDE);
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    {
        aState.SkipWithError(SDL_GetError());
        return;
    }
    SDL_Window* lWindow = SDL_CreateWindow("minimal viewer", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                           int(aSize.mWidth), int(aSize.mHeight), 0);
    SDL_Renderer* lRenderer = lWindow != nullptr ? SDL_CreateRenderer(lWindow, -1, 0) : nullptr;
    SDL_RendererInfo lInfo = {};
    SDL_Texture* lTextures[2] = {nullptr, nullptr};
    if (lRenderer != nullptr && SDL_GetRendererInfo(lRenderer, &lInfo) == 0 && std::string(lInfo.name) == aRenderer)
    {
        for (SDL_Texture*& lMade : lTextures)
        {
            lMade = SDL_CreateTexture(lRenderer, SDL_PIXELFORMAT_XRGB8888, SDL_TEXTUREACCESS_STREAMING,
                                      int(aSize.mWidth), int(aSize.mHeight));
        }
    }
    SDL_Texture* lTexture = lTextures[0];
    const std::unique_ptr<LxBuffer> lFrame = MakeFrame(aSize, aPixelType);
    LxBufferConverter lConverter;
    LxBuffer lTarget;
    int lOutputWidth = 0;
    int lOutputHeight = 0;
    if (lTextures[0] == nullptr || lTextures[1] == nullptr ||
        SDL_GetRendererOutputSize(lRenderer, &lOutputWidth, &lOutputHeight) != 0)
    {
        aState.SkipWithError(("no " + std::string(aRenderer) + " renderer here").c_str());
    }
    else
    {
        for (auto lIteration : aState)
        {
            if (aTwoTextures)
            {
                lTexture = lTexture == lTextures[0] ? lTextures[1] : lTextures[0];
            }
            void* lPixels = nullptr;
            int lPitch = 0;
            bool lShown = SDL_LockTexture(lTexture, nullptr, &lPixels, &lPitch) == 0 &&
                          lTarget.GetImage()
                              ->Attach(lPixels, aSize.mWidth, aSize.mHeight, LxPixelBGRa8,
                                       uint16_t(lPitch - int(aSize.mWidth) * 4))
                              .IsOK() &&
                          lConverter.Convert(lFrame.get(), &lTarget).IsOK() &&
                          lTarget.GetImage()->GetDataPointer() == lPixels;
            SDL_UnlockTexture(lTexture);
            lShown = lShown && SDL_RenderCopy(lRenderer, lTexture, nullptr, nullptr) == 0;
            if (!lShown)
            {
                aState.SkipWithError("the frame did not reach the window");
                break;
            }
            SDL_RenderPresent(lRenderer);
            SDL_Event lEvent;
            while (SDL_PollEvent(&lEvent) != 0)
            {
            }
        }
    }
    lTarget.GetImage()->Detach();
    SetLabel(aState, aSize, aPixelType,
             std::string(aRenderer) + " minimal viewer" + (aTwoTextures ? " (two textures)" : "") + ", picture " +
                 std::to_string(lOutputWidth) + "x" + std::to_string(lOutputHeight));
    for (SDL_Texture* lMade : lTextures)
    {
        if (lMade != nullptr)
        {
            SDL_DestroyTexture(lMade);
        }
    }
    if (lRenderer != nullptr)
    {
        SDL_DestroyRenderer(lRenderer);
    }
    if (lWindow != nullptr)
    {
        SDL_DestroyWindow(lWindow);
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// The window's whole path for one frame, on one thread.
void WindowFrame(benchmark::State& aState, Size aSize, LxPixelType aPixelType, const char* aRenderer)
{
    SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, aRenderer, SDL_HINT_OVERRIDE);
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
    LxView::Window lWindow;
    std::string lError;
    if (!lWindow.Open("lxview benchmark", aSize.mWidth, aSize.mHeight, lError))
    {
        aState.SkipWithError(lError.c_str());
        return;
    }
    if (lWindow.GetRendererName() != aRenderer)
    {
        aState.SkipWithError(("no " + std::string(aRenderer) + " renderer here").c_str());
        return;
    }
    const std::unique_ptr<LxBuffer> lFrame = MakeFrame(aSize, aPixelType);
    LxView::FrameHandOver lHandOver;
    lWindow.LendTextures(lHandOver);
    LxBufferConverter lConverter;
    const LxView::WindowOverlay lOverlay;
    uint64_t lNumber = 0;
    for (auto lIteration : aState)
    {
        lHandOver.Publish(*lFrame, ++lNumber, lConverter);
        const LxView::FrameHandOver::Frame* lShown = lHandOver.TakeNewest();
        if (lShown == nullptr || !lWindow.Upload(lShown->mBuffer))
        {
            aState.SkipWithError("the frame did not reach the window");
            break;
        }
        lWindow.Draw(lOverlay);
        lWindow.Present();
        // Events pile up otherwise; a real window takes them every frame too.
        lWindow.WaitCommands(0);
    }
    const std::array<int, 4> lPicture = lWindow.GetPictureRect();
    SetLabel(aState, aSize, aPixelType,
             std::string(aRenderer) + " window, picture " + std::to_string(lPicture[2]) + "x" +
                 std::to_string(lPicture[3]));
}

void RegisterAll()
{
    for (const LxPixelType lPixelType : {LxPixelMono8, LxPixelBayerRG8})
    {
        const std::string lType = LxImage::PixelTypeToString(lPixelType).GetString();
        for (const Size& lSize : kSizes)
        {
            for (const char* lRenderer : kRenderers)
            {
                const std::string lCase = "WindowFrame/" + lType + "/" + std::to_string(lSize.mWidth) + "x" +
                                          std::to_string(lSize.mHeight) + "/" + lRenderer;
                benchmark::RegisterBenchmark((lCase + "/Ours").c_str(), WindowFrame, lSize, lPixelType, lRenderer)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
                for (const bool lTwoTextures : {false, true})
                {
                    benchmark::RegisterBenchmark(
                        (lCase + (lTwoTextures ? "/MinimalViewerTwoTextures" : "/MinimalViewer")).c_str(),
                        MinimalViewer, lSize, lPixelType, lRenderer, lTwoTextures)
                        ->Unit(benchmark::kMillisecond)
                        ->UseRealTime();
                }
            }
        }
    }
}

} // namespace

int main(int aArgc, char** aArgv)
{
    if (!LxView::Window::HasDisplay())
    {
        std::fprintf(stderr, "WindowBenchmark needs an X server: run it as\n"
                             "  xvfb-run -a -s \"-screen 0 2560x2200x24\" %s\n",
                     aArgv[0]);
        return 2;
    }
    RegisterAll();
    return LxBench::RunMatched(aArgc, aArgv);
}
