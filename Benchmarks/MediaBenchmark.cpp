// MP4 recording and H.264 decoding, each measured beside
// its peers doing the same work on the same frames in the same run:
//
//  - recording 240 BGRa8 frames at three sizes (VGA, full HD, 5 Mpx):
//    LxMp4Writer (standard and fragmented layout, encoding in WriteFrame and
//    behind its default queue) against the libavcodec/libx264 and
//    libavformat API in-process, at the settings of each layout (the same
//    BGRa-to-4:2:0 conversion, preset, bit rate, x264 options, frame order,
//    time base and libx264's threads; for the fragmented layout the same
//    fragments, each synchronised to the disk), and against the ffmpeg
//    command line reading the raw full-HD frames from a file in /dev/shm.
//    The peer's loop converts on libswscale's threads for every core, as the
//    writer does without a queue; behind its queue the writer converts
//    beside the encoder, on one scaler thread per 1.25 Mpx (2.5 Mpx in the
//    fragmented layout);
//  - decoding the recorded clip into BGRa8 pictures: LxH264Decoder against
//    libavcodec plus libswscale in-process (the same decoder threads, the
//    scaler on as many threads as the SDK's converter has), in throughput
//    and in low-latency mode, and against `ffmpeg -i FILE -pix_fmt bgra -f
//    null -`, whose process start-up (reading the same file, decoding
//    nothing) is measured on its own.
//
// Rates are in frames per second (items_per_second), wall-clock time.

#include <LxAppUtils/LxH264Decoder.h>
#include <LxAppUtils/LxMediaFoundation.h>
#include <LxAppUtils/LxMp4Writer.h>
#include <LxSdk/LxBuffer.h>

#include <benchmark/benchmark.h>

#if defined(LX_BENCH_HAVE_FFMPEG)
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// The recording sizes; the decoding and the command line use full HD.
struct FrameSize
{
    uint32_t mWidth;
    uint32_t mHeight;
};
constexpr FrameSize kSizes[] = {{640, 480}, {1920, 1080}, {2448, 2048}};
constexpr int kFullHd = 1;
constexpr uint32_t kWidth = kSizes[kFullHd].mWidth;
constexpr uint32_t kHeight = kSizes[kFullHd].mHeight;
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

// Camera-like frames of kSizes[aSize]: gradients, a moving bright square and
// sensor noise.
const std::vector<std::unique_ptr<LxBuffer>>& Frames(int aSize = kFullHd)
{
    static std::vector<std::unique_ptr<LxBuffer>> sFrames[std::size(kSizes)];
    if (sFrames[aSize].empty())
    {
        const uint32_t lWidth = kSizes[aSize].mWidth;
        const uint32_t lHeight = kSizes[aSize].mHeight;
        std::vector<std::unique_ptr<LxBuffer>>& lFrames = sFrames[aSize];
        uint32_t lSeed = 1;
        for (uint32_t lIndex = 0; lIndex < kPatterns; ++lIndex)
        {
            auto lBuffer = std::make_unique<LxBuffer>();
            // The benchmark measures the work; the tests check its results.
            (void)lBuffer->GetImage()->Alloc(lWidth, lHeight, LxPixelBGRa8);
            uint8_t* lData = lBuffer->GetImage()->GetDataPointer();
            for (uint32_t lY = 0; lY < lHeight; ++lY)
            {
                for (uint32_t lX = 0; lX < lWidth; ++lX)
                {
                    lSeed = lSeed * 1103515245 + 12345;
                    const int lNoise = static_cast<int>((lSeed >> 28) & 7) - 4;
                    const bool lSquare = lX >= 200 + lIndex * 24 && lX < 456 + lIndex * 24 && lY >= 400 && lY < 656;
                    uint8_t* lPixel = lData + (static_cast<size_t>(lY) * lWidth + lX) * 4;
                    lPixel[0] = static_cast<uint8_t>(lSquare ? 230 : 40 + 150 * lX / lWidth + lNoise);
                    lPixel[1] = static_cast<uint8_t>(lSquare ? 200 : 30 + 180 * lY / lHeight + lNoise);
                    lPixel[2] = static_cast<uint8_t>(128 + 90 * std::sin((lX + lY + lIndex * 16) * 0.01) + lNoise);
                    lPixel[3] = 255;
                }
            }
            lFrames.push_back(std::move(lBuffer));
        }
    }
    return sFrames[aSize];
}

int RunShell(const std::string& aCommand)
{
    const int lStatus = std::system(aCommand.c_str());
    return WIFEXITED(lStatus) ? WEXITSTATUS(lStatus) : -1;
}

