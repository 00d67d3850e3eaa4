// lxview's web server through civetweb's own client: the security rules,
// the feature interface, the picture's WebSocket and its flow control, the
// snapshot and the metrics. The server runs in the test's process on a
// loopback port the system picks; features are a small array of the test's.

#include "LatencyMeter.h"
#include "Serve/FrameBroadcast.h"
#include "Serve/ImageEncoder.h"
#include "Serve/RawFrameTap.h"
#include "Serve/WebServer.h"
#include "Fixtures/Watchdog.h"

#include <LxSdk/LxBuffer.h>
#include <LxSdk/LxBufferConverter.h>
#include <LxSdk/LxGenParameter.h>
#include <LxSdk/LxGenParameterArray.h>

#include <civetweb.h>
#include <png.h>
#include <turbojpeg.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace std::chrono_literals;
using LxView::FrameBroadcast;
using LxView::WebServer;
using json = nlohmann::json;

constexpr const char* kToken = "test-token-0123456789abcdef";
constexpr const char* kHostile = "<img src=x onerror=alert(1)>";

struct Response
{
    int mStatus = 0;
    std::map<std::string, std::string> mHeaders;
    std::string mBody;

    std::string Header(const std::string& aName) const
    {
        const auto lFound = mHeaders.find(aName);
        return lFound != mHeaders.end() ? lFound->second : std::string();
    }
};

// One request through civetweb's client; aHeaders are whole lines ending in "\r\n".
Response Fetch(uint16_t aPort, const std::string& aMethod, const std::string& aPath,
               const std::string& aHeaders = std::string(), const std::string& aBody = std::string())
{
    Response lResponse;
    char lError[256] = {};
    mg_connection* lConnection = mg_connect_client("127.0.0.1", aPort, 0, lError, sizeof(lError));
    if (lConnection == nullptr)
    {
        ADD_FAILURE() << "cannot connect: " << lError;
        return lResponse;
    }
    const std::string lHost = aHeaders.find("Host:") == std::string::npos
                                  ? "Host: 127.0.0.1:" + std::to_string(aPort) + "\r\n"
                                  : std::string();
    mg_printf(lConnection, "%s %s HTTP/1.1\r\n%s%sContent-Length: %zu\r\nConnection: close\r\n\r\n",
              aMethod.c_str(), aPath.c_str(), lHost.c_str(), aHeaders.c_str(), aBody.size());
    mg_write(lConnection, aBody.data(), aBody.size());
    if (mg_get_response(lConnection, lError, sizeof(lError), 30000) < 0)
    {
        ADD_FAILURE() << "no response: " << lError;
        mg_close_connection(lConnection);
        return lResponse;
    }
    const mg_response_info* lInfo = mg_get_response_info(lConnection);
    lResponse.mStatus = lInfo->status_code;
    for (int lIndex = 0; lIndex < lInfo->num_headers; ++lIndex)
    {
        lResponse.mHeaders[lInfo->http_headers[lIndex].name] = lInfo->http_headers[lIndex].value;
    }
    char lChunk[8192];
    int lRead = 0;
    while ((lRead = mg_read(lConnection, lChunk, sizeof(lChunk))) > 0)
    {
        lResponse.mBody.append(lChunk, static_cast<size_t>(lRead));
    }
    mg_close_connection(lConnection);
    return lResponse;
}

const std::string kJson = "Content-Type: application/json\r\n";

// A WebSocket viewer through civetweb's client: keeps the messages it gets.
class SocketViewer
{
public:
    SocketViewer(uint16_t aPort, bool aSameOrigin = true)
    {
        char lError[256] = {};
        // civetweb's client names the host without the port, so the same
        // origin is the host alone.
        const std::string lOrigin = aSameOrigin ? "http://127.0.0.1" : "http://elsewhere.example";
        mConnection = mg_connect_websocket_client("127.0.0.1", aPort, 0, lError, sizeof(lError), "/ws",
                                                  lOrigin.c_str(), &SocketViewer::OnData, &SocketViewer::OnClose,
                                                  this);
        mError = lError;
    }
    ~SocketViewer()
    {
        if (mConnection != nullptr)
        {
            mg_close_connection(mConnection);
        }
    }
    bool IsOpen() const { return mConnection != nullptr; }
    const std::string& GetError() const { return mError; }

