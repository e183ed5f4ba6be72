#pragma once
// Small in-memory streams for the engine tests.
#include <algorithm>
#include <cstring>
#include <string>

#include "archiver/engine/streams/stream32.h"
#include "platform/os_error.h"

namespace enginetest {

// A growable byte stream. `writeLimit` caps how many bytes a Write accepts in
// total (the rest is refused, with `failCode` left as the last OS error), to
// stand in for a device that fills up or fails.
class MemStream : public vornix::TStream32 {
public:
    MemStream() = default;
    explicit MemStream(std::string data) : data_(std::move(data)) {}

    int64_t Read(void* buffer, int64_t count) override {
        if (failReads) throw rtl::EReadError("device failed");
        int64_t n = std::max<int64_t>(0, std::min<int64_t>(count, int64_t(data_.size()) - pos_));
        if (n > 0) std::memcpy(buffer, data_.data() + pos_, size_t(n));
        pos_ += n;
        return n;
    }
    int64_t Write(const void* buffer, int64_t count) override {
        int64_t n = count;
        if (writeLimit >= 0) n = std::max<int64_t>(0, std::min<int64_t>(count, writeLimit - written_));
        if (n < count) platform::SetLastOsError(failCode);
        if (pos_ + n > int64_t(data_.size())) data_.resize(size_t(pos_ + n));
        if (n > 0) std::memcpy(data_.data() + pos_, buffer, size_t(n));
        pos_ += n;
        written_ += n;
        ++writeCalls;
        return n;
    }
    int64_t Seek(int64_t offset, vornix::TSeekOrigin origin) override {
        int64_t base = origin == vornix::TSeekOrigin::soBeginning ? 0
                       : origin == vornix::TSeekOrigin::soCurrent ? pos_
                                                                   : int64_t(data_.size());
        pos_ = std::max<int64_t>(0, base + offset);
        return pos_;
    }
    int64_t Size() override { return int64_t(data_.size()); }
    void SetSize(int64_t n) override { data_.resize(size_t(n)); }
    void Finish() override {
        if (failFinish) throw rtl::EWriteError("flush failed");
    }

    const std::string& data() const { return data_; }

    int64_t writeLimit = -1;
    uint32_t failCode = 29;  // write fault
    bool failReads = false;
    bool failFinish = false;
    int writeCalls = 0;

private:
    std::string data_;
    int64_t pos_ = 0;
    int64_t written_ = 0;
};

}  // namespace enginetest
