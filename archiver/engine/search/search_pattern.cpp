#include "archiver/engine/search/search_pattern.h"

#include <algorithm>
#include <cstring>

#include "archiver/engine/files/oem_codepage.h"

namespace vornix {

uint8_t FoldAnsiLower(uint8_t c) {
    if (c >= 'A' && c <= 'Z') return uint8_t(c + 0x20);
    switch (c) {
        case 0x8A: return 0x9A;  // S caron
        case 0x8C: return 0x9C;  // OE
        case 0x8E: return 0x9E;  // Z caron
        case 0x9F: return 0xFF;  // Y diaeresis
        default: break;
    }
    // Latin-1 capitals, the multiplication sign excepted.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return uint8_t(c + 0x20);
    return c;
}

void CompilePattern(TSPatternData& data, std::string_view text, bool oem, bool caseSensitive, int oemCodePage) {
    std::string bytes = oem ? Utf8ToOem(text, oemCodePage) : std::string(text);
    if (bytes.size() > size_t(kMaxPatternLength)) bytes.resize(size_t(kMaxPatternLength));
    data.Typed = bytes;
    data.Pattern.fill(0);
    std::memcpy(data.Pattern.data(), bytes.data(), bytes.size());
    data.Length = Integer(bytes.size());
    data.Half = data.Length / 2;
    data.CaseSensitive = caseSensitive;
    for (int c = 0; c < 256; ++c) data.Fold[size_t(c)] = caseSensitive ? uint8_t(c) : FoldAnsiLower(uint8_t(c));
    data.Shift.fill(data.Length);
    // Later positions overwrite earlier ones: the shift lines up the last
    // occurrence of the byte that follows the window.
    for (Integer i = 0; i < data.Length; ++i) data.Shift[data.Fold[data.Pattern[size_t(i)]]] = data.Length - i;
}

Int64 ScanBuffer(const TSPatternData& data, Integer slot, const uint8_t* buffer, size_t length, Int64 base,
                 bool& found) {
    const size_t n = size_t(data.Length);
    if (n == 0 || !buffer || length < n) return -1;
    const uint8_t* fold = data.Fold.data();
    const uint8_t* pat = data.Pattern.data();
    const uint8_t last = fold[pat[n - 1]];
    Int64 result = -1;
    size_t q = n - 1;  // the window's last byte
    while (q < length) {
        // Index of the pattern byte that failed; n means a full match.
        size_t failed = n - 1;
        bool match = false;
        if (fold[buffer[q]] == last) {
            size_t i = n - 1;
            while (i > 0 && fold[pat[i - 1]] == fold[buffer[q - n + i]]) --i;
            if (i == 0) match = true;
            else failed = i - 1;
        }
        if (match) {
            found = true;
            result = base + Int64(q - (n - 1));
            if (!data.OnMatch || !data.OnMatch(result, slot)) return result;
            ++q;
            continue;
        }
        if (failed < size_t(data.Half)) {
            ++q;
        } else {
            // The window ends on the buffer's last byte: nothing follows it.
            if (q + 1 >= length) break;
            q += size_t(data.Shift[fold[buffer[q + 1]]]);
        }
    }
    return result;
}

// ---- Search objects ---------------------------------------------------------

void TSearchObj::SetPattern(std::string_view text, bool oem, bool caseSensitive, int oemCodePage) {
    CompilePattern(slots_[0], text, oem, caseSensitive, oemCodePage);
    found_ = false;
}

void TSearchObj::InitFindAll(std::string_view text, bool oem, bool caseSensitive, int oemCodePage) {
    SetPattern(text, oem, caseSensitive, oemCodePage);
    hits_.Clear();
    cursor_ = 0;
    slots_[0].OnMatch = [this](Int64 offset, Integer slot) { return SaveHit(offset, slot); };
}

bool TSearchObj::SaveHit(Int64 offset, Integer slot) {
    hits_.Add(offset, slot);
    return true;
}

Int64 TSearchObj::FindInBuffer(const uint8_t* buffer, size_t length) {
    TSPatternData& slot = slots_[0];
    TPatternMatchProc saved = std::move(slot.OnMatch);
    slot.OnMatch = nullptr;
    const Int64 r = ScanBuffer(slot, 0, buffer, length, 0, found_);
    slot.OnMatch = std::move(saved);
    return r;
}

void TSearchObj::FindAll(const uint8_t* buffer, size_t length) {
    hits_.Clear();
    cursor_ = 0;
    TSPatternData& slot = slots_[0];
    TPatternMatchProc saved = std::move(slot.OnMatch);
    slot.OnMatch = [this](Int64 offset, Integer s) { return SaveHit(offset, s); };
    ScanBuffer(slot, 0, buffer, length, 0, found_);
    slot.OnMatch = std::move(saved);
}

Int64 TSearchObj::FindFirst(const uint8_t* buffer, size_t length) {
    FindAll(buffer, length);
    return NextHit();
}

Int64 TSearchObj::NextHit() {
    if (cursor_ >= hits_.Count()) return -1;
    return hits_.Item(cursor_++).Offset;
}

void TSearchObj::Done() {
    hits_.Clear();
    cursor_ = 0;
}

void TSingleFindSearchObj::Init(std::string_view text, bool oem, bool caseSensitive, int oemCodePage) {
    SetPattern(text, oem, caseSensitive, oemCodePage);
    slots_[0].OnMatch = [](Int64, Integer) { return false; };
}

}  // namespace vornix
