#include "archiver/codecs/ace_decode.h"

#include <algorithm>
#include <array>
#include <vector>

#include "archiver/codecs/ace_huffman.h"

namespace vornix {

namespace {

constexpr unsigned kMinDictionaryBits = 10;
constexpr unsigned kMaxDictionaryBits = 22;
constexpr unsigned kMainWidth = 11;
constexpr unsigned kLengthWidth = 11;
constexpr unsigned kNumMainCodes = 284;
constexpr unsigned kNumLengthCodes = 255;
constexpr unsigned kTypeCode = 283;
// Short matches pay for their distance: a length of 2 reaches 255 bytes
// back, a length of 3 up to 8191, longer distances start at 4.
constexpr uint32_t kMaxDistanceAtLength2 = 255;
constexpr uint32_t kMaxDistanceAtLength3 = 8191;
constexpr unsigned kCancelCheckSymbols = 4096;

}  // namespace

struct TAceDecoder::State {
    std::vector<uint8_t> window;
    size_t pos = 0;  // next write position in the window
    std::array<uint32_t, 4> recent{};  // distance - 1, newest first
    AceTree mainTree;
    AceTree lengthTree;

    // A window of 2^bits bytes; a solid entry keeps what the window holds
    // (growing it when this entry asks for a larger dictionary).
    void Prepare(unsigned bits, bool solid) {
        const size_t size = size_t(1) << bits;
        if (!solid || window.empty()) {
            if (window.size() != size) {
                window.assign(size, 0);
            } else {
                std::fill(window.begin(), window.end(), 0);
            }
            pos = 0;
        } else if (window.size() < size) {
            std::vector<uint8_t> grown(size, 0);
            const size_t old = window.size();
            for (size_t i = 0; i < old; ++i) grown[i] = window[(pos + i) & (old - 1)];
            window.swap(grown);
            pos = old;
        }
        recent.fill(0);
    }
};

TAceDecoder::TAceDecoder() : state_(std::make_unique<State>()) {}
TAceDecoder::~TAceDecoder() = default;

namespace {

// The output side: bytes go into the window and reach the writer whenever
// the window wraps and at the end of the entry.
class AceOutput {
public:
    AceOutput(std::vector<uint8_t>& window, size_t& pos, EntryWindowWriter& writer)
        : w_(window), pos_(pos), mask_(window.size() - 1), flushed_(pos), writer_(writer) {}

