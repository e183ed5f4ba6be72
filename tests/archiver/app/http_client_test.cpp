/*
 * Tests the HTTP client against a local server and a closed port, then the choice of proxy through
 * a table. Requests are asynchronous: Fetch installs the callbacks, starts the request and runs
 * the event loop until the done callback has filled an Outcome. The client object is reused
 * between requests, so its status and data fields describe the latest one. ConfigureHttpProxy is
 * tested without any network traffic.
 */
#include "archiver/app/http_client.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTest>
#include <map>

#include "tests/support/app/local_http_server.h"
#include "tests/support/test_support.h"

namespace {

using namespace vornix;

using apptest::ClosedPort;
using apptest::LocalServer;

// errCode starts at 0, which is also the success value, so it means something only when done is
// true.
struct Outcome {
    bool done = false;
    bool socketError = false;
    uint16_t errCode = 0;
    int tag = -1;
};

// The callbacks write to the local Outcome by reference, so they are valid only while this
// function runs. Each call installs new ones before it starts its request.
Outcome Fetch(THttpCli& http) {
    Outcome o;
    http.OnSocketError = [&](QObject*) { o.socketError = true; };
    http.OnRequestDone = [&](QObject* sender, THttpRequest, uint16_t err) {
        o.done = true;
        o.errCode = err;
        o.tag = static_cast<THttpCli*>(sender)->Tag;
    };
    EXPECT_TRUE(http.GetASync());
    // No events are handled between the two calls, so the first request can't have finished yet
    // and the second must be turned down.
    EXPECT_FALSE(http.GetASync());  // one request at a time
    // The wait processes events, without which the callbacks would not run. It ends as soon as
    // done is set; 60 seconds is just the upper bound.
    EXPECT_TRUE(QTest::qWaitFor([&] { return o.done; }, 60000));
    return o;
}

TEST(THttpCli, GetsABodyA404AndARefusedPort) {
    REQUIRE_PEER("python3");
    testsupport::TempDir dir;
    std::string body = testsupport::RandomBytes(200000, 11);
    testsupport::WriteFile(dir / "topics.txt", body);
    LocalServer server(dir.path().string());
    ASSERT_NE(server.Port(), 0);
    std::string base = "http://127.0.0.1:" + std::to_string(server.Port());

    THttpCli http;
    http.Tag = 7;
    http.URL = base + "/topics.txt";
    Outcome ok = Fetch(http);
    EXPECT_TRUE(ok.done);
    EXPECT_FALSE(ok.socketError);
    EXPECT_EQ(ok.errCode, 0);
    EXPECT_EQ(ok.tag, 7);
    EXPECT_EQ(http.StatusCode, 200);
    EXPECT_EQ(http.ReasonPhrase, "OK");
    EXPECT_EQ(http.RcvdData, body);
    EXPECT_FALSE(http.Busy());

    std::string stream;
    // From here the body goes to the string instead of being looked for in RcvdData.
    http.RcvdStream = &stream;
    http.URL = base + "/missing.txt";
    Outcome missing = Fetch(http);
    EXPECT_TRUE(missing.done);
    EXPECT_FALSE(missing.socketError);
    // A 404 is a completed exchange: the error code stays 0 and only StatusCode tells it from a
    // success. A refused connection, further down, sets both the socket error and a nonzero code,
    // and still reports done.
    EXPECT_EQ(missing.errCode, 0);
    EXPECT_EQ(http.StatusCode, 404);
    EXPECT_FALSE(stream.empty());  // the server's error page went to the stream

    http.RcvdStream = nullptr;
    http.URL = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
    Outcome refused = Fetch(http);
    EXPECT_TRUE(refused.done);
    EXPECT_TRUE(refused.socketError);
    EXPECT_NE(refused.errCode, 0);
    EXPECT_FALSE(http.ErrorText.empty());
}

TEST(THttpCli, GoesThroughTheProxyItIsGiven) {
    REQUIRE_PEER("python3");
    testsupport::TempDir dir;
    // http.server maps a proxy-style request "GET http://host/file" onto
    // the folders "http:/host/" of its own folder.
    testsupport::fs::create_directories(dir / "http:/vornix.invalid");
    testsupport::WriteFile(dir / "http:/vornix.invalid/news.txt", "via proxy");
    LocalServer proxy(dir.path().string());
    ASSERT_NE(proxy.Port(), 0);
    THttpCli http;
    // Names under .invalid are reserved and never resolve, so a 200 can only have come through the
    // proxy.
    http.URL = "http://vornix.invalid/news.txt";
    http.Proxy = "127.0.0.1";
    http.ProxyPort = std::to_string(proxy.Port());
    Outcome o = Fetch(http);
    EXPECT_EQ(o.errCode, 0);
    EXPECT_EQ(http.StatusCode, 200);
    EXPECT_EQ(http.RcvdData, "via proxy");
}

TEST(ConfigureHttpProxy, Table) {
    // state is the kind of connection, with -1 for none, and result tells whether the request may
    // go ahead. clientProxy and settingsHost are the values expected afterwards in the client and
    // in the settings.
    struct Case {
        int16_t state;
        bool running;
        bool useProxy;
        std::string host;
        std::string envProxy;
        bool result;
        std::string clientProxy;
        std::string settingsHost;
    } cases[] = {
        {-1, false, true, "p", "", false, "old", "p"},           // no connection
        {2, true, true, "p", "", false, "old", "p"},             // notice request still running
        {2, false, false, "p", "", true, "old", "p"},            // LAN, no proxy wanted: client untouched
        {2, false, true, "p", "", true, "p", "p"},               // the user's proxy
        {4, false, false, "p", "", true, "p", "p"},              // a proxy connection uses the settings
        {4, false, false, "", "http://sys:3128", true, "http://sys:3128", "http://sys:3128"},  // from the system
        {2, false, true, "", "", true, "", ""},                  // nothing anywhere: direct
    };
    for (const auto& c : cases) {
        TVornixSettings settings;
        settings.UseProxy = c.useProxy;
        settings.ProxyHost = c.host;
        settings.ProxyPort = "8080";
        settings.ProxyUser = "u";
        settings.ProxyPassword = "s";
        THttpCli http;
        // "old" marks a client that was left alone, which differs from one set to an empty proxy
        // for a direct connection.
        http.Proxy = "old";
        std::map<std::string, std::string> env;
        if (!c.envProxy.empty()) env["http_proxy"] = c.envProxy;
        // Looking variables up in a map keeps the http_proxy of the machine running the tests out
        // of the result.
        auto getEnv = [&](const char* n) -> const char* {
            auto it = env.find(n);
            return it == env.end() ? nullptr : it->second.c_str();
        };
        EXPECT_EQ(ConfigureHttpProxy(http, settings, c.running, c.state, getEnv), c.result) << c.state;
        EXPECT_EQ(http.Proxy, c.clientProxy) << c.state << " " << c.host;
        // A proxy taken from the environment is also written back to the settings. In the sys:3128
        // case the whole URL becomes the host, while the port stays at the 8080 from the settings.
        EXPECT_EQ(settings.ProxyHost, c.settingsHost);
        // Port, user and password are expected whenever the client was changed, even when the host
        // ends up empty.
        if (http.Proxy != "old") {
            EXPECT_EQ(http.ProxyPort, "8080");
            EXPECT_EQ(http.ProxyUsername, "u");
            EXPECT_EQ(http.ProxyPassword, "s");
        }
    }
}

}  // namespace