// Records the clip with LxMp4Writer, frames received 1/30 s apart.
bool WriteClip(LxMp4Writer& aWriter, const std::string& aFile, int aSize = kFullHd)
{
    const auto& lFrames = Frames(aSize);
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

// Arguments: the size (index into kSizes), the layout (0 standard, 1
// fragmented) and the writer's queue depth (0: encoding in WriteFrame).
void BM_LxMp4Writer_WriteFrame(benchmark::State& aState)
{
    if (!LxAppUtilsLib::IsMediaFoundationAvailable())
    {
        aState.SkipWithError("the media backend is not available");
        return;
    }
    const int lSize = static_cast<int>(aState.range(0));
    Frames(lSize);
    const std::string lFile = (Folder() / "writer.mp4").string();
    LxMp4Writer lWriter;
    // The benchmark measures the work; the tests check its results.
    (void)lWriter.SetAvgBitrate(kBitrate);
    (void)lWriter.SetMp4Layout(aState.range(1) != 0 ? LxMp4LayoutFragmented : LxMp4LayoutStandard);
    (void)lWriter.SetQueueDepth(static_cast<unsigned int>(aState.range(2)));
    for (auto _ : aState)
    {
        if (!WriteClip(lWriter, lFile, lSize))
        {
            aState.SkipWithError("recording failed");
            return;
        }
    }
    aState.SetItemsProcessed(static_cast<int64_t>(aState.iterations()) * kFrames);
    aState.counters["bytes"] = static_cast<double>(std::filesystem::file_size(lFile));
}

#if defined(LX_BENCH_HAVE_FFMPEG)

// The writer's work done with the FFmpeg API directly, in one loop: the BGRa
// frames converted to 4:2:0 by libswscale (bicubic, on its own threads),
// encoded by libx264 at the writer's preset and bit rate without B-frames in
// 100-ns time stamps (libx264's default threads), and multiplexed into an
// MP4 file. aFragmented: the writer's fragmented layout, with its encoder
// options (no look-ahead, slice threads) and its fragments, one every half
// second of frames, each synchronised to the disk.
bool EncodeWithLibav(const std::string& aFile, int aSize, bool aFragmented)
{
    const uint32_t lWidth = kSizes[aSize].mWidth;
    const uint32_t lHeight = kSizes[aSize].mHeight;
    constexpr uint32_t kFramesPerFragment = 15;
    const AVCodec* lCodec = avcodec_find_encoder_by_name("libx264");
    AVCodecContext* lContext = lCodec != nullptr ? avcodec_alloc_context3(lCodec) : nullptr;
    AVFormatContext* lFormat = nullptr;
    SwsContext* lScaler = sws_alloc_context();
    AVFrame* lSource = av_frame_alloc();
    AVFrame* lFrame = av_frame_alloc();
    AVPacket* lPacket = av_packet_alloc();
    bool lOk = lContext != nullptr && lScaler != nullptr && lSource != nullptr && lFrame != nullptr &&
               lPacket != nullptr;
    AVStream* lStream = nullptr;
    if (lOk)
    {
        lContext->width = lWidth;
        lContext->height = lHeight;
        lContext->pix_fmt = AV_PIX_FMT_YUV420P;
        lContext->time_base = AVRational{1, 10000000};
        lContext->framerate = AVRational{30, 1};
        lContext->sample_aspect_ratio = AVRational{1, 1};
        lContext->bit_rate = kBitrate;
        lContext->max_b_frames = 0;
        lContext->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        av_opt_set(lContext->priv_data, "preset", kPreset, 0);
        if (aFragmented)
        {
            av_opt_set(lContext->priv_data, "x264-params", "rc-lookahead=0:sync-lookahead=0:sliced-threads=1", 0);
        }
        lOk = avcodec_open2(lContext, lCodec, nullptr) >= 0;
    }
    if (lOk)
    {
        av_opt_set_int(lScaler, "srcw", lWidth, 0);
        av_opt_set_int(lScaler, "srch", lHeight, 0);
        av_opt_set_int(lScaler, "src_format", AV_PIX_FMT_BGRA, 0);
        av_opt_set_int(lScaler, "dstw", lWidth, 0);
        av_opt_set_int(lScaler, "dsth", lHeight, 0);
        av_opt_set_int(lScaler, "dst_format", AV_PIX_FMT_YUV420P, 0);
        av_opt_set_int(lScaler, "sws_flags", SWS_BICUBIC, 0);
        av_opt_set_int(lScaler, "threads", 0, 0);
        lFrame->format = AV_PIX_FMT_YUV420P;
        lFrame->width = lWidth;
        lFrame->height = lHeight;
        lOk = sws_init_context(lScaler, nullptr, nullptr) >= 0 && av_frame_get_buffer(lFrame, 0) >= 0 &&
              avformat_alloc_output_context2(&lFormat, nullptr, "mp4", aFile.c_str()) >= 0;
    }
    if (lOk)
    {
        lStream = avformat_new_stream(lFormat, nullptr);
        lOk = lStream != nullptr && avcodec_parameters_from_context(lStream->codecpar, lContext) >= 0;
    }
    if (lOk)
    {
        lStream->time_base = lContext->time_base;
        AVDictionary* lOptions = nullptr;
        av_dict_set(&lOptions, "movie_timescale", "10000000", 0);
        if (aFragmented)
        {
            av_dict_set(&lOptions, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
        }
        lOk = avio_open(&lFormat->pb, aFile.c_str(), AVIO_FLAG_WRITE) >= 0 &&
              avformat_write_header(lFormat, &lOptions) >= 0;
        av_dict_free(&lOptions);
    }
    // The file's data reaches the disk through any descriptor of it.
    const int lSyncFile = aFragmented ? open(aFile.c_str(), O_WRONLY | O_CLOEXEC) : -1;
    auto lDrain = [&] {
        while (avcodec_receive_packet(lContext, lPacket) >= 0)
        {
            av_packet_rescale_ts(lPacket, lContext->time_base, lStream->time_base);
            lPacket->stream_index = lStream->index;
            lOk = av_write_frame(lFormat, lPacket) >= 0 && lOk;
            av_packet_unref(lPacket);
        }
    };
    for (uint32_t lIndex = 0; lOk && lIndex < kFrames; ++lIndex)
    {
        const LxImage* lImage = Frames(aSize)[lIndex % kPatterns]->GetImage();
        lSource->format = AV_PIX_FMT_BGRA;
        lSource->width = lWidth;
        lSource->height = lHeight;
        lSource->data[0] = const_cast<uint8_t*>(lImage->GetDataPointer());
        lSource->linesize[0] = static_cast<int>(lWidth * 4);
        lSource->buf[0] = av_buffer_create(lSource->data[0], lWidth * 4 * lHeight, [](void*, uint8_t*) {}, nullptr,
                                           AV_BUFFER_FLAG_READONLY);
        lOk = av_frame_make_writable(lFrame) >= 0 && sws_scale_frame(lScaler, lFrame, lSource) >= 0;
        av_frame_unref(lSource);
        lFrame->pts = int64_t{lIndex} * 333333;
        lOk = lOk && avcodec_send_frame(lContext, lFrame) >= 0;
        lDrain();
        if (aFragmented && lIndex % kFramesPerFragment == kFramesPerFragment - 1)
        {
            lOk = av_write_frame(lFormat, nullptr) >= 0 && lOk;
            avio_flush(lFormat->pb);
            lOk = fdatasync(lSyncFile) == 0 && lOk;
        }
    }
    if (lOk)
    {
        avcodec_send_frame(lContext, nullptr);
        lDrain();
        lOk = av_write_trailer(lFormat) >= 0 && lOk;
    }
    if (lFormat != nullptr && lFormat->pb != nullptr)
    {
        avio_closep(&lFormat->pb);
    }
    if (lSyncFile >= 0)
    {
        close(lSyncFile);
    }
    avformat_free_context(lFormat);
    av_packet_free(&lPacket);
    av_frame_free(&lFrame);
    av_frame_free(&lSource);
    sws_freeContext(lScaler);
    avcodec_free_context(&lContext);
    return lOk;
}

// Arguments: the size and the layout, as for BM_LxMp4Writer_WriteFrame.
void BM_LibavApi_EncodeMp4(benchmark::State& aState)
{
    const int lSize = static_cast<int>(aState.range(0));
    Frames(lSize);
    const std::string lFile = (Folder() / "libav.mp4").string();
    for (auto _ : aState)
    {
        if (!EncodeWithLibav(lFile, lSize, aState.range(1) != 0))
        {
            aState.SkipWithError("the libx264 encoding failed");
            return;
        }
    }
    aState.SetItemsProcessed(static_cast<int64_t>(aState.iterations()) * kFrames);
    aState.counters["bytes"] = static_cast<double>(std::filesystem::file_size(lFile));
}

#endif

// The same frames as raw BGRa in a file in memory (/dev/shm, so that reading
// them costs the command line no disk), encoded at the same preset, bit rate
// and frame order (no B-frames) into MP4. The process start-up is part of
// each run.
void BM_FFmpegCli_EncodeBgraFile(benchmark::State& aState)
{
    Frames();
    const std::string lRaw = "/dev/shm/lxmediabench-" + std::to_string(getpid()) + ".bgra";
    {
        std::ofstream lStream(lRaw, std::ios::binary);
        for (uint32_t lIndex = 0; lIndex < kFrames; ++lIndex)
        {
            const LxImage* lImage = Frames()[lIndex % kPatterns]->GetImage();
            lStream.write(reinterpret_cast<const char*>(lImage->GetDataPointer()), lImage->GetImageSize());
        }
        if (!lStream)
        {
            aState.SkipWithError("/dev/shm cannot hold the raw frames");
            std::filesystem::remove(lRaw);
            return;
        }
    }
    const std::string lFile = (Folder() / "cli.mp4").string();
    const std::string lCommand = "ffmpeg -v error -y -f rawvideo -pix_fmt bgra -s " + std::to_string(kWidth) + "x" +
                                 std::to_string(kHeight) + " -r 30 -i '" + lRaw + "' -c:v libx264 -preset " +
                                 kPreset + " -bf 0 -b:v " + std::to_string(kBitrate) + " -pix_fmt yuv420p -f mp4 '" +
                                 lFile + "'";
    for (auto _ : aState)
    {
        if (RunShell(lCommand) != 0)
        {
            aState.SkipWithError("ffmpeg failed");
            break;
        }
    }
    std::filesystem::remove(lRaw);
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
        // The benchmark measures the work; the tests check its results.
        (void)lBuffer->Alloc(lSize);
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
        // The benchmark measures the work; the tests check its results.
        (void)lWriter.SetAvgBitrate(kBitrate);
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
    // The benchmark measures the work; the tests check its results.
    (void)lPicture.GetImage()->Alloc(kWidth, kHeight, LxPixelBGRa8);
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
            // The benchmark measures the work; the tests check its results.
            (void)lDecoder.Process(lUnit->GetH264AccessUnit());
            lDrain();
        }
        // The benchmark measures the work; the tests check its results.
        (void)lDecoder.Process(lEnd.GetH264AccessUnit());
        lDrain();
    }
    if (lDecoded != static_cast<uint64_t>(aState.iterations()) * kFrames)
    {
        aState.SkipWithError("pictures were lost");
    }
    aState.SetItemsProcessed(static_cast<int64_t>(lDecoded));
}

