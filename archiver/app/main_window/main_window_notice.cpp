// The periodic check for a channel notice: every tick of ConexaoTimer asks
// the notice server for the notice page of the window's language; a notice
// that differs from the last one the channel window showed (the registry
// value "Last") is put in the notice bar.
#include <QLabel>
#include <QTimer>
#include <QToolBar>
#include <cstdlib>
#include <exception>

#include "archiver/app/http_client.h"
#include "archiver/app/language_texts.h"
#include "archiver/app/main_window/main_window.h"
#include "archiver/app/text_routines.h"
#include "platform/registry.h"
#include "rtl/sysutils.h"

namespace vornix {

namespace {

constexpr const char* kNoticePathPt = "/vornix/vornixtv/pt/VornixChannelLog.asp";
constexpr const char* kNoticePathEn = "/vornix/vornixtv/en/VornixChannelLog.asp";

// The host part of a server setting ("host", "host:port", "[v6]:port", or
// any of them behind "http://" or "https://"), lower-cased.
std::string ServerHost(const std::string& server) {
    std::string s = server;
    const size_t scheme = s.find("://");
    if (scheme != std::string::npos) s = s.substr(scheme + 3);
    s = s.substr(0, s.find('/'));
    const size_t at = s.rfind('@');
    if (at != std::string::npos) s = s.substr(at + 1);
    if (!s.empty() && s[0] == '[') {
        const size_t close = s.find(']');
        s = s.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    } else if (s.find(':') != s.rfind(':')) {
        // A bare IPv6 address has no port.
    } else {
        s = s.substr(0, s.find(':'));
    }
    return rtl::LowerCase(s);
}

}  // namespace

bool TFormPrincipal::IsLoopbackServer(const std::string& server) {
    const std::string host = ServerHost(rtl::Trim(server));
    if (host == "localhost" || host == "::1") return true;
    // 127.0.0.0/8, written as an address (a name may only begin like one).
    return host.rfind("127.", 0) == 0 && host.find_first_not_of("0123456789.") == std::string::npos;
}

std::string TFormPrincipal::NoticeUrl(const std::string& server, int32_t languageBase, const std::string& previousUrl) {
    std::string base = rtl::Trim(server);
    if (base.empty()) return {};
    const std::string lower = rtl::LowerCase(base);
    if (lower.rfind("http://", 0) != 0 && lower.rfind("https://", 0) != 0) base = "http://" + base;
    while (!base.empty() && base.back() == '/') base.pop_back();
    if (languageBase == kPortugueseBase) return base + kNoticePathPt;
    if (languageBase == kEnglishBase) return base + kNoticePathEn;
    return previousUrl;
}

std::string TFormPrincipal::LastShownNotice() const {
    try {
        platform::Registry reg;
        const std::string key = std::string("\\Software\\Vornix\\VornixTV\\") +
                                (LanguageBase == kEnglishBase ? "EN" : "PT");
        if (!reg.OpenKey(key, false)) return {};
        return reg.ReadString("Last").value_or(std::string());
    } catch (const std::exception&) {
        return {};
    }
}

void TFormPrincipal::ConexaoTimerTimer() {
    if (NoticePending || HttpCli1->Busy()) return;
    // No server configured: nobody is asked.
    if (rtl::Trim(NoticeServer).empty()) return;
    try {
        // A server on this machine needs neither a network connection nor
        // a proxy.
        if (IsLoopbackServer(NoticeServer)) {
            if (!ConfigureHttpProxy(*HttpCli1, *this, NoticePending, 2,
                                    [](const char* n) { return static_cast<const char*>(std::getenv(n)); }))
                return;
            HttpCli1->Proxy.clear();
        } else if (!ConfigureHttpProxy(*HttpCli1, *this, NoticePending)) {
            return;
        }
        const std::string url = NoticeUrl(NoticeServer, LanguageBase, HttpCli1->URL);
        if (url.empty()) return;
        NoticeBody.clear();
        HttpCli1->RcvdStream = &NoticeBody;
        HttpCli1->Tag = 1;
        HttpCli1->URL = url;
        if (!HttpCli1->GetASync()) {
            // Nothing started: the next tick tries again.
            HttpCli1->RcvdStream = nullptr;
            return;
        }
        NoticePending = true;
        ConexaoTimer->stop();
    } catch (const std::exception&) {
    }
}

void TFormPrincipal::HttpCli1RequestDone() {
    NoticePending = false;
    if (HttpCli1->Tag != 1 || !HttpCli1->RcvdStream) return;
    // Only a page the server delivered is a notice: an error page (any
    // status outside 2xx) or a broken transfer shows nothing.
    const int status = HttpCli1->StatusCode;
    if (HttpCli1->ErrorText.empty() && status >= 200 && status < 300) {
        rtl::TStringList lines;
        StreamToLines(lines, *HttpCli1->RcvdStream);
        if (lines.Count() > 0) {
            const std::string text = rtl::Trim(lines.Text());
            if (!text.empty() && LastShownNotice() != text) {
                VornixTVLastLbl->setText(QString::fromStdString(text));
                AvisosVornixTvPnl->show();
                TBVornixTV->show();
            }
        }
    }
    HttpCli1->RcvdStream = nullptr;
    NoticeBody.clear();
}

void TFormPrincipal::HttpCli1SocketError() { NoticePending = false; }

}  // namespace vornix