    void Send(const std::string& aText)
    {
        std::string lText = aText;
        mg_websocket_client_write(mConnection, MG_WEBSOCKET_OPCODE_TEXT, lText.data(), lText.size());
    }
    // Waits for message aCount (1 for the first); false when it did not come in time.
    bool WaitFor(size_t aCount, std::chrono::milliseconds aMaxWait = 30s)
    {
        std::unique_lock<std::mutex> lLock(mMutex);
        return mChanged.wait_for(lLock, aMaxWait, [this, aCount] { return mMessages.size() >= aCount; });
    }
    std::vector<std::pair<int, std::string>> Messages()
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        return mMessages;
    }

private:
    static int OnData(mg_connection*, int aBits, char* aData, size_t aLength, void* aViewer)
    {
        auto* lViewer = static_cast<SocketViewer*>(aViewer);
        const int lOpcode = aBits & 0x0F;
        if (lOpcode == MG_WEBSOCKET_OPCODE_TEXT || lOpcode == MG_WEBSOCKET_OPCODE_BINARY)
        {
            std::lock_guard<std::mutex> lLock(lViewer->mMutex);
            lViewer->mMessages.emplace_back(lOpcode, std::string(aData, aLength));
        }
        lViewer->mChanged.notify_all();
        return 1;
    }
    static void OnClose(const mg_connection*, void*) {}

    mg_connection* mConnection = nullptr;
    std::string mError;
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<std::pair<int, std::string>> mMessages;
};

uint64_t ReadU64(const std::string& aBytes, size_t aAt)
{
    uint64_t lValue = 0;
    for (size_t lByte = 0; lByte < 8; ++lByte)
    {
        lValue |= static_cast<uint64_t>(static_cast<uint8_t>(aBytes[aAt + lByte])) << (8 * lByte);
    }
    return lValue;
}

uint32_t ReadU32(const std::string& aBytes, size_t aAt)
{
    return static_cast<uint32_t>(ReadU64(aBytes.substr(aAt, 4) + std::string(4, '\0'), 0));
}

class ServeTest : public ::testing::Test
{
protected:
    // A server on a free loopback port (or every address, with a token).
    void StartServer(const std::string& aHost = "127.0.0.1", const std::string& aToken = std::string(),
                     unsigned int aMaxViewers = 4)
    {
        mLocked = mFeatures.AddInteger("TLParamsLocked", "Root\\TransportLayerControl", 0, 0, 1);
        mLocked->SetAccess(LxGenAccessReadOnly);
        LxGenInteger* lWidth = mFeatures.AddInteger("Width", "Root\\ImageFormatControl", 64, 16, 4096, 16);
        ASSERT_TRUE(lWidth->SetWritableWhile(mLocked, 0).IsOK());
        mFeatures.AddString("DeviceUserID", "Root\\DeviceControl", "", 64);
        mFeatures.AddCommand("AcquisitionStart", "Root\\AcquisitionControl");
        LxGenEnum* lMode = mFeatures.AddEnum("AcquisitionMode", "Root\\AcquisitionControl");
        lMode->AddEntry("Continuous", 0);
        lMode->AddEntry("SingleFrame", 1);

        WebServer::Config lConfig;
        lConfig.mAddress.mHost = aHost;
        lConfig.mAddress.mPort = 0;
        lConfig.mToken = aToken;
        lConfig.mMaxViewers = aMaxViewers;
        lConfig.mCamera = "test \"camera\"";
        mServer = std::make_unique<WebServer>(lConfig, mBroadcast, mFeatures, mTap);
        std::string lError;
        ASSERT_TRUE(mServer->Start(lError)) << lError;
        mPort = mServer->GetPort();
        mBroadcast.Start();
        // The application's thread: runs the page's actions.
        mMainThread = std::thread([this] {
            while (!mStopMain.load())
            {
                mServer->RunActions(20ms, [this](const json& aRequest) {
                    WebServer::Reply lReply;
                    mActions.push_back(aRequest.value("action", std::string()));
                    lReply.mBody = {{"ok", true}};
                    return lReply;
                });
            }
        });
    }

    void TearDown() override
    {
        mStopMain.store(true);
        if (mMainThread.joinable())
        {
            mMainThread.join();
        }
        if (mServer)
        {
            mServer->Stop();
        }
        mBroadcast.Stop();
    }

