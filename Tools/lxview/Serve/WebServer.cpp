/*
 * Serves the web page, its JSON API, /metrics, snapshots and the picture's WebSocket on civetweb's
 * threads. Requests and socket handshakes pass Authorize first; OnRequest then hands a request to
 * Handle, which checks writes and routes by path. Control actions cross to another thread: Queue
 * stores one and blocks on its future until RunActions, on the thread that calls it, sets the
 * reply. SetStatus and SetState leave finished JSON text for the request threads under mMutex,
 * which also guards the action queue and mStopping. A viewer's Socket lives from OnSocketConnect
 * to OnSocketClose, and frames reach it through a FrameBroadcast subscription.
 */
#include "Serve/WebServer.h"

#include "ResultText.h"
#include "Serve/FeatureJson.h"
#include "Serve/FrameBroadcast.h"
#include "Serve/Metrics.h"
#include "Serve/RawFrameTap.h"
#include "Serve/ServeAssets.h"
#include "Snapshots.h"

#include <LxSdk/LxGenParameter.h>
#include <LxSdk/LxGenParameterArray.h>

#include <civetweb.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace LxView
{

namespace
{

using json = nlohmann::ordered_json;

// Authorize reads the token from this cookie, and Handle sets it.
constexpr const char* kCookieName = "lxview-token";
// How long a request waits for the main thread, and for a frame to snapshot.
constexpr std::chrono::seconds kActionTimeout(10);
// HandleSnapshot's error text says "3 seconds" in words, so change the two together.
constexpr std::chrono::milliseconds kSnapshotWait(3000);
// civetweb's worker threads beyond the viewers' (each WebSocket keeps one).
constexpr unsigned int kRequestThreads = 8;

// The page's policy: its own script, style and images (the pictures are
// blobs), its own server for fetches and the WebSocket, nothing else.
constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' blob: data:; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// A status without a case goes out as "Error", so a new code used by a handler or an action's
// reply needs its line here.
const char* ReasonPhrase(int aStatus)
{
    switch (aStatus)
    {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 413:
        return "Payload Too Large";
    case 415:
        return "Unsupported Media Type";
    case 503:
        return "Service Unavailable";
    default:
        return "Error";
    }
}

// Compares in time that does not depend on where the texts differ.
bool SameSecret(const std::string& aGiven, const std::string& aExpected)
{
    // The loop runs over the expected text only, so the lengths are compared first: without that,
    // a given text that starts with the token and goes on would match.
    unsigned char lDifference = aGiven.size() == aExpected.size() ? 0 : 1;
    for (size_t lIndex = 0; lIndex < aExpected.size(); ++lIndex)
    {
        lDifference |= static_cast<unsigned char>(aExpected[lIndex] ^ (lIndex < aGiven.size() ? aGiven[lIndex] : 0));
    }
    return lDifference == 0;
}

std::string Header(const mg_connection* aConnection, const char* aName)
{
    // An absent header and an empty one look the same to the callers, who test for empty.
    const char* lValue = mg_get_header(aConnection, aName);
    return lValue != nullptr ? std::string(lValue) : std::string();
}

std::string QueryValue(const mg_request_info* aInfo, const char* aName)
{
    if (aInfo->query_string == nullptr)
    {
        return std::string();
    }
    // mg_get_var decodes the value and returns a negative number when it is absent or does not
    // fit, so a value of more than 255 characters counts as not given.
    char lValue[256];
    const int lLength = mg_get_var(aInfo->query_string, std::strlen(aInfo->query_string), aName, lValue,
                                   sizeof(lValue));
    return lLength >= 0 ? std::string(lValue, static_cast<size_t>(lLength)) : std::string();
}

// "host:port" or "[v6]:port" without the port.
std::string HostName(const std::string& aHost)
{
    if (!aHost.empty() && aHost.front() == '[')
    {
        const size_t lEnd = aHost.find(']');
        return lEnd == std::string::npos ? aHost : aHost.substr(1, lEnd - 1);
    }
    const size_t lColon = aHost.rfind(':');
    return lColon == std::string::npos ? aHost : aHost.substr(0, lColon);
}

bool IsLoopbackName(const std::string& aName)
{
    // Takes the name as HostName leaves it, hence "::1" without brackets. A name that merely
    // begins like a loopback address, such as "127.0.0.1.example", is no dotted address and fails
    // inet_pton.
    in_addr lAddress{};
    return aName == "localhost" || aName == "::1" ||
           (inet_pton(AF_INET, aName.c_str(), &lAddress) == 1 && (ntohl(lAddress.s_addr) >> 24) == 127);
}

void SendBytes(mg_connection* aConnection, int aStatus, const char* aType, const std::string& aBody,
               const std::string& aExtraHeaders = std::string())
{
    // Each line in aExtraHeaders must end with its own CRLF, since the blank line that closes the
    // header follows directly. Content-Length has to match the body exactly: connections are kept
    // alive, and the client finds the next answer by it.
    mg_printf(aConnection,
              "HTTP/1.1 %d %s\r\n"
              "Content-Type: %s\r\n"
              "Content-Length: %zu\r\n"
              "Content-Security-Policy: %s\r\n"
              "X-Content-Type-Options: nosniff\r\n"
              "X-Frame-Options: DENY\r\n"
              "Referrer-Policy: no-referrer\r\n"
              "Cache-Control: no-store\r\n"
              "%s"
              "\r\n",
              aStatus, ReasonPhrase(aStatus), aType, aBody.size(), kContentSecurityPolicy, aExtraHeaders.c_str());
    // Written by length and not through a format, as images may hold zero bytes.
    mg_write(aConnection, aBody.data(), aBody.size());
}

void SendJson(mg_connection* aConnection, int aStatus, const json& aBody, const std::string& aExtraHeaders = {})
{
    // Bytes that are not UTF-8, for example from a request path quoted in an error message, are
    // replaced; by default dump would throw on them.
    SendBytes(aConnection, aStatus, "application/json", aBody.dump(-1, ' ', false, json::error_handler_t::replace) + "\n",
              aExtraHeaders);
}

void SendError(mg_connection* aConnection, int aStatus, const std::string& aMessage,
               const std::string& aExtraHeaders = {})
{
    SendJson(aConnection, aStatus, json{{"error", aMessage}}, aExtraHeaders);
}

} // namespace

// One HTTP request being answered.
struct WebServer::Request
{
    // The connection and its info belong to civetweb; the Request itself lives on OnRequest's
    // stack for one call.
    mg_connection* mConnection = nullptr;
    const mg_request_info* mInfo = nullptr;
    std::string mMethod;
    // The path without the query string, which QueryValue reads from mInfo.
    std::string mPath;
    // Set by ReadBody.
    std::string mBody;

    // Reads the body, at most kMaxBodyBytes; false (413 sent) when larger.
    bool ReadBody()
    {
        // Refuses by the announced length before anything is read. A request that announces none
        // has -1 here and passes, so the loop below counts the bytes as well.
        if (mInfo->content_length > static_cast<long long>(kMaxBodyBytes))
        {
            SendError(mConnection, 413, "the request body has " + std::to_string(mInfo->content_length) +
                                            " bytes, more than the " + std::to_string(kMaxBodyBytes) + " taken");
            return false;
        }
        char lChunk[4096];
        while (true)
        {
            const int lRead = mg_read(mConnection, lChunk, sizeof(lChunk));
            if (lRead <= 0)
            {
                return true;
            }
            mBody.append(lChunk, static_cast<size_t>(lRead));
            if (mBody.size() > kMaxBodyBytes)
            {
                SendError(mConnection, 413, "the request body is larger than the " + std::to_string(kMaxBodyBytes) +
                                                " bytes taken");
                return false;
            }
        }
    }
};

// A WebSocket viewer: its slot in the broadcast, or why it was refused.
struct WebServer::Socket
{
    // 0 means not subscribed: OnSocketData ignores such a viewer's messages, and OnSocketClose has
    // nothing to unsubscribe.
    uint64_t mViewer = 0;
    // Whether this socket holds a place in mViewers that OnSocketClose must give back.
    bool mCounted = false;
    // Carries the refusal from OnSocketConnect to OnSocketReady, because a message can be sent
    // only once the handshake is done.
    bool mRefused = false;
};

WebServer::WebServer(const Config& aConfig, FrameBroadcast& aBroadcast, LxGenParameterArray& aFeatures,
                     RawFrameTap& aTap)
    : mConfig(aConfig), mBroadcast(aBroadcast), mFeatures(aFeatures), mTap(aTap)
{
}

WebServer::~WebServer()
{
    Stop();
}

bool WebServer::Start(std::string& aError)
{
    mg_init_library(MG_FEATURES_WEBSOCKET);
    const std::string lPorts = mConfig.mAddress.ToString();
    // With a bound of 4 viewers this makes 12 threads, so 8 are left for requests while all 4 are
    // watching.
    const std::string lThreads = std::to_string(mConfig.mMaxViewers + kRequestThreads);
    // A viewer's WebSocket keeps its thread; the queue holds the
    // connections that wait for one.
    const char* lOptions[] = {"listening_ports",
                              lPorts.c_str(),
                              "num_threads",
                              lThreads.c_str(),
                              "max_request_size",
                              kMaxHeaderBytes,
                              "request_timeout_ms",
                              "10000",
                              "websocket_timeout_ms",
                              "3600000",
                              "enable_keep_alive",
                              "yes",
                              "enable_directory_listing",
                              "no",
                              nullptr};
    mg_callbacks lCallbacks{};
    mg_init_data lInit{};
    lInit.callbacks = &lCallbacks;
    lInit.user_data = this;
    lInit.configuration_options = lOptions;
    // civetweb writes its reason for a failed start here; it stays empty when there is none, and
    // the message then names the address only.
    char lError[256] = {};
    mg_error_data lErrorData{};
    lErrorData.text = lError;
    lErrorData.text_buffer_size = sizeof(lError);
    mContext = mg_start2(&lInit, &lErrorData);
    if (mContext == nullptr)
    {
        aError = "cannot listen on " + lPorts + (lError[0] != '\0' ? std::string(": ") + lError : std::string());
        return false;
    }
    // With port 0 the system picks the port, so the one in use is read back from civetweb.
    mg_server_port lPort{};
    if (mg_get_server_ports(mContext, 1, &lPort) == 1)
    {
        mPort = static_cast<uint16_t>(lPort.port);
    }
    // The handler for "/" covers the paths below it too, so OnAuthorize also runs before the
    // handshake of /ws. The last argument comes back to each static callback as aServer.
    mg_set_auth_handler(mContext, "/", &WebServer::OnAuthorize, this);
    mg_set_request_handler(mContext, "/", &WebServer::OnRequest, this);
    mg_set_websocket_handler(mContext, "/ws", &WebServer::OnSocketConnect, &WebServer::OnSocketReady,
                             &WebServer::OnSocketData, &WebServer::OnSocketClose, this);
    return true;
}

// Answers the actions still queued, then stops civetweb. A second call, as from the destructor
// after an explicit Stop, finds no actions and no context and does nothing more.
void WebServer::Stop()
{
    std::deque<std::shared_ptr<PendingAction>> lActions;
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        // The flag is set under the same lock that empties the queue, so an action is either taken
        // here or refused by Queue, and none is left behind without a reply. One that RunActions
        // has already taken out is not in this list, so its promise is not set twice.
        mStopping = true;
        lActions.swap(mActions);
    }
    // This comes before mg_stop, which waits for the worker threads: a request still blocked in
    // Queue would hold it up until kActionTimeout ran out.
    for (const std::shared_ptr<PendingAction>& lAction : lActions)
    {
        Reply lReply;
        lReply.mStatus = 503;
        lReply.mBody = {{"error", "lxview is stopping"}};
        lAction->mReply.set_value(lReply);
    }
    if (mContext != nullptr)
    {
        mg_stop(mContext);
        mContext = nullptr;
        mg_exit_library();
    }
}