#if defined(LX_BENCH_HAVE_FFMPEG)

// The decoder's work done with the FFmpeg API directly: the same access
// units into libavcodec's H.264 decoder with the backend's threading (frame
// and slice threads for throughput, slice threads alone for low latency),
// each picture converted to BGRa8 by libswscale on as many threads as the
// SDK's converter uses. Argument 1 selects low latency.
void BM_LibavApi_DecodeSwsBgra(benchmark::State& aState)
{
    const DecodeInput* lInput = GetDecodeInput();
    if (lInput == nullptr)
    {
        aState.SkipWithError("the clip is not available");
        return;
    }
    const int lConverterThreads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    std::vector<uint8_t> lPicture(size_t{kWidth} * kHeight * 4);
    uint64_t lDecoded = 0;
    for (auto _ : aState)
    {
        const AVCodec* lCodec = avcodec_find_decoder(AV_CODEC_ID_H264);
        AVCodecContext* lContext = avcodec_alloc_context3(lCodec);
        lContext->thread_count = 0;
        lContext->thread_type = aState.range(0) != 0 ? FF_THREAD_SLICE : FF_THREAD_FRAME | FF_THREAD_SLICE;
        if (avcodec_open2(lContext, lCodec, nullptr) < 0)
        {
            aState.SkipWithError("the decoder cannot be opened");
            avcodec_free_context(&lContext);
            return;
        }
        SwsContext* lScaler = nullptr;
        AVPacket* lPacket = av_packet_alloc();
        AVFrame* lFrame = av_frame_alloc();
        AVFrame* lOut = av_frame_alloc();
        auto lDrain = [&] {
            while (avcodec_receive_frame(lContext, lFrame) >= 0)
            {
                if (lScaler == nullptr)
                {
                    lScaler = sws_alloc_context();
                    av_opt_set_int(lScaler, "srcw", lFrame->width, 0);
                    av_opt_set_int(lScaler, "srch", lFrame->height, 0);
                    av_opt_set_int(lScaler, "src_format", lFrame->format, 0);
                    av_opt_set_int(lScaler, "dstw", lFrame->width, 0);
                    av_opt_set_int(lScaler, "dsth", lFrame->height, 0);
                    av_opt_set_int(lScaler, "dst_format", AV_PIX_FMT_BGRA, 0);
                    av_opt_set_int(lScaler, "sws_flags", SWS_BICUBIC, 0);
                    av_opt_set_int(lScaler, "threads", lConverterThreads, 0);
                    if (sws_init_context(lScaler, nullptr, nullptr) < 0)
                    {
                        av_frame_unref(lFrame);
                        return;
                    }
                }
                lOut->format = AV_PIX_FMT_BGRA;
                lOut->width = lFrame->width;
                lOut->height = lFrame->height;
                lOut->data[0] = lPicture.data();
                lOut->linesize[0] = lFrame->width * 4;
                lOut->buf[0] = av_buffer_create(lPicture.data(), static_cast<int>(lPicture.size()),
                                                [](void*, uint8_t*) {}, nullptr, 0);
                if (sws_scale_frame(lScaler, lOut, lFrame) >= 0)
                {
                    ++lDecoded;
                }
                av_frame_unref(lOut);
                av_frame_unref(lFrame);
            }
        };
        for (const std::unique_ptr<LxBuffer>& lUnit : lInput->mUnits)
        {
            lPacket->data = lUnit->GetDataPointer();
            lPacket->size = static_cast<int>(lUnit->GetPayloadSize());
            avcodec_send_packet(lContext, lPacket);
            lDrain();
        }
        avcodec_send_packet(lContext, nullptr);
        lDrain();
        av_frame_free(&lOut);
        av_frame_free(&lFrame);
        av_packet_free(&lPacket);
        sws_freeContext(lScaler);
        avcodec_free_context(&lContext);
    }
    if (lDecoded != static_cast<uint64_t>(aState.iterations()) * kFrames)
    {
        aState.SkipWithError("pictures were lost");
    }
    aState.SetItemsProcessed(static_cast<int64_t>(lDecoded));
    aState.counters["threads"] = lConverterThreads;
}

