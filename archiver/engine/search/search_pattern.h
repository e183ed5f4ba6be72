#pragma once
// The byte-pattern layer of the text search: a compiled pattern (at most 60
// bytes) with its case-folding and shift tables, and the search objects that
// scan a buffer in memory for it. Everything here belongs to one object; two
// searches (one nested in the other's events, say) never share a table.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/types.h"

namespace vornix {

using rtl::Int64;
using rtl::Integer;
using rtl::String;

// The longest pattern searched; longer texts are searched by their first
// 60 bytes.
inline constexpr int kMaxPatternLength = 60;
// Pattern slots of a search object; only slot 0 is compiled and used.
inline constexpr int kPatternSlots = 20;

// Called for every match: the match's offset (with the caller's base added)
// and the slot's number. True lets the scan go on.
using TPatternMatchProc = std::function<bool(Int64 offset, Integer slot)>;

// One compiled pattern.
struct TSPatternData {
    std::array<uint8_t, kMaxPatternLength> Pattern{};
    String Typed;        // the pattern as it was given, cut to 60 bytes
    Integer Length = 0;  // n
    Integer Half = 0;    // n div 2
    std::array<Integer, 256> Shift{};
    std::array<uint8_t, 256> Fold{};
    bool CaseSensitive = false;
    TPatternMatchProc OnMatch;
};

// The fold of one byte when case does not count: the first character of the
// byte's lower-case form in the Western Windows code page (1252).
uint8_t FoldAnsiLower(uint8_t c);

// Compiles `text` into `data`. With `oem` the text (UTF-8) is first turned
// into the bytes of the OEM code page `oemCodePage` (850 or 437); then the
// bytes are cut to their first 60. The fold table is the identity when case
// counts, else FoldAnsiLower; the shift table gives, for each folded byte,
// how far the window may move when that byte follows it.
void CompilePattern(TSPatternData& data, std::string_view text, bool oem, bool caseSensitive, int oemCodePage);

// Scans `buffer` (length `length`) for the compiled pattern. Every match sets
// `found` and goes to data.OnMatch with `base` + its offset; when the callback
// answers false (or there is none) the scan stops there. Returns the last
// match's offset (base added) or -1.
Int64 ScanBuffer(const TSPatternData& data, Integer slot, const uint8_t* buffer, size_t length, Int64 base,
                 bool& found);

// One hit: offset and pattern slot.
struct TSearchHit {
    Int64 Offset = 0;
    Integer Slot = 0;
};

// The hits of a collecting search.
class TListSaveObj {
public:
    void Add(Int64 offset, Integer slot) { hits_.push_back({offset, slot}); }
    void Clear() { hits_.clear(); }
    Integer Count() const { return Integer(hits_.size()); }
    const TSearchHit& Item(Integer index) const { return hits_.at(size_t(index)); }

private:
    std::vector<TSearchHit> hits_;
};

class TSearchObj {
public:
    TSearchObj() = default;
    virtual ~TSearchObj() = default;
    TSearchObj(const TSearchObj&) = delete;
    TSearchObj& operator=(const TSearchObj&) = delete;

    // Compiles slot 0. The OEM code page is the caller's (its component's
    // setting).
    void SetPattern(std::string_view text, bool oem, bool caseSensitive, int oemCodePage = 850);
    // SetPattern, an empty hit list, and slot 0 recording every hit.
    void InitFindAll(std::string_view text, bool oem, bool caseSensitive, int oemCodePage = 850);
    // Records a hit and lets the scan go on.
    bool SaveHit(Int64 offset, Integer slot);

    // The offset of the first match in the buffer, or -1. Records nothing.
    Int64 FindInBuffer(const uint8_t* buffer, size_t length);
    // Collects every match of the buffer (the hit list is emptied first).
    void FindAll(const uint8_t* buffer, size_t length);
    // FindAll, then the first hit's offset (-1 when none); NextHit gives the
    // following ones, -1 after the last.
    Int64 FindFirst(const uint8_t* buffer, size_t length);
    Int64 NextHit();
    // Frees the hit list.
    void Done();

    bool Found() const { return found_; }
    const TSPatternData& Slot(Integer index) const { return slots_.at(size_t(index)); }
    TSPatternData& Slot(Integer index) { return slots_.at(size_t(index)); }
    const TListSaveObj& Hits() const { return hits_; }
    Integer PatternLength() const { return slots_[0].Length; }

protected:
    std::array<TSPatternData, kPatternSlots> slots_;
    TListSaveObj hits_;
    bool found_ = false;
    Integer cursor_ = 0;
};

// Stops at the first match.
class TSingleFindSearchObj : public TSearchObj {
public:
    void Init(std::string_view text, bool oem, bool caseSensitive, int oemCodePage = 850);
};

// Collects every match.
class TTurboSearchObj : public TSearchObj {
public:
    void Init(std::string_view text, bool oem, bool caseSensitive, int oemCodePage = 850) {
        InitFindAll(text, oem, caseSensitive, oemCodePage);
    }
};

}  // namespace vornix