void WebServer::SetStatus(const json& aStatus)
{
    // The text is made before the lock is taken, so the other threads wait for a move and not for
    // the whole dump.
    std::string lText = aStatus.dump(-1, ' ', false, json::error_handler_t::replace);
    std::lock_guard<std::mutex> lLock(mMutex);
    mStatus = std::move(lText);
}

// Works as SetStatus does, for the text that /api/state sends; /api/stats and /metrics use the
// other one.
void WebServer::SetState(const json& aState)
{
    std::string lText = aState.dump(-1, ' ', false, json::error_handler_t::replace);
    std::lock_guard<std::mutex> lLock(mMutex);
    mState = std::move(lText);
}

void WebServer::RunActions(std::chrono::milliseconds aMaxWait, const Action& aRun)
{
    std::unique_lock<std::mutex> lLock(mMutex);
    // Returns at once when actions are already queued; otherwise it waits for the first one, up to
    // aMaxWait, and with none the loop below does not run.
    mActionQueued.wait_for(lLock, aMaxWait, [this] { return !mActions.empty(); });
    while (!mActions.empty())
    {
        std::shared_ptr<PendingAction> lAction = mActions.front();
        mActions.pop_front();
        // The action runs unlocked, so that requests can queue more meanwhile and aRun may itself
        // call SetStatus or SetState, which take mMutex. Actions added during a run are picked up
        // by the same loop.
        lLock.unlock();
        // The shared pointer keeps the promise alive even when Queue has timed out and let go of
        // its own; the reply then reaches nobody.
        lAction->mReply.set_value(aRun(lAction->mRequest));
        lLock.lock();
    }
}

