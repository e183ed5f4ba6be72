#include "archiver/codecs/arc_unpack.h"

#include <algorithm>
#include <array>

#include "archiver/codecs/lzw_compress.h"
#include "archiver/codecs/percent.h"
#include "archiver/codecs/unshrink.h"

namespace vornix {

namespace {

constexpr uint8_t kEscape = 0x90;
constexpr int kSqueezeMaxNodes = 256;
constexpr int kSqueezeEnd = 256;
constexpr uint32_t kCrunchTable = 4096;
constexpr uint32_t kCrunchFree = kCrunchTable - 256;
constexpr uint16_t kNoPred = 0xFFFF;
constexpr uint32_t kProbeStep = 101;

// The owner's side of the output: CRC and file through `write`, the byte
// counters, progress and the cancel flag per block.
class EntrySink {
public:
    EntrySink(const EntryDecodeCallbacks& cb, const EntryRecord& entry) : cb_(cb), entry_(entry) {}
    uint32_t operator()(const uint8_t* buf, uint32_t count) {
        if (cb_.cancel && *cb_.cancel) {
            cancelled_ = true;
            return 0;
        }
        const uint32_t written = cb_.write ? std::min(cb_.write(buf, count), count) : 0;
        if (cb_.bytesLeft) *cb_.bytesLeft -= written;
        done_ += written;
        if (written < count) writeFailed_ = true;
        if (cb_.progress) {
            const int64_t left = cb_.bytesLeft ? *cb_.bytesLeft : 0;
            try {
                cb_.progress(Percent64(done_, entry_.UnpackedSize), Percent64(cb_.bytesTotal - left, cb_.bytesTotal));
            } catch (...) {
                // Progress never ends a decode.
            }
        }
        return written;
    }
    bool Cancelled() const { return cancelled_; }
    bool WriteFailed() const { return writeFailed_; }

private:
    const EntryDecodeCallbacks& cb_;
    const EntryRecord& entry_;
    int64_t done_ = 0;
    bool cancelled_ = false;
    bool writeFailed_ = false;
};

// The status of a decode that stopped because the output stopped taking
// bytes (or ran to its natural end).
int OutputStatus(ArcRunLengthOutput& out, const EntrySink& sink) {
    const bool flushed = out.Flush();
    if (sink.Cancelled()) return kEntryCancelled;
    if (sink.WriteFailed() || !flushed) return kEntryWriteFailed;
    return kEntryOk;
}

int DecodeStored(EntryBlockReader& in, ArcRunLengthOutput& out) {
    while (!out.Full() && in.Fill()) {
        const size_t n = in.Available();
        if (!out.Put(in.Data(), n)) return kEntryOk;
        in.Consume(n);
    }
    return kEntryOk;
}

// Method 4. The tree is checked whole before a bit of data is decoded, so a
// walk can only meet nodes and values that exist; every step takes one bit,
// so even a tree whose children lead back up ends with the input.
int DecodeSqueezed(EntryBlockReader& in, ArcRunLengthOutput& out) {
    uint8_t two[2];
    if (!in.ReadBytes(two, 2)) return kEntryOk;
    const int nodes = int16_t(uint16_t(two[0] | two[1] << 8));
    if (nodes < 0 || nodes > kSqueezeMaxNodes) return kArcBadTree;
    std::array<std::array<int16_t, 2>, kSqueezeMaxNodes + 1> tree;
    tree[0] = {int16_t(-(kSqueezeEnd + 1)), int16_t(-(kSqueezeEnd + 1))};
    for (int i = 0; i < nodes; ++i) {
        uint8_t four[4];
        if (!in.ReadBytes(four, 4)) return kEntryOk;
        for (int k = 0; k < 2; ++k) {
            const int16_t child = int16_t(uint16_t(four[2 * k] | four[2 * k + 1] << 8));
            if (child >= nodes || child < -(kSqueezeEnd + 1)) return kArcBadTree;
            tree[size_t(i)][size_t(k)] = child;
        }
    }
    int node = 0;
    while (!out.Full()) {
        if (in.Available() == 0 && !in.Fill()) return kEntryOk;
        const uint8_t byte = *in.Data();
        in.Consume(1);
        for (int bit = 0; bit < 8; ++bit) {
            const int16_t child = tree[size_t(node)][(byte >> bit) & 1];
            if (child >= 0) {
                node = child;
                continue;
            }
            node = 0;
            const int value = -(child + 1);
            if (value == kSqueezeEnd) return kEntryOk;
            if (!out.Put(uint8_t(value))) return kEntryOk;
        }
    }
    return kEntryOk;
}

// Methods 5 to 7: the string table is a hash table, so a code is the slot
// the encoder's hash placed its string in; both sides insert in the same
// order and so agree on every slot.
class Uncruncher {
public:
    Uncruncher(EntryBlockReader& in, ArcRunLengthOutput& out, bool newHash) : in_(in), out_(out), newHash_(newHash) {}

