#pragma once
// python3's http.server on 127.0.0.1 for the suites that talk HTTP, and a
// port nobody listens on.
#include <QProcess>
#include <string>

namespace apptest {

// Serves `folder` on a port the server picks itself; Port() is 0 when the
// server did not come up.
class LocalServer {
public:
    explicit LocalServer(const std::string& folder);
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;
    int Port() const { return port_; }

private:
    QProcess server_;
    int port_ = 0;
};

// A loopback port bound once and closed again: a connection to it is refused.
int ClosedPort();

}  // namespace apptest