// Called on a request thread and blocks it until the reply is there or kActionTimeout has passed.
// Calling it from the thread that runs RunActions would wait for itself.
WebServer::Reply WebServer::Queue(const nlohmann::json& aRequest)
{
    auto lAction = std::make_shared<PendingAction>();
    lAction->mRequest = aRequest;
    std::future<Reply> lReply = lAction->mReply.get_future();
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        if (mStopping)
        {
            Reply lStopping;
            lStopping.mStatus = 503;
            lStopping.mBody = {{"error", "lxview is stopping"}};
            return lStopping;
        }
        mActions.push_back(lAction);
    }
    mActionQueued.notify_one();
    // Giving up does not withdraw the action: it stays queued and is still run later, so a 503
    // here does not mean that nothing will happen.
    if (lReply.wait_for(kActionTimeout) != std::future_status::ready)
    {
        Reply lLate;
        lLate.mStatus = 503;
        lLate.mBody = {{"error", "lxview did not answer in time"}};
        return lLate;
    }
    return lReply.get();
}

// civetweb goes on with the request on 1. On 0 it stops there, and Authorize has already sent the
// refusal.
int WebServer::OnAuthorize(mg_connection* aConnection, void* aServer)
{
    return static_cast<WebServer*>(aServer)->Authorize(aConnection) ? 1 : 0;
}

