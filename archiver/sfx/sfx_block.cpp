/*
 * Converts a TSfxBlock to the sealed byte form and back. Both directions run the same Fields
 * routine, over a TEncodeIo that appends to a string or a TDecodeIo that reads from the payload.
 * Decoding checks the frame and the CRC before it parses a field, and hands out a result only when
 * the payload was used up exactly.
 */
#include "archiver/sfx/sfx_block.h"

#include <cstring>

#include "archiver/codecs/crc.h"
#include "rtl/le.h"
#include "rtl/texts.h"

namespace vornix::sfx {

namespace {

class TWriter {
public:
    void Number(uint32_t v) {
        uint8_t b[4];
        rtl::PutLE32(b, v);
        out.append(reinterpret_cast<const char*>(b), 4);
    }
    void Text(const std::string& s) {
        Number(uint32_t(s.size()));
        out += s;
    }
    std::string out;
};

// Reads fields inside the payload; any read past its end marks it failed.
class TReader {
public:
    TReader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    uint32_t Number() {
        if (n_ - at_ < 4) return Fail(), 0;
        const uint32_t v = rtl::GetLE32(p_ + at_);
        at_ += 4;
        return v;
    }
    std::string Text() {
        const uint32_t len = Number();
        // Compared with the bytes left rather than added to at_, so a huge length cannot wrap.
        if (failed || len > n_ - at_) return Fail(), std::string();
        std::string s(reinterpret_cast<const char*>(p_ + at_), len);
        at_ += len;
        return s;
    }
    bool AtEnd() const { return at_ == n_; }
    bool failed = false;

private:
    // Moving to the end makes each later read fail as well, so Fields needs no check between
    // fields and the decoder tests once afterwards.
    void Fail() {
        failed = true;
        at_ = n_;
    }
    const uint8_t* p_;
    size_t n_;
    size_t at_ = 0;
};

// The fields in their order; one routine serves both directions so the
// writer and the reader can never disagree about it.
template <class Io, class Settings, class Block>
void Fields(Io& io, Settings& s, Block& b) {
    // The order of these calls is the stored format: moving, adding or removing one makes existing
    // blocks unreadable.
    auto text = [&io](auto& field) { io.TextField(field); };
    auto number = [&io](auto& field) { io.NumberField(field); };
    for (auto& t : s.Strings) text(t);
    for (auto& t : s.Messages) text(t);
    for (auto& t : s.Buttons) text(t);
    text(s.DefaultUnzipToFolder);
    number(s.ExistingFileBehavior);
    text(s.ProgramGroup);
    text(s.ProgramGroupItems);
    text(s.ExtensionsToAssociate);
    text(s.ReadmeFile);
    text(s.ExecuteAfter);
    number(s.InstallMode);
    text(s.IconFilename);
    text(b.IconBytes);
    text(s.DefaultPassword);
    number(b.LanguageBase);
}

struct TEncodeIo {
    TWriter w;
    void TextField(const std::string& t) { w.Text(t); }
    // Negative numbers survive the trip: -1 is stored as 0xFFFFFFFF and reads back as -1.
    void NumberField(Integer v) { w.Number(uint32_t(v)); }
};
struct TDecodeIo {
    TReader r;
    void TextField(std::string& t) { t = r.Text(); }
    void NumberField(Integer& v) { v = Integer(r.Number()); }
};

}  // namespace

std::string EncodeSfxBlock(const TSfxBlock& block) {
    TEncodeIo io;
    vendorzip::TSfxSettings s = block.Settings;
    // The lists are stored without a count. The decoder reads as many texts as a default
    // TSfxSettings holds, so these sizes must agree with it.
    s.Strings.resize(5);
    s.Messages.resize(13);
    s.Buttons.resize(13);
    TSfxBlock b = block;
    Fields(io, s, b);
    const std::string& payload = io.w.out;
    // Zeroed, which also fills the reserved bytes 10 and 11.
    uint8_t head[kBlockHeaderSize] = {};
    std::memcpy(head, kBlockMagic, 8);
    rtl::PutLE16(head + 8, kBlockVersion);
    rtl::PutLE32(head + 12, uint32_t(payload.size()));
    rtl::PutLE32(head + 16, Crc32Of(payload.data(), payload.size()));
    return std::string(reinterpret_cast<const char*>(head), kBlockHeaderSize) + payload;
}

Integer DecodeSfxBlock(const uint8_t* data, size_t available, TSfxBlock& block, size_t& length) {
    if (available < 8 || std::memcmp(data, kBlockMagic, 8) != 0) return sfx_error::kNoBlock;
    // Twelve bytes that start with the magic are a truncated block; fewer than eight count as no
    // block at all.
    if (available < kBlockHeaderSize) return sfx_error::kBlockTruncated;
    if (rtl::GetLE16(data + 8) != kBlockVersion) return sfx_error::kBlockDamaged;
    const uint32_t n = rtl::GetLE32(data + 12);
    if (n > kMaxPayload) return sfx_error::kBlockDamaged;
    if (n > available - kBlockHeaderSize) return sfx_error::kBlockTruncated;
    const uint8_t* payload = data + kBlockHeaderSize;
    if (Crc32Of(payload, n) != rtl::GetLE32(data + 16)) return sfx_error::kBlockDamaged;
    TDecodeIo io{TReader(payload, n)};
    // Decoded into a local, so the caller's block and length stay untouched on an error.
    TSfxBlock b;
    Fields(io, b.Settings, b);
    if (io.r.failed || !io.r.AtEnd()) return sfx_error::kBlockDamaged;
    if (b.LanguageBase != 10000 && b.LanguageBase != 20000) b.LanguageBase = 20000;
    block = std::move(b);
    length = kBlockHeaderSize + n;
    return 0;
}

std::string SfxText(Integer number, Integer base) {
    // For base 10000, number 26906 becomes 16906; when that has no text, 26906 itself is looked
    // up.
    const std::string text = rtl::LoadStr(number - 20000 + base);
    return text.empty() ? rtl::LoadStr(number) : text;
}

}  // namespace vornix::sfx
