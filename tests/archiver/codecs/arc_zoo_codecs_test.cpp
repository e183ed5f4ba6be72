// The ARC decoders and the ZOO LZW decoder on their own: the run-length
// stage, squeeze trees, the bound of the unpacked size, write failures and
// cancelling, and hand-made LZW code streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archiver/codecs/arc_unpack.h"
#include "archiver/codecs/unshrink.h"
#include "archiver/codecs/zoo_lzw.h"

using namespace vornix;

namespace {

// Runs the ARC and ZOO decoders over small packed strings in memory and compares status and output
// with results worked out by hand. RunDecoder provides the callbacks and the entry record, Arc and
// Zoo fit one decoder each to it, and B and Codes build the packed bytes.
struct Result {
    int status = 0;
    std::string out;
};

template <typename Decode>
Result RunDecoder(const std::string& packed, int64_t unpacked, Decode decode, uint32_t writeLimit = UINT32_MAX,
                  bool cancel = false) {
    Result r;
    size_t at = 0;
    // The callbacks take a pointer to the flag, so it needs a variable that lives as long as the
    // decode call. It does not change during the run: cancelling is requested from the start or
    // not at all.
    bool cancelFlag = cancel;
    EntryDecodeCallbacks cb;
    cb.read = [&](uint8_t* buf, uint32_t count, bool) -> uint32_t {
        // Gives a short count at the end of the data and 0 after it, which is how the decoder
        // learns that the input is over.
        const size_t n = std::min<size_t>(count, packed.size() - at);
        std::copy(packed.begin() + long(at), packed.begin() + long(at + n), buf);
        at += n;
        return uint32_t(n);
    };
    cb.write = [&](const uint8_t* buf, uint32_t count) -> uint32_t {
        // Accepts bytes up to writeLimit in total. With a limit of 100 and 60 already written, a
        // request for 60 returns 40 and the next returns 0. The inner min keeps the unsigned
        // subtraction from wrapping.
        const uint32_t n = std::min<uint32_t>(count, writeLimit - std::min<uint32_t>(writeLimit, uint32_t(r.out.size())));
        r.out.append(reinterpret_cast<const char*>(buf), n);
        return n;
    };
    cb.cancel = &cancelFlag;
    EntryRecord rec;
    rec.PackedSize = int64_t(packed.size());
    rec.UnpackedSize = unpacked;
    decode(cb, rec, &r.status);
    return r;
}

Result Arc(int method, const std::string& packed, int64_t unpacked, uint32_t writeLimit = UINT32_MAX,
           bool cancel = false) {
    return RunDecoder(
        packed, unpacked,
        [method](const EntryDecodeCallbacks& cb, const EntryRecord& rec, int* s) { ArcDecodeEntry(method, cb, rec, s); },
        writeLimit, cancel);
}

Result Zoo(const std::string& packed, int64_t unpacked) {
    return RunDecoder(packed, unpacked, [](const EntryDecodeCallbacks& cb, const EntryRecord& rec, int* s) {
        ZooLzwDecodeEntry(cb, rec, s);
    });
}

// Appends byte by byte, so zero bytes are kept, which a C string literal would end at.
std::string B(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s += char(b);
    return s;
}

TEST(ArcCodecs, RunLengthStage) {
    struct Case {
        const char* what;
        std::string packed;
        int64_t unpacked;
        std::string out;
    };
    // 0x90 is the escape, and the count after it is the whole run, including the byte already
    // written: 41 90 05 gives five 'A', not six. Count 0 stands for a literal 0x90. The expected
    // "A\x90" "AA" is split because the hex escape would otherwise swallow the letters after it.
    const Case cases[] = {
        {"a run", B({0x41, 0x90, 0x05}), 5, "AAAAA"},
        {"an escaped escape", B({0x90, 0x00}), 1, "\x90"},
        {"count 1 repeats nothing", B({0x41, 0x90, 0x01, 0x42}), 2, "AB"},
        {"a run after an escaped escape repeats the byte before it", B({0x41, 0x90, 0x00, 0x90, 0x03}), 4,
         "A\x90" "AA"},
        {"stops at the unpacked size", B({0x41, 0x90, 0xFF}), 7, "AAAAAAA"},
        {"a dangling escape", B({0x41, 0x90}), 1, "A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = Arc(3, c.packed, c.unpacked);
        EXPECT_EQ(r.status, kEntryOk);
        EXPECT_EQ(r.out, c.out);
    }
}

TEST(ArcCodecs, SqueezeTrees) {
    // One node: bit 0 is 'B', bit 1 the end.
    const std::string one = B({1, 0, 0xBD, 0xFF, 0xFF, 0xFE});
    // Node 0's children lead to node 1 and back to node 0: a loop that only
    // the input's end can end.
    const std::string loop = B({2, 0, 1, 0, 1, 0, 0, 0, 0, 0});
    struct Case {
        const char* what;
        std::string packed;
        int status;
        std::string out;
    };
    // Bits are read lowest first, so 0x04 gives 0, 0, 1: 'B', 'B', end. 0xFEFE is -258 and would
    // mean value 257, one past the end value. With one node, only child index 0 exists, so 1 is
    // refused.
    const Case cases[] = {
        {"node count 0", B({0, 0, 0xFF}), kEntryOk, ""},
        {"one node", one + B({0x04}), kEntryOk, "BB"},
        {"one node, runs after", one + B({0x00, 0x00}), kEntryOk, std::string(16, 'B')},
        {"a loop", loop + std::string(100, '\xFF'), kEntryOk, ""},
        {"node count 257", B({1, 1}), kArcBadTree, ""},
        {"negative node count", B({0xFF, 0xFF}), kArcBadTree, ""},
        {"child past the nodes", B({1, 0, 1, 0, 0xFF, 0xFE}), kArcBadTree, ""},
        {"value past the end value", B({1, 0, 0xFE, 0xFE, 0xFF, 0xFE}), kArcBadTree, ""},
        {"tree cut off", B({2, 0, 0xBD, 0xFF}), kEntryOk, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = Arc(4, c.packed, 100);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
    }
}

TEST(ArcCodecs, WriteFailureCancelAndUnknownMethods) {
    const std::string big = B({0x41, 0x90, 0xFF});
    EXPECT_EQ(Arc(3, std::string(40000, 'x'), 40000, 100).status, kEntryWriteFailed);
    EXPECT_EQ(Arc(2, std::string(40000, 'x'), 40000, UINT32_MAX, true).status, kEntryCancelled);
    for (int m : {0, 10, 11, 30, 200}) {
        SCOPED_TRACE(m);
        EXPECT_EQ(Arc(m, big, 3).status, kArcUnknownMethod);
        EXPECT_FALSE(ArcMethodDecodable(m));
    }
    // The first byte of method 8 data states the code width, and 13 is refused.
    EXPECT_EQ(Arc(8, B({13, 0x41}), 1).status, kArcBadBits);
    // Stored data is cut at the unpacked size.
    EXPECT_EQ(Arc(2, "abcdef", 3).out, "abc");
    EXPECT_EQ(Arc(1, "abcdef", 6).out, "abcdef");
}

// 9-bit codes, least significant bit first.
std::string Codes(const std::vector<uint32_t>& codes) {
    // At most 7 bits wait in hold when the next 9 arrive. For 256 and 'A' the bytes are 0x00 and
    // 0x83, with two bits left over. The width stays at 9, so this suits only short streams.
    std::string out;
    uint32_t hold = 0;
    int n = 0;
    for (uint32_t c : codes) {
        hold |= c << n;
        n += 9;
        while (n >= 8) {
            out += char(hold & 0xFF);
            hold >>= 8;
            n -= 8;
        }
    }
    if (n) out += char(hold & 0xFF);
    return out;
}

TEST(ZooLzw, HandMadeStreams) {
    struct Case {
        const char* what;
        std::vector<uint32_t> codes;
        int64_t unpacked;
        int status;
        std::string out;
    };
    // 256 clears the table, 257 ends the data and 258 is the first free code. After 'A' and 'B',
    // 258 is "AB". Sent straight after 'A' it is still being defined and means 'A' plus its own
    // first letter, "AA", hence "AAA".
    const Case cases[] = {
        {"literals and a defined code", {256, 'A', 'B', 258, 257}, 4, kEntryOk, "ABAB"},
        {"the code being defined", {256, 'A', 258, 257}, 3, kEntryOk, "AAA"},
        {"no clear in front", {'A', 'B', 257}, 2, kEntryOk, "AB"},
        {"no end code", {256, 'A', 'B'}, 2, kEntryOk, "AB"},
        {"a clear in the middle", {256, 'A', 'B', 256, 'C', 258, 257}, 5, kEntryOk, "ABCCC"},
        {"a code above the next free one", {256, 'A', 300, 257}, 10, kEntryInvalidData, "A"},
        {"a string code right after a clear", {256, 258, 257}, 10, kEntryInvalidData, ""},
        {"stops at the unpacked size", {256, 'A', 'B', 258, 257}, 3, kEntryOk, "ABA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = Zoo(Codes(c.codes), c.unpacked);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
    }
}

}  // namespace