bool WebServer::Authorize(mg_connection* aConnection)
{
    const mg_request_info* lInfo = mg_get_request_info(aConnection);
    const std::string lHost = Header(aConnection, "Host");
    if (mConfig.mToken.empty())
    {
        // Without a token only this machine may come in, and only under a
        // loopback name, so that a page of another site cannot reach the
        // server through a name it points at 127.0.0.1.
        if (!IsLoopbackName(HostName(lHost)))
        {
            SendError(aConnection, 403, "this server answers to loopback names only (Host: 127.0.0.1 or localhost)");
            return false;
        }
    }
    else
    {
        std::string lGiven;
        const std::string lAuthorization = Header(aConnection, "Authorization");
        char lCookie[256];
        const char* lCookies = mg_get_header(aConnection, "Cookie");
        if (lAuthorization.rfind("Bearer ", 0) == 0)
        {
            // 7 is the length of "Bearer " with its space.
            lGiven = lAuthorization.substr(7);
        }
        else if (lCookies != nullptr && mg_get_cookie(lCookies, kCookieName, lCookie, sizeof(lCookie)) > 0)
        {
            lGiven = lCookie;
        }
        else
        {
            lGiven = QueryValue(lInfo, "token");
        }
        // An empty lGiven fails here as well, since mToken is not empty in this branch; the
        // message below only tells the two cases apart.
        if (!SameSecret(lGiven, mConfig.mToken))
        {
            SendError(aConnection, 401,
                      lGiven.empty() ? "this server needs its token: open the address lxview printed, with "
                                       "?token=..., or send \"Authorization: Bearer TOKEN\""
                                     : "the token is not this server's",
                      "WWW-Authenticate: Bearer realm=\"lxview\"\r\n");
            return false;
        }
    }
    // The WebSocket carries commands too: only this server's own page opens it.
    if (std::strcmp(lInfo->local_uri, "/ws") == 0)
    {
        const std::string lOrigin = Header(aConnection, "Origin");
        if (lOrigin != "http://" + lHost)
        {
            SendError(aConnection, 403, "the picture's WebSocket takes same-origin connections only");
            return false;
        }
    }
    return true;
}

