// Writing camera frames to PNG and TIFF files: LxImageFile beside OpenCV's
// cv::imwrite of the same image at the same compression, in the same run.
//
// Both write into a folder in memory (/dev/shm where there is one), so that
// the figures compare the encoders and not the disk. LxImageFile also syncs
// each file to its disk before renaming it into place; on a memory file
// system that costs next to nothing, on a disk it adds the disk's flush time.

#include <LxSdk/LxImage.h>
#include <LxSdk/LxImageFile.h>

#include <benchmark/benchmark.h>

#if defined(LX_BENCH_HAVE_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#endif

#include <tiffio.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

constexpr uint32_t kWidth = 2448;
constexpr uint32_t kHeight = 2048;

std::string OutputPath(const char* aExtension)
{
    const std::filesystem::path lFolder =
        std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path();
    return (lFolder / ("lx-imagefile-bench-" + std::to_string(getpid()) + "." + aExtension)).string();
}

// A frame as a camera gives it: light falling off from the middle, a few
// edges, and sensor noise in the low bits. aDepth bits per sample, in 8- or
// 16-bit containers.
const LxImage& Frame(LxPixelType aPixelType)
{
    static std::map<LxPixelType, std::unique_ptr<LxImage>> sFrames;
    std::unique_ptr<LxImage>& lFrame = sFrames[aPixelType];
    if (lFrame)
    {
        return *lFrame;
    }
    lFrame = std::make_unique<LxImage>();
    // The benchmark measures the work; the tests check its results.
    (void)lFrame->Alloc(kWidth, kHeight, aPixelType);
    const uint32_t lSamples = LxImage::GetPixelSize(aPixelType) / (LxImage::IsPixelHighRes(aPixelType) ? 16 : 8);
    const uint32_t lDepth = aPixelType == LxPixelMono16 ? 12 : 8;
    const double lTop = double((1u << lDepth) - 1);
    uint32_t lNoise = 0xACE1u;
    for (uint32_t lY = 0; lY < kHeight; ++lY)
    {
        uint8_t* lLine = lFrame->GetDataPointer() + size_t(lY) * lFrame->GetLinePitch();
        for (uint32_t lX = 0; lX < kWidth; ++lX)
        {
            const double lDx = (double(lX) - kWidth / 2.0) / kWidth;
            const double lDy = (double(lY) - kHeight / 2.0) / kHeight;
            const double lShade = 1.0 - 1.6 * (lDx * lDx + lDy * lDy);
            const bool lEdge = ((lX / 256) + (lY / 256)) % 2 == 0;
            for (uint32_t lSample = 0; lSample < lSamples; ++lSample)
            {
                lNoise = (lNoise >> 1) ^ (-(lNoise & 1u) & 0xB400u);
                const double lValue = lTop * lShade * (lEdge ? 0.8 : 0.45) * (1.0 - 0.1 * lSample) + (lNoise & 7);
                const uint32_t lClamped = uint32_t(std::min(lTop, std::max(0.0, lValue)));
                if (lDepth == 8)
                {
                    lLine[size_t(lX) * lSamples + lSample] = uint8_t(lClamped);
                }
                else
                {
                    // Most significant bits aligned, as the converter gives Mono16.
                    reinterpret_cast<uint16_t*>(lLine)[size_t(lX) * lSamples + lSample] =
                        uint16_t(lClamped << (16 - lDepth));
                }
            }
        }
    }
    return *lFrame;
}

void Report(benchmark::State& aState, const LxImage& aImage, const std::string& aPath)
{
    aState.SetBytesProcessed(int64_t(aState.iterations()) * int64_t(aImage.GetImageSize()));
    std::error_code lError;
    aState.counters["file_bytes"] = double(std::filesystem::file_size(aPath, lError));
    std::filesystem::remove(aPath, lError);
}

void OursPng(benchmark::State& aState, LxPixelType aPixelType, int32_t aLevel)
{
    const LxImage& lImage = Frame(aPixelType);
    LxImageFile lFiles;
    // The benchmark measures the work; the tests check its results.
    (void)lFiles.SetCompressionLevel(aLevel);
    const std::string lPath = OutputPath("png");
    for (auto _ : aState)
    {
        if (!lFiles.Write(lImage, lPath.c_str()).IsOK())
        {
            aState.SkipWithError("LxImageFile::Write failed");
            return;
        }
    }
    Report(aState, lImage, lPath);
}