    // Publishes a Mono8 frame whose pixels are (x + aNumber) & 0xFF.
    void Publish(uint64_t aNumber, uint32_t aWidth = 64, uint32_t aHeight = 32)
    {
        LxBuffer lFrame(LxPayloadTypeImage);
        ASSERT_TRUE(lFrame.GetImage()->Alloc(aWidth, aHeight, LxPixelMono8).IsOK());
        lFrame.SetBlockID(aNumber);
        for (uint32_t lY = 0; lY < aHeight; ++lY)
        {
            uint8_t* lLine = lFrame.GetImage()->GetDataPointer() + lY * lFrame.GetImage()->GetLinePitch();
            for (uint32_t lX = 0; lX < aWidth; ++lX)
            {
                lLine[lX] = static_cast<uint8_t>(lX + aNumber);
            }
        }
        ASSERT_TRUE(mBroadcast.GetHandOver().Publish(lFrame, aNumber, mConverter));
    }

    // Waits until the encoder has made aCount pictures.
    void WaitEncoded(uint64_t aCount)
    {
        while (mBroadcast.GetCounters().mEncoded < aCount)
        {
            std::this_thread::sleep_for(1ms);
        }
    }

    LxTest::Watchdog mWatchdog{"the web server test"};
    LxGenParameterArray mFeatures;
    LxGenInteger* mLocked = nullptr;
    LxView::LatencyMeter mMeter;
    FrameBroadcast mBroadcast{&mMeter};
    LxView::RawFrameTap mTap;
    LxBufferConverter mConverter{1};
    std::unique_ptr<WebServer> mServer;
    uint16_t mPort = 0;
    std::thread mMainThread;
    std::atomic<bool> mStopMain{false};
    std::vector<std::string> mActions; // the main thread's only
};

// The token rules are those of a server on every address; the test binds
// the loopback only (the browser tests bind 0.0.0.0 in a private network).
TEST_F(ServeTest, TokenGuardsEveryRequest)
{
    StartServer("127.0.0.1", kToken);
    const std::string lBearer = std::string("Authorization: Bearer ") + kToken + "\r\n";
    const std::string lCookie = std::string("Cookie: lxview-token=") + kToken + "\r\n";
    for (const char* lPath : {"/", "/app.js", "/api/features", "/api/stats", "/metrics", "/api/snapshot", "/ws"})
    {
        SCOPED_TRACE(lPath);
        const Response lNone = Fetch(mPort, "GET", lPath);
        EXPECT_EQ(lNone.mStatus, 401);
        EXPECT_NE(lNone.mBody.find("token"), std::string::npos);
        EXPECT_EQ(Fetch(mPort, "GET", lPath, "Authorization: Bearer test-token-0123456789abcdeX\r\n").mStatus, 401);
        EXPECT_EQ(Fetch(mPort, "GET", lPath, "Authorization: Bearer test-token\r\n").mStatus, 401);
    }
    EXPECT_EQ(Fetch(mPort, "GET", "/api/features", lBearer).mStatus, 200);
    EXPECT_EQ(Fetch(mPort, "GET", "/api/features", lCookie).mStatus, 200);
    // The first visit with the token in the address gives the page its cookie.
    const Response lVisit = Fetch(mPort, "GET", std::string("/?token=") + kToken);
    EXPECT_EQ(lVisit.mStatus, 200);
    EXPECT_NE(lVisit.Header("Set-Cookie").find("HttpOnly; SameSite=Strict"), std::string::npos);
    EXPECT_NE(lVisit.Header("Content-Security-Policy").find("script-src 'self'"), std::string::npos);
    SocketViewer lWithout(mPort);
    EXPECT_FALSE(lWithout.IsOpen());
}

