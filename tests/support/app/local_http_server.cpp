/*
 * Runs python3's http.server as a child process and learns its port from the line it prints, and
 * finds a refusing port by binding one and closing it.
 */
#include "tests/support/app/local_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QRegularExpression>

namespace apptest {

LocalServer::LocalServer(const std::string& folder) {
    server_.setProcessChannelMode(QProcess::MergedChannels);
    // Port 0 lets the system choose, and -u keeps python from holding the line back in its buffer.
    server_.start("python3", {"-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory",
                              QString::fromStdString(folder)});
    QString out;
    QRegularExpression re("port (\\d+)");
    // At most 100 waits of 200 ms, about 20 seconds, after which port_ stays 0.
    for (int i = 0; i < 100 && port_ == 0; ++i) {
        if (!server_.waitForReadyRead(200)) continue;
        out += QString::fromUtf8(server_.readAll());
        auto m = re.match(out);
        if (m.hasMatch()) port_ = m.captured(1).toInt();
    }
}

LocalServer::~LocalServer() {
    server_.kill();
    server_.waitForFinished(5000);
}

int ClosedPort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // `a` was zeroed, so bind asked for port 0 and only getsockname knows the number chosen.
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

}  // namespace apptest