void OursTiff(benchmark::State& aState, LxPixelType aPixelType, LxTiffCompression aCompression, int32_t aLevel)
{
    const LxImage& lImage = Frame(aPixelType);
    LxImageFile lFiles;
    // The benchmark measures the work; the tests check its results.
    (void)lFiles.SetCompressionLevel(aLevel);
    lFiles.SetTiffCompression(aCompression);
    const std::string lPath = OutputPath("tif");
    for (auto _ : aState)
    {
        if (!lFiles.Write(lImage, lPath.c_str()).IsOK())
        {
            aState.SkipWithError("LxImageFile::Write failed");
            return;
        }
    }
    Report(aState, lImage, lPath);
}

#if defined(LX_BENCH_HAVE_OPENCV)
cv::Mat MatOf(const LxImage& aImage)
{
    const int lType = aImage.GetPixelType() == LxPixelBGR8 ? CV_8UC3 : aImage.GetPixelType() == LxPixelMono16 ? CV_16UC1
                                                                                                            : CV_8UC1;
    return cv::Mat(int(aImage.GetHeight()), int(aImage.GetWidth()), lType,
                   const_cast<uint8_t*>(aImage.GetDataPointer()), aImage.GetLinePitch());
}

// aParameters: cv::imwrite's, empty for its defaults.
void OpenCV(benchmark::State& aState, LxPixelType aPixelType, const char* aExtension, std::vector<int> aParameters)
{
    const LxImage& lImage = Frame(aPixelType);
    const cv::Mat lMat = MatOf(lImage);
    const std::string lPath = OutputPath(aExtension);
    for (auto _ : aState)
    {
        if (!cv::imwrite(lPath, lMat, aParameters))
        {
            aState.SkipWithError("cv::imwrite failed");
            return;
        }
    }
    Report(aState, lImage, lPath);
}
#endif

struct Form
{
    LxPixelType mType;
    const char* mName;
};

constexpr Form kForms[] = {{LxPixelMono8, "Mono8"}, {LxPixelBGR8, "BGR8"}, {LxPixelMono16, "Mono16"}};

// Each pair of ours and the peer's, one after the other, for every form.
void RegisterAll()
{
    for (const Form& lForm : kForms)
    {
        const std::string lSize = std::string(lForm.mName) + "/" + std::to_string(kWidth) + "x" + std::to_string(kHeight);
        for (const int32_t lLevel : {1, 6})
        {
            const std::string lLevelName = "/level" + std::to_string(lLevel);
            benchmark::RegisterBenchmark(("Png/Ours/" + lSize + lLevelName).c_str(), OursPng, lForm.mType, lLevel)
                ->Unit(benchmark::kMillisecond);
#if defined(LX_BENCH_HAVE_OPENCV)
            benchmark::RegisterBenchmark(("Png/OpenCV/" + lSize + lLevelName).c_str(), OpenCV, lForm.mType, "png",
                                         std::vector<int>{cv::IMWRITE_PNG_COMPRESSION, lLevel})
                ->Unit(benchmark::kMillisecond);
#endif
        }
#if defined(LX_BENCH_HAVE_OPENCV)
        // OpenCV's own default: level 1 with the left-difference filter only,
        // the settings LxImageFile uses at level 1.
        benchmark::RegisterBenchmark(("Png/OpenCV/" + lSize + "/default").c_str(), OpenCV, lForm.mType, "png",
                                     std::vector<int>{})
            ->Unit(benchmark::kMillisecond);
#endif
        struct Tiff
        {
            const char* mName;
            LxTiffCompression mOurs;
            int mLibTiff;
        };
        for (const Tiff& lTiff : {Tiff{"none", LxTiffCompression::None, COMPRESSION_NONE},
                                  Tiff{"lzw", LxTiffCompression::LZW, COMPRESSION_LZW},
                                  Tiff{"deflate6", LxTiffCompression::Deflate, COMPRESSION_ADOBE_DEFLATE}})
        {
            const std::string lName = lSize + "/" + lTiff.mName;
            // OpenCV sets no deflate level: libtiff's default, 6.
            benchmark::RegisterBenchmark(("Tiff/Ours/" + lName).c_str(), OursTiff, lForm.mType, lTiff.mOurs, 6)
                ->Unit(benchmark::kMillisecond);
#if defined(LX_BENCH_HAVE_OPENCV)
            benchmark::RegisterBenchmark(("Tiff/OpenCV/" + lName).c_str(), OpenCV, lForm.mType, "tif",
                                         std::vector<int>{cv::IMWRITE_TIFF_COMPRESSION, lTiff.mLibTiff})
                ->Unit(benchmark::kMillisecond);
#endif
        }
    }
}

} // namespace

int main(int aArgc, char** aArgv)
{
    RegisterAll();
    benchmark::Initialize(&aArgc, aArgv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
