/*
 * Runs one HTTP GET at a time on a curl multi handle polled by a timer. GetASync prepares the
 * transfer, Pump advances it, and Finish records the outcome, releases the handle and calls the
 * handlers. FEasy is both the running transfer and the busy mark, so it is set only once curl has
 * accepted the request. ConfigureHttpProxy fills the client's proxy fields and has to run before
 * GetASync, which reads them once.
 */
#include "archiver/app/http_client.h"

#include <curl/curl.h>

#include <QPointer>
#include <QTimer>
#include <cstdlib>
#include <exception>
#include <mutex>

#include "archiver/app/system_routines.h"

namespace vornix {

namespace {

void GlobalInit() {
    static std::once_flag once;
    // Curl's global setup has to precede the first handle, and call_once keeps it to one run
    // however many clients are made.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

THttpCli::THttpCli(QObject* owner) : QObject(owner) {
    GlobalInit();
    FMulti = curl_multi_init();
}

THttpCli::~THttpCli() {
    // The running transfer must leave the multi handle before that handle is cleaned up.
    Abort();
    if (FMulti) curl_multi_cleanup(static_cast<CURLM*>(FMulti));
}

size_t THttpCli::OnData(char* data, size_t size, size_t count, void* self) {
    auto* http = static_cast<THttpCli*>(self);
    // A stream set by the caller is written through a bare pointer, so it must outlive the
    // transfer.
    std::string& out = http->RcvdStream ? *http->RcvdStream : http->RcvdData;
    out.append(data, size * count);
    // Curl takes any other count than the one it delivered as a write error and ends the transfer.
    return size * count;
}

size_t THttpCli::OnHeader(char* data, size_t size, size_t count, void* self) {
    auto* http = static_cast<THttpCli*>(self);
    std::string line(data, size * count);
    // The status line of each response (the last one wins after redirects).
    if (line.rfind("HTTP/", 0) == 0) {
        size_t a = line.find(' ');
        // The reason follows the second space: in "HTTP/1.1 404 Not Found" the spaces are at 8 and
        // 12, which leaves "Not Found". A status line without a second space gives an empty
        // reason.
        size_t b = a == std::string::npos ? std::string::npos : line.find(' ', a + 1);
        http->ReasonPhrase = b == std::string::npos ? std::string() : line.substr(b + 1);
        while (!http->ReasonPhrase.empty() &&
               (http->ReasonPhrase.back() == '\r' || http->ReasonPhrase.back() == '\n'))
            http->ReasonPhrase.pop_back();
    }
    return size * count;
}

bool THttpCli::GetASync() {
    // A second call during a transfer is refused before any result of the running one is reset.
    if (FEasy || !FMulti) return false;
    CURL* easy = curl_easy_init();
    if (!easy) return false;
    StatusCode = 0;
    ReasonPhrase.clear();
    ErrorText.clear();
    // Only the client's own buffer is emptied; a caller's stream keeps its content and the body is
    // appended to it.
    if (!RcvdStream) RcvdData.clear();
    // Curl copies string options, so URL and the proxy fields may change once the transfer has
    // started.
    curl_easy_setopt(easy, CURLOPT_URL, URL.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &THttpCli::OnData);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &THttpCli::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are held to the same two schemes, so a server cannot send the client on to, say, a
    // file URL.
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, 30L);
    // Keeps curl from using signals for its timeouts, which would disturb a process with several
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Set even when empty: an empty string turns proxies off, while an unset option would let curl
    // read the proxy environment variables.
    curl_easy_setopt(easy, CURLOPT_PROXY, Proxy.c_str());
    if (!Proxy.empty()) {
        // Text that is not a number yields 0 and fails the range test, so curl then keeps the port
        // in the proxy URL or its own default.
        long port = std::strtol(ProxyPort.c_str(), nullptr, 10);
        if (port > 0 && port < 65536) curl_easy_setopt(easy, CURLOPT_PROXYPORT, port);
        if (!ProxyUsername.empty()) {
            curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, ProxyUsername.c_str());
            curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, ProxyPassword.c_str());
        }
    }
    if (curl_multi_add_handle(static_cast<CURLM*>(FMulti), easy) != CURLM_OK) {
        curl_easy_cleanup(easy);
        return false;
    }
    // From here on Busy() is true; the failures above leave the client idle and ready for another
    // try.
    FEasy = easy;
    FTimer = new QTimer(this);
    connect(FTimer, &QTimer::timeout, this, &THttpCli::Pump);
    FTimer->start(10);
    return true;
}