TEST_F(ServeTest, LoopbackServerTakesLoopbackNamesOnly)
{
    StartServer();
    EXPECT_EQ(Fetch(mPort, "GET", "/api/features").mStatus, 200);
    EXPECT_EQ(Fetch(mPort, "GET", "/api/features", "Host: localhost:1\r\n").mStatus, 200);
    EXPECT_EQ(Fetch(mPort, "GET", "/api/features", "Host: attacker.example\r\n").mStatus, 403);
    EXPECT_EQ(Fetch(mPort, "GET", "/nothing").mStatus, 404);
    // The page is whole and carries its policy.
    const Response lPage = Fetch(mPort, "GET", "/");
    EXPECT_EQ(lPage.mStatus, 200);
    EXPECT_NE(lPage.mBody.find("<script src=\"/app.js\""), std::string::npos);
    EXPECT_EQ(lPage.Header("X-Content-Type-Options"), "nosniff");
    EXPECT_NE(lPage.Header("Content-Security-Policy").find("default-src 'none'"), std::string::npos);
    // A WebSocket from another site's page is refused.
    SocketViewer lForeign(mPort, false);
    EXPECT_FALSE(lForeign.IsOpen());
}

TEST_F(ServeTest, FeatureWritesAnswerWithTheCamerasResult)
{
    StartServer();
    struct Case
    {
        const char* mWhat;
        std::string mHeaders;
        std::string mPath;
        std::string mBody;
        int mStatus;
        const char* mErrorPart;
    };
    const std::string lOrigin = "Origin: http://127.0.0.1:" + std::to_string(mPort) + "\r\n";
    const std::vector<Case> lCases = {
        {"a value", kJson + lOrigin, "/api/features/Width", R"({"value": 320})", 200, nullptr},
        {"off the increment", kJson, "/api/features/Width", R"({"value": 321})", 409, "INVALID_PARAMETER"},
        {"out of range", kJson, "/api/features/Width", R"({"value": "99999"})", 409, "OVERFLOW"},
        {"not a number", kJson, "/api/features/Width", R"({"value": "wide"})", 409, "INVALID_PARAMETER"},
        {"read only", kJson, "/api/features/TLParamsLocked", R"({"value": 1})", 409, "not writable"},
        {"no such feature", kJson, "/api/features/Nope", R"({"value": 1})", 404, "no feature 'Nope'"},
        {"no value", kJson, "/api/features/Width", R"({"other": 1})", 400, "the body is to be"},
        {"not JSON", kJson, "/api/features/Width", "value=1", 400, nullptr},
        {"a form", "Content-Type: application/x-www-form-urlencoded\r\n", "/api/features/Width", "value=1", 415,
         "JSON"},
        {"another site", kJson + "Origin: http://attacker.example\r\n", "/api/features/Width", R"({"value": 32})",
         403, "same-origin"},
        {"a cross-site fetch", kJson + "Sec-Fetch-Site: cross-site\r\n", "/api/features/Width", R"({"value": 32})",
         403, "same-origin"},
        {"too large", kJson, "/api/features/Width", std::string(WebServer::kMaxBodyBytes + 1, ' '), 413,
         "bytes"},
        {"a command", kJson, "/api/features/AcquisitionStart", "{}", 200, nullptr},
        {"an entry", kJson, "/api/features/AcquisitionMode", R"({"value": "SingleFrame"})", 200, nullptr},
        {"no entry", kJson, "/api/features/AcquisitionMode", R"({"value": "Sometimes"})", 409, nullptr},
    };
    for (const Case& lCase : lCases)
    {
        SCOPED_TRACE(lCase.mWhat);
        const Response lResponse = Fetch(mPort, "PUT", lCase.mPath, lCase.mHeaders, lCase.mBody);
        EXPECT_EQ(lResponse.mStatus, lCase.mStatus) << lResponse.mBody;
        if (lCase.mErrorPart != nullptr)
        {
            EXPECT_NE(lResponse.mBody.find(lCase.mErrorPart), std::string::npos) << lResponse.mBody;
        }
    }
    int64_t lWidth = 0;
    ASSERT_TRUE(mFeatures.GetIntegerValue("Width", lWidth).IsOK());
    EXPECT_EQ(lWidth, 320);
    // Locked, the camera refuses, and says why; the answer carries the value kept.
    mLocked->Update(1);
    const Response lLocked = Fetch(mPort, "PUT", "/api/features/Width", kJson, R"({"value": 64})");
    EXPECT_EQ(lLocked.mStatus, 409);
    const json lAnswer = json::parse(lLocked.mBody);
    EXPECT_EQ(lAnswer["error"], "ACCESS_DENIED: \"Width\" is not writable.");
    EXPECT_EQ(lAnswer["feature"]["value"], "320");
    EXPECT_FALSE(lAnswer["feature"]["writable"].get<bool>());
}