int WebServer::OnRequest(mg_connection* aConnection, void* aServer)
{
    Request lRequest;
    lRequest.mConnection = aConnection;
    lRequest.mInfo = mg_get_request_info(aConnection);
    lRequest.mMethod = lRequest.mInfo->request_method;
    lRequest.mPath = lRequest.mInfo->local_uri != nullptr ? lRequest.mInfo->local_uri : "";
    static_cast<WebServer*>(aServer)->Handle(lRequest);
    // A value other than 0 tells civetweb that the request is dealt with. The status the client
    // sees is the one Handle has sent.
    return 200;
}

// Checks a write and reads its body before any routing, so HandleFeatures and HandleControl find
// it in mBody. The paths after those two are read only.
void WebServer::Handle(Request& aRequest)
{
    mg_connection* lConnection = aRequest.mConnection;
    const bool lRead = aRequest.mMethod == "GET" || aRequest.mMethod == "HEAD";
    if (!lRead)
    {
        // Writes come from this server's own page (or a program without a
        // browser's headers), as JSON, which a form of another site cannot send.
        const std::string lHost = Header(lConnection, "Host");
        const std::string lOrigin = Header(lConnection, "Origin");
        const std::string lSite = Header(lConnection, "Sec-Fetch-Site");
        // Either header counts only when present: a command-line client sends neither and passes,
        // while a browser that reports another origin or site is turned away.
        if ((!lOrigin.empty() && lOrigin != "http://" + lHost) || (!lSite.empty() && lSite != "same-origin"))
        {
            SendError(lConnection, 403, "writes take same-origin requests only");
            return;
        }
        // Only the start is compared, so "application/json; charset=utf-8" passes as well.
        if (Header(lConnection, "Content-Type").rfind("application/json", 0) != 0)
        {
            SendError(lConnection, 415, "writes take a JSON body (Content-Type: application/json)");
            return;
        }
        if (!aRequest.ReadBody())
        {
            return;
        }
    }

    const std::string& lPath = aRequest.mPath;
    const std::string kFeatures = "/api/features";
    // The character after the prefix must be a slash: "/api/features/Gain" gives the name "Gain",
    // "/api/features/" gives an empty name and so the list, and "/api/featuresX" falls through to
    // the paths below.
    if (lPath.rfind(kFeatures, 0) == 0 && (lPath.size() == kFeatures.size() || lPath[kFeatures.size()] == '/'))
    {
        HandleFeatures(aRequest, lPath.size() > kFeatures.size() ? lPath.substr(kFeatures.size() + 1) : "");
        return;
    }
    if (lPath == "/api/control")
    {
        // Reads are passed on too, and HandleControl answers them with its own 405.
        HandleControl(aRequest);
        return;
    }
    if (!lRead)
    {
        SendError(lConnection, 405, aRequest.mMethod + " is not taken here");
        return;
    }
    if (lPath == "/api/snapshot")
    {
        HandleSnapshot(aRequest);
        return;
    }
    if (lPath == "/api/stats" || lPath == "/api/state")
    {
        // Copied under the lock and sent after it, so that a slow client does not hold mMutex
        // against SetStatus, RunActions and the other requests.
        std::string lText;
        {
            std::lock_guard<std::mutex> lLock(mMutex);
            lText = lPath == "/api/stats" ? mStatus : mState;
        }
        if (lText.empty())
        {
            SendError(lConnection, 503, "no status yet: the first status period has not ended");
            return;
        }
        SendBytes(lConnection, 200, "application/json", lText + "\n");
        return;
    }
    if (lPath == "/metrics")
    {
        std::string lStatus;
        {
            std::lock_guard<std::mutex> lLock(mMutex);
            lStatus = mStatus;
        }
        // Parsed without exceptions: text that fails gives a discarded value, and an empty object
        // takes its place. Before the first status /metrics therefore still answers 200, where
        // /api/stats answers 503.
        const json lObject = lStatus.empty() ? json::object() : json::parse(lStatus, nullptr, false);
        SendBytes(lConnection, 200, "text/plain; version=0.0.4; charset=utf-8",
                  MetricsText(lObject.is_discarded() ? json::object() : lObject, mConfig.mCamera,
                              mBroadcast.GetCounters()));
        return;
    }
    // Looked up among the files built into the program, so the path does not reach the file
    // system.
    const ServeAsset* lAsset = FindServeAsset(lPath == "/" ? "/index.html" : lPath);
    if (lAsset == nullptr)
    {
        SendError(lConnection, 404, "nothing here");
        return;
    }
    std::string lExtra;
    const std::string lToken = QueryValue(aRequest.mInfo, "token");
    // Only an asset asked for with ?token= sets the cookie. HttpOnly keeps it from the page's
    // scripts, and SameSite=Strict keeps the browser from sending it with requests that other
    // sites start.
    if (!mConfig.mToken.empty() && !lToken.empty())
    {
        // The page's own requests and its WebSocket carry the token from here on.
        lExtra = std::string("Set-Cookie: ") + kCookieName + "=" + mConfig.mToken +
                 "; Path=/; HttpOnly; SameSite=Strict\r\n";
    }
    SendBytes(lConnection, 200, lAsset->mType, std::string(reinterpret_cast<const char*>(lAsset->mData), lAsset->mSize),
              lExtra);
}