    int Run() {
        for (uint32_t c = 0; c < 256; ++c) Insert(kNoPred, uint8_t(c));
        uint32_t code;
        if (!ReadCode(code)) return kEntryOk;
        if (!used_[code]) return kEntryInvalidData;
        uint16_t last = uint16_t(code);
        uint8_t first = follower_[code];
        if (!out_.Put(first)) return kEntryOk;
        uint32_t freeLeft = kCrunchFree;
        std::array<uint8_t, kCrunchTable> stack;
        while (ReadCode(code)) {
            const uint32_t incoming = code;
            size_t sp = 0;
            if (!used_[code]) {
                // The string being defined by this very code: the previous
                // string and its own first byte.
                stack[sp++] = first;
                code = last;
                if (!used_[code]) return kEntryInvalidData;
            }
            while (pred_[code] != kNoPred) {
                if (sp >= stack.size()) return kEntryStackOverflow;
                stack[sp++] = follower_[code];
                code = pred_[code];
                if (!used_[code]) return kEntryInvalidData;
            }
            if (sp >= stack.size()) return kEntryStackOverflow;
            first = follower_[code];
            stack[sp++] = first;
            if (freeLeft > 0) {
                Insert(last, first);
                --freeLeft;
            }
            last = uint16_t(incoming);
            while (sp > 0)
                if (!out_.Put(stack[--sp])) return kEntryOk;
        }
        return kEntryOk;
    }

private:
    uint32_t Hash(uint16_t pred, uint8_t follower) const {
        // Both sums are taken on 16-bit values: the no-predecessor marker
        // counts as -1.
        const uint32_t sum = uint32_t(uint16_t(pred + follower));
        if (newHash_) return (sum * 15073u) & 0xFFF;
        // The old hash takes the middle twelve bits of the square.
        const uint32_t key = (sum | 0x800u) & 0xFFFFu;
        return ((key * key) >> 6) & 0xFFF;
    }

    void Insert(uint16_t pred, uint8_t follower) {
        uint32_t h = Hash(pred, follower);
        if (used_[h]) {
            while (next_[h] != 0) h = next_[h];
            uint32_t t = (h + kProbeStep) & 0xFFF;
            // The caller inserts at most as many strings as the table has
            // slots, so a free one is always found.
            while (used_[t]) t = (t + 1) & 0xFFF;
            next_[h] = uint16_t(t);
            h = t;
        }
        used_[h] = true;
        next_[h] = 0;
        pred_[h] = pred;
        follower_[h] = follower;
    }

    // Two 12-bit codes in three bytes, high bits first.
    bool ReadCode(uint32_t& code) {
        uint8_t a;
        if (!held_) {
            uint8_t b;
            if (!in_.ReadByte(a) || !in_.ReadByte(b)) return false;
            code = uint32_t(a) << 4 | b >> 4;
            half_ = b & 0x0F;
            held_ = true;
            return true;
        }
        if (!in_.ReadByte(a)) return false;
        code = uint32_t(half_) << 8 | a;
        held_ = false;
        return true;
    }

