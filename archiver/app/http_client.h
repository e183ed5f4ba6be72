#pragma once
// THttpCli: our small asynchronous HTTP client. libcurl's multi interface
// does the work; a Qt timer on the GUI thread drives it, so the events come
// on that thread and the window never waits.
#include <QObject>
#include <cstdint>
#include <functional>
#include <string>

#include "archiver/app/vornix_settings.h"

class QTimer;

namespace vornix {

enum class THttpRequest { httpGET = 0 };

class THttpCli : public QObject {
    Q_OBJECT

public:
    explicit THttpCli(QObject* owner = nullptr);
    ~THttpCli() override;

    std::string URL;
    // Proxy host (or a proxy URL); empty for a direct connection. The
    // environment's proxies are never used behind the caller's back: the
    // program puts the system proxy here itself (ConfigureHttpProxy).
    std::string Proxy;
    std::string ProxyPort = "80";
    std::string ProxyUsername;
    std::string ProxyPassword;
    int Tag = 0;
    // The body received, when set; else it goes to RcvdData.
    std::string* RcvdStream = nullptr;
    std::string RcvdData;
    int StatusCode = 0;
    std::string ReasonPhrase;
    // curl's message for the last failure ("" after a response).
    std::string ErrorText;

    // (Sender, request, 0 after a response whatever its status, else the
    // transfer's error code).
    std::function<void(QObject* Sender, THttpRequest RqType, uint16_t ErrCode)> OnRequestDone;
    // The connection could not be made or broke; comes before OnRequestDone.
    std::function<void(QObject* Sender)> OnSocketError;

    // Starts a GET of URL; false when one is already running or curl refused.
    bool GetASync();
    // Stops a running request without events.
    void Abort();
    bool Busy() const { return FEasy != nullptr; }

private:
    void Pump();
    void Finish(int curlCode);
    static size_t OnData(char* data, size_t size, size_t count, void* self);
    static size_t OnHeader(char* data, size_t size, size_t count, void* self);

    void* FMulti = nullptr;
    void* FEasy = nullptr;
    QTimer* FTimer = nullptr;
};

// Prepares an HTTP request of the news channel: false without a connection
// (`state` -1), while the main window's notice request still runs, or on an
// error. With UseProxy on, or a proxy connection (`state` 4), the client
// takes the proxy settings; an empty proxy host is taken from the system
// (https_proxy / http_proxy) and kept in the settings from then on.
bool ConfigureHttpProxy(THttpCli& Http, TVornixSettings& Settings, bool NoticeRequestRunning, int16_t State,
                        const std::function<const char*(const char*)>& GetEnv);
// The same with the real connection state and environment.
bool ConfigureHttpProxy(THttpCli& Http, TVornixSettings& Settings, bool NoticeRequestRunning);

}  // namespace vornix