// Works on mFeatures directly on the request's thread, without Queue, so it does not depend on
// RunActions being called. An empty aName stands for the whole list.
void WebServer::HandleFeatures(Request& aRequest, const std::string& aName)
{
    mg_connection* lConnection = aRequest.mConnection;
    if (aName.empty())
    {
        if (aRequest.mMethod != "GET" && aRequest.mMethod != "HEAD")
        {
            SendError(lConnection, 405, "the feature list is read only; PUT /api/features/NAME writes one");
            return;
        }
        SendJson(lConnection, 200, json{{"features", FeatureList(mFeatures)}});
        return;
    }
    LxGenParameter* lFeature = mFeatures.Get(LxString(aName));
    if (lFeature == nullptr)
    {
        SendError(lConnection, 404, "the camera has no feature '" + aName + "'");
        return;
    }
    if (aRequest.mMethod == "GET" || aRequest.mMethod == "HEAD")
    {
        SendJson(lConnection, 200, FeatureObject(*lFeature));
        return;
    }
    if (aRequest.mMethod != "PUT")
    {
        SendError(lConnection, 405, aRequest.mMethod + " is not taken by a feature (GET or PUT)");
        return;
    }
    const nlohmann::json lBody = nlohmann::json::parse(aRequest.mBody, nullptr, false);
    // A command has no value to write, so an empty object {} is enough for it; for other types a
    // missing "value" is a 400.
    if (lBody.is_discarded() || !lBody.is_object() ||
        (lFeature->GetType() != LxGenTypeCommand && !lBody.contains("value")))
    {
        SendError(lConnection, 400, "the body is to be {\"value\": ...}");
        return;
    }
    const LxResult lResult = WriteFeature(*lFeature, lBody.value("value", nlohmann::json()));
    // Built after the write, so the client gets the feature as it stands now, also when the write
    // failed and "error" is added beside it.
    json lAnswer = {{"feature", FeatureObject(*lFeature)}};
    if (!lResult.IsOK())
    {
        // The camera's own words, as text.
        lAnswer["error"] = ResultText(lResult);
        SendJson(lConnection, 409, lAnswer);
        return;
    }
    SendJson(lConnection, 200, lAnswer);
}