    EntryBlockReader& in_;
    ArcRunLengthOutput& out_;
    bool newHash_;
    std::array<bool, kCrunchTable> used_{};
    std::array<uint16_t, kCrunchTable> next_{};
    std::array<uint16_t, kCrunchTable> pred_{};
    std::array<uint8_t, kCrunchTable> follower_{};
    bool held_ = false;
    uint8_t half_ = 0;
};

// Methods 8 and 9 run the compress-family LZW; its bytes go through this
// entry's output stage, which does the counting and progress.
int DecodeDynamicLzw(int method, const EntryDecodeCallbacks& cb, const EntryRecord& entry, ArcRunLengthOutput& out) {
    int64_t packed = entry.PackedSize;
    if (method == 8) {
        uint8_t bits = 0;
        if (packed <= 0 || !cb.read || cb.read(&bits, 1, false) != 1) return kEntryOk;
        --packed;
        if (bits != 12) return kArcBadBits;
    }
    EntryDecodeCallbacks inner;
    inner.read = cb.read;
    inner.cancel = cb.cancel;
    inner.write = [&out](const uint8_t* buf, uint32_t count) -> uint32_t { return out.Put(buf, count) ? count : 0; };
    EntryRecord rec;
    rec.PackedSize = packed;
    rec.UnpackedSize = -1;
    LzwParams params;
    params.maxBits = method == 8 ? 12 : 13;
    params.blockMode = true;
    int status = kEntryOk;
    LzwDecodeEntry(inner, rec, params, &status);
    if (status == kEntryWriteFailed && out.Full() && !out.Failed()) return kEntryOk;
    if (status == kLzwFirstCodeInvalid) return kEntryInvalidData;
    return status;
}

}  // namespace

ArcRunLengthOutput::ArcRunLengthOutput(Sink sink, int64_t limit, bool expand)
    : sink_(std::move(sink)), limit_(limit), expand_(expand) {
    buf_.reserve(kBlock);
}

bool ArcRunLengthOutput::Emit(uint8_t b) {
    if (Full() || failed_) return false;
    buf_.push_back(b);
    ++produced_;
    if (buf_.size() >= kBlock && !Flush()) return false;
    return true;
}

bool ArcRunLengthOutput::Put(const uint8_t* data, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = data[i];
        if (!expand_) {
            if (!Emit(b)) return false;
            continue;
        }
        if (!escaped_) {
            if (b == kEscape) {
                escaped_ = true;
                continue;
            }
            last_ = b;
            if (!Emit(b)) return false;
            continue;
        }
        escaped_ = false;
        if (b == 0) {
            // 0x90 itself; it is not a byte a later count repeats.
            if (!Emit(kEscape)) return false;
            continue;
        }
        for (unsigned k = 1; k < b; ++k)
            if (!Emit(last_)) return false;
    }
    return !Full() && !failed_;
}

bool ArcRunLengthOutput::Flush() {
    if (buf_.empty()) return !failed_;
    const uint32_t n = uint32_t(buf_.size());
    const uint32_t taken = sink_ ? sink_(buf_.data(), n) : 0;
    buf_.clear();
    if (taken < n) failed_ = true;
    return !failed_;
}

bool ArcMethodDecodable(int method) { return method >= 1 && method <= 9; }

bool ArcDecodeEntry(int method, const EntryDecodeCallbacks& callbacks, const EntryRecord& entry, int* status) {
    int s = kEntryOk;
    if (!ArcMethodDecodable(method)) {
        s = kArcUnknownMethod;
    } else {
        EntrySink sink(callbacks, entry);
        const bool expand = method == 3 || method == 4 || method == 6 || method == 7 || method == 8;
        ArcRunLengthOutput out([&sink](const uint8_t* b, uint32_t n) { return sink(b, n); },
                               std::max<int64_t>(entry.UnpackedSize, 0), expand);
        if (method == 8 || method == 9) {
            s = DecodeDynamicLzw(method, callbacks, entry, out);
        } else {
            EntryBlockReader in(callbacks, entry);
            switch (method) {
                case 4: s = DecodeSqueezed(in, out); break;
                case 5:
                case 6:
                case 7: s = Uncruncher(in, out, method == 7).Run(); break;
                default: s = DecodeStored(in, out); break;
            }
        }
        const int o = OutputStatus(out, sink);
        if (s == kEntryOk || s == kEntryWriteFailed) s = o == kEntryOk ? s : o;
        else if (o == kEntryCancelled) s = o;
    }
    if (status) *status = s;
    return s == kEntryOk;
}

}  // namespace vornix