TEST_F(ServeTest, FeaturesCarryTheCamerasTextsAsData)
{
    StartServer();
    const json lBody = {{"value", kHostile}};
    ASSERT_EQ(Fetch(mPort, "PUT", "/api/features/DeviceUserID", kJson, lBody.dump()).mStatus, 200);
    const Response lOne = Fetch(mPort, "GET", "/api/features/DeviceUserID");
    ASSERT_EQ(lOne.mStatus, 200);
    EXPECT_EQ(lOne.Header("Content-Type"), "application/json");
    EXPECT_EQ(json::parse(lOne.mBody)["value"], kHostile);
    const json lList = json::parse(Fetch(mPort, "GET", "/api/features").mBody)["features"];
    ASSERT_EQ(lList.size(), 5u);
    const json& lWidth = lList[1];
    EXPECT_EQ(lWidth["name"], "Width");
    EXPECT_EQ(lWidth["category"], "Root\\ImageFormatControl");
    EXPECT_EQ(lWidth["min"], 16);
    EXPECT_EQ(lWidth["max"], 4096);
    EXPECT_EQ(lWidth["increment"], 16);
    EXPECT_EQ(lList[4]["entries"].size(), 2u);
    EXPECT_EQ(lList[4]["entries"][1]["name"], "SingleFrame");
    EXPECT_EQ(lList[2]["maxLength"], 64);
}

TEST_F(ServeTest, ViewerGetsEachPictureEncodedWithFlowControl)
{
    StartServer();
    SocketViewer lViewer(mPort);
    ASSERT_TRUE(lViewer.IsOpen()) << lViewer.GetError();
    // The first pictures go out at once, up to the credit; then the viewer
    // must say it painted one before it gets another.
    Publish(1);
    ASSERT_TRUE(lViewer.WaitFor(1));
    Publish(2);
    ASSERT_TRUE(lViewer.WaitFor(2));
    Publish(3);
    WaitEncoded(3);
    Publish(4);
    WaitEncoded(4);
    EXPECT_FALSE(lViewer.WaitFor(3, 500ms));
    lViewer.Send(R"({"painted": 1})");
    ASSERT_TRUE(lViewer.WaitFor(3));
    const std::vector<std::pair<int, std::string>> lMessages = lViewer.Messages();
    ASSERT_EQ(lMessages.size(), 3u);
    // The third is the newest frame: frame 3 was skipped while the viewer had no credit.
    const std::string& lPicture = lMessages[2].second;
    EXPECT_EQ(lMessages[2].first, MG_WEBSOCKET_OPCODE_BINARY);
    ASSERT_GT(lPicture.size(), FrameBroadcast::kHeaderSize);
    EXPECT_EQ(lPicture.substr(0, 4), "LXF1");
    EXPECT_EQ(ReadU64(lPicture, 8), 4u);
    EXPECT_EQ(ReadU32(lPicture, 16), 64u);
    EXPECT_EQ(ReadU32(lPicture, 20), 32u);
    EXPECT_EQ(lPicture[6], 0); // JPEG
    // The JPEG gives the frame back within the loss of the encoding.
    tjhandle lDecoder = tjInitDecompress();
    // A Mono8 frame is encoded as grey samples only.
    int lWidth = 0;
    int lHeight = 0;
    int lSubsampling = -1;
    int lColours = -1;
    ASSERT_EQ(tjDecompressHeader3(lDecoder,
                                  reinterpret_cast<const unsigned char*>(lPicture.data()) + FrameBroadcast::kHeaderSize,
                                  lPicture.size() - FrameBroadcast::kHeaderSize, &lWidth, &lHeight, &lSubsampling,
                                  &lColours),
              0);
    EXPECT_EQ(lSubsampling, TJSAMP_GRAY);
    std::vector<uint8_t> lPixels(64 * 32);
    ASSERT_EQ(tjDecompress2(lDecoder, reinterpret_cast<const unsigned char*>(lPicture.data()) + FrameBroadcast::kHeaderSize,
                            lPicture.size() - FrameBroadcast::kHeaderSize, lPixels.data(), 64, 64, 32, TJPF_GRAY, 0),
              0);
    tjDestroy(lDecoder);
    for (uint32_t lX = 4; lX < 60; lX += 8)
    {
        EXPECT_NEAR(lPixels[16 * 64 + lX], static_cast<int>(lX + 4), 6) << lX;
    }
    // The sender counts a picture once its write returned, which may be after the viewer has it.
    while (mBroadcast.GetCounters().mSent < 3)
    {
        std::this_thread::sleep_for(1ms);
    }
    const FrameBroadcast::Counters lCounters = mBroadcast.GetCounters();
    EXPECT_EQ(lCounters.mSent, 3u);
    EXPECT_GE(lCounters.mSkipped, 1u);
    // The painted frame was measured.
    EXPECT_EQ(mMeter.GetUnmatched(), 1u);
}