    bool Put(uint8_t b) {
        w_[pos_++] = b;
        return pos_ <= mask_ || Flush();
    }
    // Copies `len` bytes from `distance` back (1 .. window size).
    bool Copy(size_t distance, size_t len) {
        size_t src = (pos_ - distance) & mask_;
        while (len--) {
            w_[pos_++] = w_[src];
            src = (src + 1) & mask_;
            if (pos_ > mask_ && !Flush()) return false;
        }
        return true;
    }
    bool Flush() {
        const bool ok = writer_.Flush(w_.data() + flushed_, pos_ - flushed_);
        flushed_ = pos_;
        if (pos_ > mask_) pos_ = flushed_ = 0;
        return ok;
    }
    size_t WindowSize() const { return mask_ + 1; }

private:
    std::vector<uint8_t>& w_;
    size_t& pos_;
    size_t mask_;
    size_t flushed_;
    EntryWindowWriter& writer_;
};

bool Cancelled(const EntryDecodeCallbacks& cb) { return cb.cancel && *cb.cancel; }

}  // namespace

bool TAceDecoder::DecodeEntry(const EntryDecodeCallbacks& cb, const EntryRecord& entry, TAceCompression type,
                              unsigned dictionaryBits, bool solid, int* statusOut) {
    int status = kEntryOk;
    auto finish = [&](int s) {
        if (statusOut) *statusOut = s;
        return s == kEntryOk;
    };
    if (cb.crc) *cb.crc = 0xFFFFFFFFu;
    if (type != TAceCompression::acStored && type != TAceCompression::acLz77 && type != TAceCompression::acBlocked)
        return finish(kEntryInvalidData);
    if (dictionaryBits < kMinDictionaryBits || dictionaryBits > kMaxDictionaryBits) {
        // A stored entry needs no dictionary of its own; it only keeps the
        // one a solid archive already has.
        if (type != TAceCompression::acStored) return finish(kEntryInvalidData);
        dictionaryBits = kMinDictionaryBits;
    }
    State& st = *state_;
    st.Prepare(dictionaryBits, solid);

    EntryBlockReader reader(cb, entry);
    EntryWindowWriter writer(cb, entry);
    AceOutput out(st.window, st.pos, writer);
    int64_t left = entry.UnpackedSize > 0 ? entry.UnpackedSize : 0;

    if (type == TAceCompression::acStored) {
        // Stored bytes still pass through the window: a solid archive's next
        // entry may refer to them.
        while (left > 0) {
            if (Cancelled(cb)) return finish(kEntryCancelled);
            if (!reader.Available() && !reader.Fill()) return finish(out.Flush() ? kEntryInputEnded : kEntryWriteFailed);
            const size_t n = size_t(std::min<int64_t>(left, int64_t(reader.Available())));
            const uint8_t* p = reader.Data();
            for (size_t i = 0; i < n; ++i) {
                if (!out.Put(p[i])) return finish(kEntryWriteFailed);
            }
            reader.Consume(n);
            left -= int64_t(n);
        }
        return finish(out.Flush() ? kEntryOk : kEntryWriteFailed);
    }

    AceBitReader bits(reader);
    const bool blocked = type == TAceCompression::acBlocked;
    unsigned symbolsLeft = 0;  // every entry starts with its own trees
    unsigned sinceCheck = 0;
    while (left > 0) {
        if (++sinceCheck >= kCancelCheckSymbols) {
            sinceCheck = 0;
            if (Cancelled(cb)) return finish(kEntryCancelled);
        }
        if (symbolsLeft == 0) {
            if (Cancelled(cb)) return finish(kEntryCancelled);
            if (!ReadAceTree(bits, st.mainTree, kMainWidth, kNumMainCodes) ||
                !ReadAceTree(bits, st.lengthTree, kLengthWidth, kNumLengthCodes)) {
                status = bits.Overrun() ? kEntryInputEnded : kEntryInvalidData;
                break;
            }
            symbolsLeft = bits.Get(15);
            if (bits.Overrun()) {
                status = kEntryInputEnded;
                break;
            }
            continue;
        }
        --symbolsLeft;
        const unsigned sym = st.mainTree.Decode(bits);
        if (bits.Overrun()) {
            status = kEntryInputEnded;
            break;
        }
        if (sym < 256) {
            if (!out.Put(uint8_t(sym))) {
                status = kEntryWriteFailed;
                break;
            }
            --left;
            continue;
        }
        if (sym == kTypeCode) {
            status = blocked ? kEntryUnsupportedMode : kEntryInvalidData;
            break;
        }
        uint32_t dist;
        unsigned len;
        if (sym < 260) {
            // A recent distance, moved to the front of the cache.
            const unsigned idx = sym - 256;
            dist = st.recent[idx];
            for (unsigned i = idx; i > 0; --i) st.recent[i] = st.recent[i - 1];
            st.recent[0] = dist;
            len = idx < 2 ? 2 : 3;
        } else {
            const unsigned width = sym - 260;
            dist = width < 2 ? width : (bits.Get(width - 1) + (uint32_t(1) << (width - 1)));
            for (unsigned i = 3; i > 0; --i) st.recent[i] = st.recent[i - 1];
            st.recent[0] = dist;
            len = 2;
            if (dist > kMaxDistanceAtLength2) {
                ++len;
                if (dist > kMaxDistanceAtLength3) ++len;
            }
        }
        len += st.lengthTree.Decode(bits);
        if (bits.Overrun()) {
            status = kEntryInputEnded;
            break;
        }
        const size_t distance = size_t(dist) + 1;
        if (distance > out.WindowSize()) {
            status = kEntryInvalidData;
            break;
        }
        // The last match stops at the unpacked size.
        const size_t n = size_t(std::min<int64_t>(len, left));
        if (!out.Copy(distance, n)) {
            status = kEntryWriteFailed;
            break;
        }
        left -= int64_t(n);
    }
    if (status == kEntryWriteFailed) return finish(status);
    if (!out.Flush()) return finish(kEntryWriteFailed);
    return finish(status);
}

}  // namespace vornix
