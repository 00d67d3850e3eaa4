// What lxview's window costs per frame beside the bare conversion it cannot
// do without: the frame converted into the hand-over's BGRa8 slot, taken by
// the main thread, uploaded into the window's texture, drawn scaled to fit
// and presented, against the same conversion into a plain buffer. The
// difference is the window's own cost. Both convert with the converter's
// default threads.
//
// It needs an X server: run it under Xvfb with a screen that holds the
// largest frame at 1:1, as
//   xvfb-run -a -s "-screen 0 2560x2200x24" build/release/bin/WindowBenchmark
// Each renderer SDL offers here is measured: "software" (SDL's own) and
// "opengl" (Mesa's llvmpipe under Xvfb).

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

// The peer: the conversion alone, into a BGRa8 buffer kept between frames.
void BareConversion(benchmark::State& aState, Size aSize, LxPixelType aPixelType)
{
    const std::unique_ptr<LxBuffer> lFrame = MakeFrame(aSize, aPixelType);
    LxBuffer lTarget;
    // The converter sizes the target; this only gives it its pixel type.
    (void)lTarget.GetImage()->Alloc(1, 1, LxPixelBGRa8);
    LxBufferConverter lConverter;
    for (auto lIteration : aState)
    {
        if (!lConverter.Convert(lFrame.get(), &lTarget).IsOK())
        {
            aState.SkipWithError("conversion failed");
            break;
        }
        benchmark::DoNotOptimize(lTarget.GetImage()->GetDataPointer());
    }
    SetLabel(aState, aSize, aPixelType, "conversion only");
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
            const std::string lName = lType + "/" + std::to_string(lSize.mWidth) + "x" + std::to_string(lSize.mHeight);
            benchmark::RegisterBenchmark(("BareConversion/" + lName).c_str(), BareConversion, lSize, lPixelType)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            for (const char* lRenderer : kRenderers)
            {
                benchmark::RegisterBenchmark(("WindowFrame/" + lName + "/" + lRenderer).c_str(), WindowFrame, lSize,
                                             lPixelType, lRenderer)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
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
    benchmark::Initialize(&aArgc, aArgv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