// The broadcast's hand-over keeps the forms the encoders read as they are
// and converts the others; each picture decodes to the frame's colour,
// whichever form it travelled in (a swapped channel or a wrong stride shows).
TEST(ServeEncoding, EachFormTravelsAsTheEncodersReadItAndDecodesToTheFrame)
{
    constexpr uint8_t kRed = 200;
    constexpr uint8_t kGreen = 100;
    constexpr uint8_t kBlue = 30;
    constexpr uint8_t kGrey = 120;
    const struct
    {
        LxPixelType mPixelType;
        std::vector<uint8_t> mPixel; // the bytes of one pixel
        bool mGrey;
        LxPixelType mHandedOver;
    } kCases[] = {
        {LxPixelBGRa8, {kBlue, kGreen, kRed, 255}, false, LxPixelBGRa8},
        {LxPixelRGBa8, {kRed, kGreen, kBlue, 255}, false, LxPixelRGBa8},
        {LxPixelBGR8, {kBlue, kGreen, kRed}, false, LxPixelBGR8},
        {LxPixelRGB8, {kRed, kGreen, kBlue}, false, LxPixelRGB8},
        {LxPixelMono8, {kGrey}, true, LxPixelMono8},
        {LxPixelMono16, {0, kGrey}, true, LxPixelBGRa8},
    };
    // Odd sizes, so that lines have padding where the converter pads them.
    constexpr uint32_t kWidth = 37;
    constexpr uint32_t kHeight = 19;
    LxView::FrameHandOver lHandOver;
    lHandOver.SetKeptPixelTypes(&LxView::ImageEncoder::IsEncodable);
    LxView::ImageEncoder lEncoder;
    LxBufferConverter lConverter(1);
    uint64_t lNumber = 0;
    for (const auto& lCase : kCases)
    {
        SCOPED_TRACE(LxImage::PixelTypeToString(lCase.mPixelType).GetString());
        LxBuffer lFrame;
        ASSERT_TRUE(lFrame.GetImage()->Alloc(kWidth, kHeight, lCase.mPixelType).IsOK());
        LxImage& lImage = *lFrame.GetImage();
        for (uint32_t lY = 0; lY < kHeight; ++lY)
        {
            for (uint32_t lX = 0; lX < kWidth; ++lX)
            {
                std::memcpy(lImage.GetDataPointer() + lY * lImage.GetLinePitch() + lX * lCase.mPixel.size(),
                            lCase.mPixel.data(), lCase.mPixel.size());
            }
        }
        ASSERT_TRUE(lHandOver.Publish(lFrame, ++lNumber, lConverter));
        const LxView::FrameHandOver::Frame* lTaken = lHandOver.TakeNewest();
        ASSERT_NE(lTaken, nullptr);
        const LxImage& lPicture = *lTaken->mBuffer.GetImage();
        EXPECT_EQ(lPicture.GetPixelType(), lCase.mHandedOver);
        EXPECT_EQ(lTaken->mGrey, lCase.mGrey);
        const int lExpected[3] = {lCase.mGrey ? kGrey : kRed, lCase.mGrey ? kGrey : kGreen,
                                  lCase.mGrey ? kGrey : kBlue};

        std::string lBytes;
        std::string lError;
        ASSERT_TRUE(lEncoder.EncodeJpeg(lPicture, lTaken->mGrey, lBytes, lError)) << lError;
        tjhandle lDecoder = tjInitDecompress();
        int lWidth = 0;
        int lHeight = 0;
        int lSubsampling = -1;
        int lColours = -1;
        const auto* lJpeg = reinterpret_cast<const unsigned char*>(lBytes.data());
        ASSERT_EQ(tjDecompressHeader3(lDecoder, lJpeg, lBytes.size(), &lWidth, &lHeight, &lSubsampling, &lColours), 0);
        EXPECT_EQ(lSubsampling, lCase.mGrey ? TJSAMP_GRAY : TJSAMP_420);
        std::vector<uint8_t> lDecoded(kWidth * kHeight * 3);
        ASSERT_EQ(tjDecompress2(lDecoder, lJpeg, lBytes.size(), lDecoded.data(), kWidth, kWidth * 3, kHeight,
                                TJPF_RGB, 0),
                  0);
        tjDestroy(lDecoder);
        ASSERT_EQ(lWidth, int(kWidth));
        ASSERT_EQ(lHeight, int(kHeight));
        for (const size_t lAt : {size_t(0), size_t(kWidth * kHeight / 2), size_t(kWidth * kHeight - 1)})
        {
            for (size_t lChannel = 0; lChannel < 3; ++lChannel)
            {
                EXPECT_NEAR(lDecoded[lAt * 3 + lChannel], lExpected[lChannel], 4) << "JPEG pixel " << lAt;
            }
        }

        // PNG is lossless: every pixel is the frame's.
        ASSERT_TRUE(lEncoder.EncodePng(lPicture, lBytes, lError)) << lError;
        png_image lPng{};
        lPng.version = PNG_IMAGE_VERSION;
        ASSERT_NE(png_image_begin_read_from_memory(&lPng, lBytes.data(), lBytes.size()), 0) << lPng.message;
        ASSERT_EQ(lPng.width, kWidth);
        ASSERT_EQ(lPng.height, kHeight);
        lPng.format = PNG_FORMAT_RGB;
        ASSERT_NE(png_image_finish_read(&lPng, nullptr, lDecoded.data(), 0, nullptr), 0) << lPng.message;
        for (size_t lAt = 0; lAt < size_t(kWidth) * kHeight; ++lAt)
        {
            ASSERT_EQ(lDecoded[lAt * 3], lExpected[0]) << "PNG pixel " << lAt;
            ASSERT_EQ(lDecoded[lAt * 3 + 1], lExpected[1]) << "PNG pixel " << lAt;
            ASSERT_EQ(lDecoded[lAt * 3 + 2], lExpected[2]) << "PNG pixel " << lAt;
        }
    }
}

