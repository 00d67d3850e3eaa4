#pragma once

#include "Serve/ServeAddress.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>

class LxGenParameterArray;
struct mg_connection;
struct mg_context;

namespace LxView
{

class FrameBroadcast;
class RawFrameTap;

// lxview's web server (--serve), on civetweb: the page and its assets, the
// picture over a WebSocket, and the machine interfaces (/api/stats,
// /api/state, /api/features, /api/control, /api/snapshot, /metrics).
//
// civetweb's worker threads answer the requests. Features are read and
// written there (parameters take any thread); what only the application's
// thread may do (start and stop, recording, the range filter) is queued as
// an action for the main thread, which runs it in RunActions and answers.
//
// Security: on a loopback address the server needs no token, but takes only
// requests whose Host is a loopback name (no DNS rebinding); on any other
// address every request carries the token (header "Authorization: Bearer",
// the cookie the page gets, or "?token=" on the first visit), else 401.
// Writes also need a same-origin request (Origin, if sent, is this host;
// Sec-Fetch-Site, if sent, same-origin; a JSON body), and the WebSocket a
// same-origin Origin. Bodies, headers and viewers are bounded.
class WebServer
{
public:
    struct Config
    {
        ServeAddress mAddress;
        std::string mToken; // empty: none asked for (loopback only)
        unsigned int mMaxViewers = 16;
        std::string mCamera; // the camera's label in /metrics
    };

    struct Reply
    {
        int mStatus = 200;
        nlohmann::ordered_json mBody = nlohmann::ordered_json::object();
    };
    // Main thread: runs an action of /api/control ({"action": ...}).
    using Action = std::function<Reply(const nlohmann::json& aRequest)>;

    static constexpr size_t kMaxBodyBytes = 16384;
    static constexpr const char* kMaxHeaderBytes = "8192";
    static constexpr size_t kMaxWebSocketMessage = 1024;

    // aFeatures: the camera's; everything outlives the server.
    WebServer(const Config& aConfig, FrameBroadcast& aBroadcast, LxGenParameterArray& aFeatures, RawFrameTap& aTap);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Main thread. False with aError when the port cannot be opened.
    bool Start(std::string& aError);
    // Closes every connection and waits for civetweb's threads.
    void Stop();
    // The port listened on (the one chosen when 0 was asked for).
    uint16_t GetPort() const { return mPort; }

    // Main thread: the latest --stats-json status object (/api/stats,
    // /metrics) and the page's state (/api/state).
    void SetStatus(const nlohmann::ordered_json& aStatus);
    void SetState(const nlohmann::ordered_json& aState);
    // Main thread: waits up to aMaxWait for actions and runs those queued.
    void RunActions(std::chrono::milliseconds aMaxWait, const Action& aRun);

private:
    struct Request;
    struct Socket;
    struct PendingAction
    {
        nlohmann::json mRequest;
        std::promise<Reply> mReply;
    };

    static int OnRequest(mg_connection* aConnection, void* aServer);
    static int OnAuthorize(mg_connection* aConnection, void* aServer);
    static int OnSocketConnect(const mg_connection* aConnection, void* aServer);
    static void OnSocketReady(mg_connection* aConnection, void* aServer);
    static int OnSocketData(mg_connection* aConnection, int aBits, char* aData, size_t aLength, void* aServer);
    static void OnSocketClose(const mg_connection* aConnection, void* aServer);

    bool Authorize(mg_connection* aConnection);
    void Handle(Request& aRequest);
    void HandleFeatures(Request& aRequest, const std::string& aName);
    void HandleControl(Request& aRequest);
    void HandleSnapshot(Request& aRequest);
    Reply Queue(const nlohmann::json& aRequest);

    const Config mConfig;
    FrameBroadcast& mBroadcast;
    LxGenParameterArray& mFeatures;
    RawFrameTap& mTap;
    mg_context* mContext = nullptr;
    uint16_t mPort = 0;
    std::atomic<unsigned int> mViewers{0};
    std::atomic<uint64_t> mSnapshots{0};

    // Guards mStatus, mState, mActions and mStopping.
    std::mutex mMutex;
    std::condition_variable mActionQueued;
    std::string mStatus;
    std::string mState;
    std::deque<std::shared_ptr<PendingAction>> mActions;
    bool mStopping = false;
};

} // namespace LxView