#endif

// The command line decoding the clip and converting every picture to BGRa8
// (with its own default threads), the process start-up included.
void BM_FFmpegCli_DecodeNullBgra(benchmark::State& aState)
{
    const DecodeInput* lInput = LxAppUtilsLib::IsMediaFoundationAvailable() ? GetDecodeInput() : nullptr;
    if (lInput == nullptr)
    {
        aState.SkipWithError("the clip is not available");
        return;
    }
    const std::string lCommand = "ffmpeg -v error -i '" + lInput->mFile + "' -pix_fmt bgra -f null -";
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

// The command line's start-up alone: the same file opened and probed, no
// frame decoded. Its time is what BM_FFmpegCli_DecodeNullBgra spends before
// the first picture.
void BM_FFmpegCli_StartupOnly(benchmark::State& aState)
{
    const DecodeInput* lInput = LxAppUtilsLib::IsMediaFoundationAvailable() ? GetDecodeInput() : nullptr;
    if (lInput == nullptr)
    {
        aState.SkipWithError("the clip is not available");
        return;
    }
    const std::string lCommand = "ffmpeg -v error -i '" + lInput->mFile + "' -frames:v 0 -f null -";
    for (auto _ : aState)
    {
        if (RunShell(lCommand) != 0)
        {
            aState.SkipWithError("ffmpeg failed");
            return;
        }
    }
}

BENCHMARK(BM_LxMp4Writer_WriteFrame)
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {0, LxMp4Writer::kDefaultQueueDepth}})
    ->ArgNames({"size", "fragmented", "queue"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3);
#if defined(LX_BENCH_HAVE_FFMPEG)
BENCHMARK(BM_LibavApi_EncodeMp4)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->ArgNames({"size", "fragmented"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3);
#endif
BENCHMARK(BM_FFmpegCli_EncodeBgraFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_LxH264Decoder_ProcessRetrieveBgra)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
#if defined(LX_BENCH_HAVE_FFMPEG)
BENCHMARK(BM_LibavApi_DecodeSwsBgra)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
#endif
BENCHMARK(BM_FFmpegCli_DecodeNullBgra)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_FFmpegCli_StartupOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

} // namespace

BENCHMARK_MAIN();