void WebServer::HandleControl(Request& aRequest)
{
    mg_connection* lConnection = aRequest.mConnection;
    if (aRequest.mMethod != "POST")
    {
        SendError(lConnection, 405, "/api/control takes POST {\"action\": ...}");
        return;
    }
    const nlohmann::json lBody = nlohmann::json::parse(aRequest.mBody, nullptr, false);
    // Checks only that "action" is a string; which words are known is up to the function given to
    // RunActions.
    if (lBody.is_discarded() || !lBody.is_object() || !lBody.contains("action") || !lBody["action"].is_string())
    {
        SendError(lConnection, 400, "the body is to be {\"action\": \"start\"} (or stop, record, ...)");
        return;
    }
    const Reply lReply = Queue(lBody);
    SendJson(lConnection, lReply.mStatus, lReply.mBody);
}

void WebServer::HandleSnapshot(Request& aRequest)
{
    mg_connection* lConnection = aRequest.mConnection;
    std::string lFormat = QueryValue(aRequest.mInfo, "format");
    if (lFormat.empty())
    {
        lFormat = "png";
    }
    if (lFormat != "png" && lFormat != "tiff")
    {
        SendError(lConnection, 400, "format is png or tiff");
        return;
    }
    LxBuffer lFrame(LxPayloadTypeImage);
    uint64_t lNumber = 0;
    // Blocks this request thread until the display thread offers a frame made after this call, or
    // the wait runs out.
    if (!mTap.Take(kSnapshotWait, lFrame, lNumber))
    {
        SendError(lConnection, 503, "no frame was shown within 3 seconds (is acquisition stopped?)");
        return;
    }
    // The SDK writes image files only: the snapshot goes through a private
    // file of its own, which is read back and removed.
    std::error_code lFolderError;
    const std::filesystem::path lFolder = std::filesystem::temp_directory_path(lFolderError);
    // The process id keeps two running programs apart and the counter two snapshots of this one,
    // as in "lxview-serve-4242-1.png".
    const std::string lName = "lxview-serve-" + std::to_string(getpid()) + "-" + std::to_string(++mSnapshots) +
                              (lFormat == "png" ? ".png" : ".tiff");
    const std::string lPath = (lFolder / lName).string();
    SnapshotPattern lPattern;
    std::string lError;
    if (lFolderError || !SnapshotPattern::Parse(lPath, lPattern, lError))
    {
        SendError(lConnection, 503, "no folder for temporary files");
        return;
    }
    SnapshotWriter lWriter(lPattern, 0, true);
    if (!lWriter.Write(lFrame, lNumber, lError))
    {
        // A failed write may leave part of a file. The overload with an error code is used so that
        // a missing file does not throw.
        std::filesystem::remove(lPath, lFolderError);
        SendError(lConnection, 503, lError);
        return;
    }
    std::ifstream lFile(lPath, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration.
    const std::string lBytes((std::istreambuf_iterator<char>(lFile)), std::istreambuf_iterator<char>());
    lFile.close();
    std::filesystem::remove(lPath, lFolderError);
    // The client's file is named after the shown frame's number, not after the temporary file.
    const std::string lDownload = "lxview-" + std::to_string(lNumber) + (lFormat == "png" ? ".png" : ".tiff");
    SendBytes(lConnection, 200, lFormat == "png" ? "image/png" : "image/tiff", lBytes,
              "Content-Disposition: attachment; filename=\"" + lDownload + "\"\r\n");
}

int WebServer::OnSocketConnect(const mg_connection* aConnection, void* aServer)
{
    auto* lServer = static_cast<WebServer*>(aServer);
    // Owned by the connection through its user data and deleted in OnSocketClose.
    auto* lSocket = new Socket;
    // Counted here, so that viewers coming at once cannot pass the bound together.
    if (lServer->mViewers.fetch_add(1) >= lServer->mConfig.mMaxViewers)
    {
        lServer->mViewers.fetch_sub(1);
        lSocket->mRefused = true;
    }
    else
    {
        lSocket->mCounted = true;
    }
    mg_set_user_connection_data(aConnection, lSocket);
    // 0 accepts the handshake, for a refused viewer too, so that OnSocketReady can tell it why.
    return 0;
}

void WebServer::OnSocketReady(mg_connection* aConnection, void* aServer)
{
    auto* lServer = static_cast<WebServer*>(aServer);
    auto* lSocket = static_cast<Socket*>(mg_get_user_connection_data(aConnection));
    if (lSocket->mRefused)
    {
        // Said in words, then closed as "try again later".
        const std::string lText =
            json{{"type", "refused"},
                 {"message", "this server shows the picture to " + std::to_string(lServer->mConfig.mMaxViewers) +
                                 " viewers at most, and that many are watching"}}
                .dump();
        mg_websocket_write(aConnection, MG_WEBSOCKET_OPCODE_TEXT, lText.data(), lText.size());
        // A close frame starts with its code in two bytes, high byte first: 0x03F5 is 1013. The
        // length sent leaves out the closing zero of the literal.
        const char lClose[] = "\x03\xf5too many viewers";
        mg_websocket_write(aConnection, MG_WEBSOCKET_OPCODE_CONNECTION_CLOSE, lClose, sizeof(lClose) - 1);
        return;
    }
    // The callback holds aConnection, so the subscription must end before the connection does,
    // which OnSocketClose sees to. It returns false when the write fails. Viewers start with JPEG
    // until they ask for another format.
    lSocket->mViewer = lServer->mBroadcast.Subscribe(
        [aConnection](const std::string& aMessage) {
            return mg_websocket_write(aConnection, MG_WEBSOCKET_OPCODE_BINARY, aMessage.data(), aMessage.size()) > 0;
        },
        FrameBroadcast::Format::Jpeg);
}

int WebServer::OnSocketData(mg_connection* aConnection, int aBits, char* aData, size_t aLength, void* aServer)
{
    auto* lServer = static_cast<WebServer*>(aServer);
    auto* lSocket = static_cast<Socket*>(mg_get_user_connection_data(aConnection));
    // The low four bits are the opcode and the top one marks the last fragment: 0x81 gives 1, a
    // text message.
    const int lOpcode = aBits & 0x0F;
    if (lOpcode == MG_WEBSOCKET_OPCODE_CONNECTION_CLOSE)
    {
        return 0;
    }
    if (lOpcode != MG_WEBSOCKET_OPCODE_TEXT || lSocket == nullptr || lSocket->mViewer == 0)
    {
        // 1 keeps the connection open and 0 closes it. Messages of other kinds and text that is
        // not a JSON object are skipped without closing.
        return 1;
    }
    if (aLength > kMaxWebSocketMessage)
    {
        // The page sends short messages only.
        return 0;
    }
    const nlohmann::json lMessage = nlohmann::json::parse(std::string(aData, aLength), nullptr, false);
    if (lMessage.is_discarded() || !lMessage.is_object())
    {
        return 1;
    }
    // The parser stores whole numbers from 0 up as unsigned, so 12 passes, while -1 and 1.5 are
    // ignored. One message may carry both "painted" and "format".
    if (lMessage.contains("painted") && lMessage["painted"].is_number_unsigned())
    {
        lServer->mBroadcast.Painted(lSocket->mViewer, lMessage["painted"].get<uint64_t>());
    }
    if (lMessage.contains("format") && lMessage["format"].is_string())
    {
        // Any string other than "png" selects JPEG.
        lServer->mBroadcast.SetFormat(lSocket->mViewer, lMessage["format"] == "png" ? FrameBroadcast::Format::Png
                                                                                     : FrameBroadcast::Format::Jpeg);
    }
    return 1;
}

void WebServer::OnSocketClose(const mg_connection* aConnection, void* aServer)
{
    auto* lServer = static_cast<WebServer*>(aServer);
    auto* lSocket = static_cast<Socket*>(mg_get_user_connection_data(aConnection));
    if (lSocket == nullptr)
    {
        return;
    }
    if (lSocket->mViewer != 0)
    {
        lServer->mBroadcast.Unsubscribe(lSocket->mViewer);
    }
    // A refused viewer gave its place back in OnSocketConnect, so counting it again here would let
    // too many in later.
    if (lSocket->mCounted)
    {
        lServer->mViewers.fetch_sub(1);
    }
    // Cleared before the delete, so that the connection keeps no pointer to freed memory.
    mg_set_user_connection_data(aConnection, nullptr);
    delete lSocket;
}

} // namespace LxView
