#pragma once
// Memory-backed cipher sources for tests of the AES coder and its callers.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "archiver/engine/crypto/aes_cipher.h"

namespace enginetest {

// Hands out at most `maxRead` bytes per call, so callers that must loop are
// seen to loop.
class MemSource : public vornix::CipherSource {
public:
    explicit MemSource(std::string d, int64_t at = 0, size_t maxRead = SIZE_MAX)
        : data(std::move(d)), pos(at), maxRead_(maxRead) {}
    int64_t Position() override { return pos; }
    bool Seek(int64_t p) override {
        if (p < 0 || p > int64_t(data.size())) return false;
        pos = p;
        return true;
    }
    size_t Read(void* buf, size_t len) override {
        size_t n = std::min({len, data.size() - size_t(pos), maxRead_});
        std::memcpy(buf, data.data() + pos, n);
        pos += int64_t(n);
        return n;
    }
    std::string data;
    int64_t pos;

private:
    size_t maxRead_;
};

// Writes in place, growing as needed; seeking back and writing again
// overwrites, as a writer restarting an entry does.
class MemTarget : public vornix::CipherTarget {
public:
    int64_t Position() override { return pos; }
    bool Seek(int64_t p) override {
        if (p < 0 || p > int64_t(data.size())) return false;
        pos = p;
        return true;
    }
    size_t Write(const void* buf, size_t len) override {
        if (size_t(pos) + len > data.size()) data.resize(size_t(pos) + len);
        std::memcpy(data.data() + pos, buf, len);
        pos += int64_t(len);
        return len;
    }
    std::string data;
    int64_t pos = 0;
};

}  // namespace enginetest
