/*
 * Fills a buffer by calling getrandom until every byte has arrived, and aborts the process on any
 * error other than an interrupted call.
 */
#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

void FillRandom(void* buf, size_t len) {
    auto* p = static_cast<unsigned char*>(buf);
    while (len > 0) {
        ssize_t n = getrandom(p, len, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::fprintf(stderr, "vornix: getrandom failed: %s\n", std::strerror(errno));
            std::abort();
        }
        p += n;
        len -= size_t(n);
    }
}

}  // namespace platform
