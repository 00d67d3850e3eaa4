// MP4 recording and H.264 decoding of full-HD BGRa8 frames, each measured
// beside the ffmpeg command line doing the same work on the same frames in
// the same run: libx264 at the writer's preset and bit rate for recording,
// and `ffmpeg -i FILE -f null -` on the same file for decoding. Rates are in
// frames per second (items_per_second), wall-clock time.

#include <LxAppUtils/LxH264Decoder.h>
#include <LxAppUtils/LxMediaFoundation.h>
#include <LxAppUtils/LxMp4Writer.h>
#include <LxSdk/LxBuffer.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace
{

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr uint32_t kFrames = 240;
// The distinct frames that the clip cycles through.
constexpr uint32_t kPatterns = 8;
// The writer's settings, given to the command line as well.
constexpr const char* kPreset = "veryfast";
constexpr uint32_t kBitrate = 2000000;

// A folder of the benchmark's own for its files, removed at exit.
const std::filesystem::path& Folder()
{
    static const std::filesystem::path sFolder = [] {
        std::string lTemplate = (std::filesystem::temp_directory_path() / "lxmediabench-XXXXXX").string();
        return std::filesystem::path(mkdtemp(lTemplate.data()) != nullptr ? lTemplate : "/tmp");
    }();
    return sFolder;
}

struct FolderCleanup
{
    ~FolderCleanup()
    {
        std::error_code lIgnored;
        if (Folder() != "/tmp")
        {
            std::filesystem::remove_all(Folder(), lIgnored);
        }
    }
} sFolderCleanup;

// Camera-like frames: gradients, a moving bright square and sensor noise.
const std::vector<std::unique_ptr<LxBuffer>>& Frames()
{
    static const std::vector<std::unique_ptr<LxBuffer>> sFrames = [] {
        std::vector<std::unique_ptr<LxBuffer>> lFrames;
        uint32_t lSeed = 1;
        for (uint32_t lIndex = 0; lIndex < kPatterns; ++lIndex)
        {
            auto lBuffer = std::make_unique<LxBuffer>();
            lBuffer->GetImage()->Alloc(kWidth, kHeight, LxPixelBGRa8);
            uint8_t* lData = lBuffer->GetImage()->GetDataPointer();
            for (uint32_t lY = 0; lY < kHeight; ++lY)
            {
                for (uint32_t lX = 0; lX < kWidth; ++lX)
                {
                    lSeed = lSeed * 1103515245 + 12345;
                    const int lNoise = static_cast<int>((lSeed >> 28) & 7) - 4;
                    const bool lSquare = lX >= 200 + lIndex * 24 && lX < 456 + lIndex * 24 && lY >= 400 && lY < 656;
                    uint8_t* lPixel = lData + (static_cast<size_t>(lY) * kWidth + lX) * 4;
                    lPixel[0] = static_cast<uint8_t>(lSquare ? 230 : 40 + 150 * lX / kWidth + lNoise);
                    lPixel[1] = static_cast<uint8_t>(lSquare ? 200 : 30 + 180 * lY / kHeight + lNoise);
                    lPixel[2] = static_cast<uint8_t>(128 + 90 * std::sin((lX + lY + lIndex * 16) * 0.01) + lNoise);
                    lPixel[3] = 255;
                }
            }
            lFrames.push_back(std::move(lBuffer));
        }
        return lFrames;
    }();
    return sFrames;
}

int RunShell(const std::string& aCommand)
{
    const int lStatus = std::system(aCommand.c_str());
    return WIFEXITED(lStatus) ? WEXITSTATUS(lStatus) : -1;
}

// Records the clip with LxMp4Writer, frames received 1/30 s apart.
bool WriteClip(LxMp4Writer& aWriter, const std::string& aFile)
{
    const auto& lFrames = Frames();
    if (!aWriter.Open(aFile.c_str(), lFrames[0]->GetImage()).IsOK())
    {
        return false;
    }
    for (uint32_t lIndex = 0; lIndex < kFrames; ++lIndex)
    {
        LxBuffer& lFrame = *lFrames[lIndex % kPatterns];
        lFrame.SetReceptionTime(1000000 + uint64_t{lIndex} * 33333);
        if (!aWriter.WriteFrame(lFrame.GetImage(), nullptr).IsOK())
        {
            return false;
        }
    }
    return aWriter.Close().IsOK();
}

void BM_LxMp4Writer_WriteFrame(benchmark::State& aState)
{
    if (!LxAppUtilsLib::IsMediaFoundationAvailable())
    {
        aState.SkipWithError("the media backend is not available");
        return;
    }
    Frames();
    const std::string lFile = (Folder() / "writer.mp4").string();
    LxMp4Writer lWriter;
    lWriter.SetAvgBitrate(kBitrate);
    for (auto _ : aState)
    {
        if (!WriteClip(lWriter, lFile))
        {
            aState.SkipWithError("recording failed");
            return;
        }
    }
    aState.SetItemsProcessed(static_cast<int64_t>(aState.iterations()) * kFrames);
    aState.counters["bytes"] = static_cast<double>(std::filesystem::file_size(lFile));
}

// The same frames piped as raw BGRa into the command line, encoded at the
// same preset, bit rate and frame order (no B-frames) into MP4.
void BM_FFmpegCli_EncodeBgra(benchmark::State& aState)
{
    Frames();
    const std::string lFile = (Folder() / "cli.mp4").string();
    const std::string lCommand = "ffmpeg -v error -y -f rawvideo -pix_fmt bgra -s " + std::to_string(kWidth) + "x" +
                                 std::to_string(kHeight) + " -r 30 -i - -c:v libx264 -preset " + kPreset +
                                 " -bf 0 -b:v " + std::to_string(kBitrate) + " -pix_fmt yuv420p -f mp4 '" + lFile +
                                 "'";
    for (auto _ : aState)
    {
        FILE* lPipe = popen(lCommand.c_str(), "w");
        if (lPipe == nullptr)
        {
            aState.SkipWithError("ffmpeg cannot be started");
            return;
        }
        for (uint32_t lIndex = 0; lIndex < kFrames; ++lIndex)
        {
            const LxImage* lImage = Frames()[lIndex % kPatterns]->GetImage();
            std::fwrite(lImage->GetDataPointer(), 1, lImage->GetImageSize(), lPipe);
        }
        if (pclose(lPipe) != 0)
        {
            aState.SkipWithError("ffmpeg failed");
            return;
        }
    }
    aState.SetItemsProcessed(static_cast<int64_t>(aState.iterations()) * kFrames);
    aState.counters["bytes"] = static_cast<double>(std::filesystem::file_size(lFile));
}

// The clip to decode: recorded once, and its access units in memory.
struct DecodeInput
{
    std::string mFile;
    std::vector<std::unique_ptr<LxBuffer>> mUnits;
};

std::vector<std::unique_ptr<LxBuffer>> SplitAtDelimiters(const std::vector<uint8_t>& aStream)
{
    std::vector<size_t> lStarts;
    for (size_t lIndex = 0; lIndex + 3 < aStream.size(); ++lIndex)
    {
        if (aStream[lIndex] == 0 && aStream[lIndex + 1] == 0 && aStream[lIndex + 2] == 1 &&
            (aStream[lIndex + 3] & 0x1F) == 9)
        {
            lStarts.push_back(lIndex);
        }
    }
    std::vector<std::unique_ptr<LxBuffer>> lUnits;
    for (size_t lUnit = 0; lUnit < lStarts.size(); ++lUnit)
    {
        const size_t lEnd = lUnit + 1 < lStarts.size() ? lStarts[lUnit + 1] : aStream.size();
        const uint32_t lSize = static_cast<uint32_t>(lEnd - lStarts[lUnit]);
        auto lBuffer = std::make_unique<LxBuffer>(LxPayloadTypeH264);
        lBuffer->Alloc(lSize);
        std::memcpy(lBuffer->GetDataPointer(), aStream.data() + lStarts[lUnit], lSize);
        lBuffer->SetPayloadSize(lSize);
        lUnits.push_back(std::move(lBuffer));
    }
    return lUnits;
}

const DecodeInput* GetDecodeInput()
{
    static const DecodeInput* sInput = []() -> const DecodeInput* {
        auto* lInput = new DecodeInput;
        lInput->mFile = (Folder() / "decode.mp4").string();
        LxMp4Writer lWriter;
        lWriter.SetAvgBitrate(kBitrate);
        if (!WriteClip(lWriter, lInput->mFile))
        {
            return nullptr;
        }
        const std::string lRaw = (Folder() / "decode.h264").string();
        if (RunShell("ffmpeg -v error -y -i '" + lInput->mFile +
                     "' -c:v copy -bsf:v h264_mp4toannexb,h264_metadata=aud=insert -f h264 '" + lRaw + "'") != 0)
        {
            return nullptr;
        }
        std::ifstream lStream(lRaw, std::ios::binary);
        const std::vector<uint8_t> lBytes((std::istreambuf_iterator<char>(lStream)), std::istreambuf_iterator<char>());
        lInput->mUnits = SplitAtDelimiters(lBytes);
        return lInput->mUnits.size() == kFrames ? lInput : nullptr;
    }();
    return sInput;
}

// Process and Retrieve into a BGRa8 image, every access unit of the clip;
// argument 1 selects low latency (one picture out per access unit in).
void BM_LxH264Decoder_ProcessRetrieveBgra(benchmark::State& aState)
{
    const DecodeInput* lInput = LxAppUtilsLib::IsMediaFoundationAvailable() ? GetDecodeInput() : nullptr;
    if (lInput == nullptr)
    {
        aState.SkipWithError("the media backend or the clip is not available");
        return;
    }
    LxBuffer lPicture;
    lPicture.GetImage()->Alloc(kWidth, kHeight, LxPixelBGRa8);
    const LxBuffer lEnd(LxPayloadTypeH264);
    uint64_t lDecoded = 0;
    for (auto _ : aState)
    {
        LxH264Decoder lDecoder;
        lDecoder.SetLowLatencyEnabled(aState.range(0) != 0);
        auto lDrain = [&] {
            for (LxResult lResult = lDecoder.Retrieve(lPicture.GetImage());
                 lResult.IsOK() || lResult.GetCode() == LxResult::OUTPUT_INCOMPLETE;
                 lResult = lDecoder.Retrieve(lPicture.GetImage()))
            {
                ++lDecoded;
            }
        };
        for (const std::unique_ptr<LxBuffer>& lUnit : lInput->mUnits)
        {
            lDecoder.Process(lUnit->GetH264AccessUnit());
            lDrain();
        }
        lDecoder.Process(lEnd.GetH264AccessUnit());
        lDrain();
    }
    if (lDecoded != static_cast<uint64_t>(aState.iterations()) * kFrames)
    {
        aState.SkipWithError("pictures were lost");
    }
    aState.SetItemsProcessed(static_cast<int64_t>(lDecoded));
}

void BM_FFmpegCli_DecodeNull(benchmark::State& aState)
{
    const DecodeInput* lInput = LxAppUtilsLib::IsMediaFoundationAvailable() ? GetDecodeInput() : nullptr;
    if (lInput == nullptr)
    {
        aState.SkipWithError("the clip is not available");
        return;
    }
    const std::string lCommand = "ffmpeg -v error -i '" + lInput->mFile + "' -f null -";
    for (auto _ : aState)
    {
        if (RunShell(lCommand) != 0)
        {
            aState.SkipWithError("ffmpeg failed");
            return;
        }
    }
    aState.SetItemsProcessed(static_cast<int64_t>(aState.iterations()) * kFrames);
}

BENCHMARK(BM_LxMp4Writer_WriteFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_FFmpegCli_EncodeBgra)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_LxH264Decoder_ProcessRetrieveBgra)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_FFmpegCli_DecodeNull)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

} // namespace

BENCHMARK_MAIN();