void THttpCli::Abort() {
    delete FTimer;
    FTimer = nullptr;
    // A call without a transfer ends here, so Abort may be repeated, and the destructor can call
    // it in any state.
    if (!FEasy) return;
    // Curl requires an easy handle to be taken out of its multi handle before it is cleaned up.
    curl_multi_remove_handle(static_cast<CURLM*>(FMulti), static_cast<CURL*>(FEasy));
    curl_easy_cleanup(static_cast<CURL*>(FEasy));
    FEasy = nullptr;
}

void THttpCli::Pump() {
    if (!FEasy) return;
    int running = 0;
    // Never blocks: it does what the sockets allow and returns.
    curl_multi_perform(static_cast<CURLM*>(FMulti), &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(static_cast<CURLM*>(FMulti), &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == FEasy) {
            // The result is passed by value because the message's memory is no longer valid once
            // Finish removes the handle. Returning at once matters too, since a handler may have
            // deleted this client.
            Finish(int(msg->data.result));
            return;
        }
    }
}

void THttpCli::Finish(int curlCode) {
    auto* easy = static_cast<CURL*>(FEasy);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    // Stays 0 when no response arrived. A 404 is a completed transfer: StatusCode is 404 and the
    // error code given to OnRequestDone is 0.
    StatusCode = int(status);
    if (curlCode != CURLE_OK) ErrorText = curl_easy_strerror(CURLcode(curlCode));
    // The transfer is released before the handlers run, so that a handler finds the client idle
    // and can call GetASync itself.
    Abort();
    // The handlers may start the next request or free this client.
    QPointer<THttpCli> alive(this);
    if (curlCode != CURLE_OK && OnSocketError) OnSocketError(this);
    // The pointer turns null if the error handler deleted the client, and then no member may be
    // touched.
    if (!alive) return;
    if (OnRequestDone) OnRequestDone(this, THttpRequest::httpGET, uint16_t(curlCode == CURLE_OK ? 0 : curlCode));
}

bool ConfigureHttpProxy(THttpCli& Http, TVornixSettings& Settings, bool NoticeRequestRunning, int16_t State,
                        const std::function<const char*(const char*)>& GetEnv) {
    if (State == -1 || NoticeRequestRunning) return false;
    try {
        // When neither condition holds, the function still returns true and leaves the client's
        // proxy fields as they were.
        if (Settings.UseProxy || State == 4) {
            Http.Proxy.clear();
            Http.ProxyPort = Settings.ProxyPort;
            Http.Proxy = Settings.ProxyHost;
            Http.ProxyUsername = Settings.ProxyUser;
            Http.ProxyPassword = Settings.ProxyPassword;
            if (Settings.ProxyHost.empty()) {
                // The host found is also stored in the settings, so the next call sees a filled
                // ProxyHost and skips the lookup.
                Settings.ProxyHost = SystemProxy(GetEnv);
                Http.Proxy = Settings.ProxyHost;
            }
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool ConfigureHttpProxy(THttpCli& Http, TVornixSettings& Settings, bool NoticeRequestRunning) {
    return ConfigureHttpProxy(Http, Settings, NoticeRequestRunning, InternetConnectionState(),
                              [](const char* n) { return static_cast<const char*>(std::getenv(n)); });
}

}  // namespace vornix