TEST_F(ServeTest, LosslessViewerGetsPngAndOthersStayJpeg)
{
    StartServer();
    SocketViewer lJpeg(mPort);
    SocketViewer lPng(mPort);
    ASSERT_TRUE(lJpeg.IsOpen() && lPng.IsOpen());
    lPng.Send(R"({"format": "png"})");
    // The format change reaches the server before this frame's picture goes out.
    ASSERT_TRUE(lJpeg.WaitFor(0));
    std::this_thread::sleep_for(200ms);
    Publish(7);
    ASSERT_TRUE(lJpeg.WaitFor(1));
    ASSERT_TRUE(lPng.WaitFor(1));
    const std::string lPicture = lPng.Messages().back().second;
    EXPECT_EQ(lPicture[6], 1);
    EXPECT_EQ(lPicture.substr(FrameBroadcast::kHeaderSize + 1, 3), "PNG");
    EXPECT_EQ(lJpeg.Messages().back().second[6], 0);
}

TEST_F(ServeTest, ViewerCountIsBoundedWithAReason)
{
    StartServer("127.0.0.1", std::string(), 1);
    SocketViewer lFirst(mPort);
    ASSERT_TRUE(lFirst.IsOpen());
    SocketViewer lSecond(mPort);
    ASSERT_TRUE(lSecond.IsOpen());
    ASSERT_TRUE(lSecond.WaitFor(1));
    const json lRefusal = json::parse(lSecond.Messages()[0].second);
    EXPECT_EQ(lRefusal["type"], "refused");
    EXPECT_NE(lRefusal["message"].get<std::string>().find("1 viewers at most"), std::string::npos);
    Publish(1);
    ASSERT_TRUE(lFirst.WaitFor(1));
    EXPECT_EQ(mBroadcast.GetCounters().mViewers, 1u);
}

