#pragma once
// The byte-pattern layer of the text search: a compiled pattern (at most 60
// bytes) with, for each of its bytes, the bytes that may stand there, its
// shift table, and the search objects that scan a buffer in memory for it.
// A text phrase is searched in each form a file may hold it in (UTF-8,
// Windows-1252, the OEM code page), one compiled pattern per form.
// Everything here belongs to one object; two searches (one nested in the
// other's events, say) never share a table.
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
// Pattern slots of a search object: one per form of the phrase.
inline constexpr int kPatternSlots = 3;

// Called for every match: the match's offset (with the caller's base added)
// and the slot's number. True lets the scan go on.
using TPatternMatchProc = std::function<bool(Int64 offset, Integer slot)>;

// A set of byte values, cheap to test in the scan's inner loop.
struct TByteSet {
    uint64_t Words[4] = {0, 0, 0, 0};
    bool test(uint8_t b) const { return (Words[b >> 6] >> (b & 63)) & 1u; }
    void set(uint8_t b) { Words[b >> 6] |= uint64_t(1) << (b & 63); }
    void reset() { Words[0] = Words[1] = Words[2] = Words[3] = 0; }
    bool operator==(const TByteSet&) const = default;
};

// One compiled pattern.
struct TSPatternData {
    std::array<uint8_t, kMaxPatternLength> Pattern{};
    String Typed;        // the pattern as it was given, cut to 60 bytes
    Integer Length = 0;  // n
    Integer Half = 0;    // n div 2
    std::array<Integer, 256> Shift{};
    // The bytes each position of the pattern accepts: its own, and when case
    // does not count, those of the same letter in the other case.
    std::array<TByteSet, kMaxPatternLength> Accept{};
    bool CaseSensitive = false;
    TPatternMatchProc OnMatch;
};

// One byte form of a phrase: its bytes and what each position accepts.
struct TPatternForm {
    String Bytes;
    std::vector<TByteSet> Accept;
};

// A code point's lower- and upper-case forms (itself when it has none): the
// Latin letters with their accents, Greek and Cyrillic.
uint32_t SimpleLower(uint32_t cp);
uint32_t SimpleUpper(uint32_t cp);

// The forms a text phrase (UTF-8; anything else is read as Windows-1252)
// may take in a file: UTF-8, Windows-1252 and the OEM code page
// `oemCodePage`, each form once (an ASCII phrase has one); a page lacking
// one of its characters cannot hold it and gives none. When case does not
// count every letter also accepts its other case in the same form.
std::vector<TPatternForm> TextForms(std::string_view text, bool caseSensitive, int oemCodePage);
// Bytes searched as they stand.
TPatternForm ExactForm(std::string_view bytes);

// Compiles one form into `data`, cut to its first 60 bytes. The shift table
// gives, for each byte, how far the window may move when that byte follows
// it.
void CompilePattern(TSPatternData& data, const TPatternForm& form, bool caseSensitive);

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
    // In ascending order of offset, one hit per offset.
    void SortByOffset();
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

    // Compiles the slots: with `asText` one per form of the text phrase
    // (TextForms), else the bytes as they stand, case always counting. The
    // OEM code page is the caller's (its component's setting).
    void SetPattern(std::string_view text, bool asText, bool caseSensitive, int oemCodePage = 850);
    // SetPattern, an empty hit list, and every slot recording every hit.
    void InitFindAll(std::string_view text, bool asText, bool caseSensitive, int oemCodePage = 850);
    // Records a hit and lets the scan go on.
    bool SaveHit(Int64 offset, Integer slot);

    // The offset of the first match of any form in the buffer, or -1.
    // Records nothing.
    Int64 FindInBuffer(const uint8_t* buffer, size_t length);
    // Collects every match of the buffer (the hit list is emptied first), in
    // ascending order.
    void FindAll(const uint8_t* buffer, size_t length);
    // FindAll, then the first hit's offset (-1 when none); NextHit gives the
    // following ones, -1 after the last. HitLength is the length of the form
    // the hit last given matched.
    Int64 FindFirst(const uint8_t* buffer, size_t length);
    Int64 NextHit();
    Integer HitLength() const { return hitLength_; }
    // Frees the hit list.
    void Done();

    bool Found() const { return found_; }
    const TSPatternData& Slot(Integer index) const { return slots_.at(size_t(index)); }
    TSPatternData& Slot(Integer index) { return slots_.at(size_t(index)); }
    const TListSaveObj& Hits() const { return hits_; }
    Integer SlotCount() const { return slotCount_; }
    // The longest form's length.
    Integer PatternLength() const;

protected:
    std::array<TSPatternData, kPatternSlots> slots_;
    Integer slotCount_ = 0;
    TListSaveObj hits_;
    bool found_ = false;
    Integer cursor_ = 0;
    Integer hitLength_ = 0;
};

// Stops at the first match.
class TSingleFindSearchObj : public TSearchObj {
public:
    void Init(std::string_view text, bool asText, bool caseSensitive, int oemCodePage = 850);
};

// Collects every match.
class TTurboSearchObj : public TSearchObj {
public:
    void Init(std::string_view text, bool asText, bool caseSensitive, int oemCodePage = 850) {
        InitFindAll(text, asText, caseSensitive, oemCodePage);
    }
};

}  // namespace vornix