TEST_F(ServeTest, ControlGoesToTheMainThreadAndSnapshotKeepsSixteenBits)
{
    StartServer();
    EXPECT_EQ(Fetch(mPort, "POST", "/api/control", kJson, R"({"action": "stop"})").mStatus, 200);
    EXPECT_EQ(Fetch(mPort, "POST", "/api/control", kJson, R"({"verb": "stop"})").mStatus, 400);
    EXPECT_EQ(Fetch(mPort, "GET", "/api/control").mStatus, 405);
    // No frame comes: the snapshot says so.
    EXPECT_EQ(Fetch(mPort, "GET", "/api/snapshot?format=png").mStatus, 503);
    EXPECT_EQ(Fetch(mPort, "GET", "/api/snapshot?format=bmp").mStatus, 400);
    // A display thread of the test's offers Mono16 frames.
    std::atomic<bool> lStop{false};
    std::thread lDisplay([this, &lStop] {
        LxBuffer lFrame(LxPayloadTypeImage);
        (void)lFrame.GetImage()->Alloc(40, 20, LxPixelMono16);
        std::memset(lFrame.GetImage()->GetDataPointer(), 0x12, lFrame.GetImage()->GetImageSize());
        for (uint64_t lNumber = 1; !lStop.load(); ++lNumber)
        {
            if (mTap.IsWanted())
            {
                mTap.Offer(lFrame, lNumber);
            }
            std::this_thread::sleep_for(5ms);
        }
    });
    const Response lPng = Fetch(mPort, "GET", "/api/snapshot?format=png");
    const Response lTiff = Fetch(mPort, "GET", "/api/snapshot?format=tiff");
    lStop.store(true);
    lDisplay.join();
    ASSERT_EQ(lPng.mStatus, 200);
    EXPECT_EQ(lPng.Header("Content-Type"), "image/png");
    EXPECT_NE(lPng.Header("Content-Disposition").find("attachment"), std::string::npos);
    ASSERT_GT(lPng.mBody.size(), 26u);
    EXPECT_EQ(lPng.mBody.substr(1, 3), "PNG");
    // IHDR: width 40 and height 20, big-endian, and 16 bits a sample.
    EXPECT_EQ(lPng.mBody.substr(16, 8), std::string("\0\0\0\x28\0\0\0\x14", 8));
    EXPECT_EQ(static_cast<uint8_t>(lPng.mBody[24]), 16u);
    ASSERT_EQ(lTiff.mStatus, 200);
    EXPECT_EQ(lTiff.mBody.substr(0, 2), "II");
    Fetch(mPort, "GET", "/api/state"); // before the first state: refused, not a crash
    EXPECT_EQ(mActions, (std::vector<std::string>{"stop"}));
}

TEST_F(ServeTest, MetricsAreLabelledPrometheusText)
{
    StartServer();
    EXPECT_EQ(Fetch(mPort, "GET", "/api/stats").mStatus, 503);
    mServer->SetStatus({{"type", "status"},
                        {"display", {{"fps", 29}, {"shown", 100}}},
                        {"latency", {{"display", {{"count", 3}, {"medianms", 1.5}, {"p99ms", 2.0}, {"maxms", 2.5}}}}}});
    const Response lStats = Fetch(mPort, "GET", "/api/stats");
    EXPECT_EQ(json::parse(lStats.mBody)["display"]["fps"], 29);
    const Response lMetrics = Fetch(mPort, "GET", "/metrics");
    ASSERT_EQ(lMetrics.mStatus, 200);
    EXPECT_EQ(lMetrics.Header("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
    const std::string lLabel = "camera=\"test \\\"camera\\\"\"";
    for (const std::string& lLine :
         {std::string("# TYPE lxview_display_fps gauge"), "lxview_display_fps{" + lLabel + "} 29",
          "lxview_latency_seconds{" + lLabel + ",stage=\"display\",quantile=\"0.5\"} 0.0015",
          "lxview_serve_viewers{" + lLabel + "} 0"})
    {
        EXPECT_NE(lMetrics.mBody.find(lLine + "\n"), std::string::npos) << lLine << "\n" << lMetrics.mBody;
    }
}

} // namespace
