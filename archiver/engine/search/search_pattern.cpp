/*
 * Finds a phrase in a byte buffer under several encodings at once. TextForms or ExactForm turns
 * the phrase into byte forms, each with a set of accepted bytes per position, and CompilePattern
 * loads a form into a slot together with its skip table. ScanBuffer runs one slot over the buffer
 * and reports matches through the slot's OnMatch. The search objects run the slots one after
 * another and merge the results, so SetPattern has to come before any search and FindAll before
 * NextHit.
 */
#include "archiver/engine/search/search_pattern.h"

#include <algorithm>
#include <cstring>

#include "archiver/engine/files/oem_codepage.h"
#include "rtl/sysutils.h"

namespace vornix {

uint32_t SimpleLower(uint32_t cp) {
    if (cp >= 'A' && cp <= 'Z') return cp + 0x20;
    if (cp < 0xC0) return cp;
    // Latin-1 capitals, the multiplication sign excepted.
    if (cp <= 0xDE) return cp == 0xD7 ? cp : cp + 0x20;
    // The one capital here whose small letter lies back in Latin-1, so no fixed distance or parity
    // rule fits it.
    if (cp == 0x178) return 0xFF;
    // Latin Extended-A pairs its cases side by side, capital first; the
    // dotted and dotless i and the kra have no simple partner.
    if ((cp >= 0x100 && cp <= 0x12F) || (cp >= 0x132 && cp <= 0x137) || (cp >= 0x14A && cp <= 0x177))
        return cp % 2 == 0 ? cp + 1 : cp;
    // In these two runs the capital is the odd one: 0x139 becomes 0x13A, while 0x13A stays.
    if ((cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E)) return cp % 2 == 1 ? cp + 1 : cp;
    // 0x3A2 is an unassigned gap in the Greek capitals, opposite the final sigma.
    if (cp >= 0x391 && cp <= 0x3A9 && cp != 0x3A2) return cp + 0x20;
    if (cp >= 0x410 && cp <= 0x42F) return cp + 0x20;
    if (cp >= 0x400 && cp <= 0x40F) return cp + 0x50;
    return cp;
}

uint32_t SimpleUpper(uint32_t cp) {
    if (cp >= 'a' && cp <= 'z') return cp - 0x20;
    if (cp < 0xE0) return cp;
    if (cp <= 0xFE) return cp == 0xF7 ? cp : cp - 0x20;
    if (cp == 0xFF) return 0x178;
    if ((cp >= 0x100 && cp <= 0x12F) || (cp >= 0x132 && cp <= 0x137) || (cp >= 0x14A && cp <= 0x177))
        return cp % 2 == 1 ? cp - 1 : cp;
    if ((cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E)) return cp % 2 == 0 ? cp - 1 : cp;
    // Subtracting 0x20 would give the unassigned 0x3A2. A phrase with a final sigma therefore also
    // accepts the capital, but not the ordinary small sigma 0x3C3.
    if (cp == 0x3C2) return 0x3A3;  // final sigma
    if (cp >= 0x3B1 && cp <= 0x3C9) return cp - 0x20;
    if (cp >= 0x430 && cp <= 0x44F) return cp - 0x20;
    if (cp >= 0x450 && cp <= 0x45F) return cp - 0x50;
    return cp;
}

namespace {

// How a form writes one code point: empty when it cannot.
using TEncoder = std::function<String(uint32_t)>;

uint32_t FirstCodePoint(std::string_view utf8) {
    size_t i = 0;
    uint32_t cp = 0;
    // The fallback lies above the last Unicode code point, 0x10FFFF, so a byte that decodes to
    // nothing is not found for any real character.
    return rtl::NextCodePoint(utf8, i, cp) ? cp : 0xFFFFFFFFu;
}

// The code point of each byte of a single-byte page.
using TPageTable = std::array<uint32_t, 256>;

TPageTable BuildPageTable(const std::function<String(char)>& decode) {
    TPageTable table{};
    for (int b = 0; b < 256; ++b) table[size_t(b)] = FirstCodePoint(decode(char(b)));
    return table;
}

// Built once, never changed: safe to share between searches.
const TPageTable& Cp1252Table() {
    static const TPageTable table = BuildPageTable([](char b) { return rtl::Cp1252ToUtf8(std::string_view(&b, 1)); });
    return table;
}

const TPageTable& OemTable(int codePage) {
    static const TPageTable t850 = BuildPageTable([](char b) { return OemToUtf8(std::string_view(&b, 1), 850); });
    static const TPageTable t437 = BuildPageTable([](char b) { return OemToUtf8(std::string_view(&b, 1), 437); });
    // Any page other than 437 is treated as 850.
    return codePage == 437 ? t437 : t850;
}

// A single-byte page as an encoder: the lowest byte of that code point.
TEncoder PageEncoder(const TPageTable& table) {
    // The encoder keeps a reference, so the table must outlive it; the static tables above do.
    return [&table](uint32_t cp) {
        for (size_t b = 0; b < table.size(); ++b)
            if (table[b] == cp) return String(1, char(b));
        return String();
    };
}

// The phrase in one form; false when the form cannot hold one of its
// characters.
bool BuildForm(const std::vector<uint32_t>& points, bool caseSensitive, const TEncoder& encode, TPatternForm& form) {
    // Small e acute (U+00E9), ignoring case, gives the UTF-8 bytes C3 A9 with the sets {C3} and
    // {A9, 89}, as the capital is C3 89. In code page 1252 it is the single byte E9 with the set
    // {E9, C9}.
    for (uint32_t cp : points) {
        const String own = encode(cp);
        if (own.empty()) return false;
        const size_t at = form.Bytes.size();
        form.Bytes += own;
        form.Accept.resize(form.Bytes.size());
        for (size_t k = 0; k < own.size(); ++k) form.Accept[at + k].set(uint8_t(own[k]));
        if (caseSensitive) continue;
        for (uint32_t other : {SimpleLower(cp), SimpleUpper(cp)}) {
            // An empty string stands both for "no partner" and for "the page lacks the partner".
            // Its length differs from that of the letter's own bytes, so the check below skips
            // either case.
            const String bytes = other == cp ? String() : encode(other);
            // A partner of another length would shift the rest of the
            // phrase: that form keeps its letter's own case only.
            if (bytes.size() != own.size()) continue;
            for (size_t k = 0; k < bytes.size(); ++k) form.Accept[at + k].set(uint8_t(bytes[k]));
        }
    }
    // An empty phrase yields no form, which leaves the search without slots and so without hits.
    return !form.Bytes.empty();
}

bool SameForm(const TPatternForm& a, const TPatternForm& b) { return a.Bytes == b.Bytes && a.Accept == b.Accept; }

}  // namespace

std::vector<TPatternForm> TextForms(std::string_view text, bool caseSensitive, int oemCodePage) {
    const String utf8 = rtl::TextToUtf8(text);
    std::vector<uint32_t> points;
    for (size_t i = 0; i < utf8.size();) {
        uint32_t cp = 0;
        if (rtl::NextCodePoint(utf8, i, cp)) points.push_back(cp);
    }
    const TEncoder encoders[] = {
        [](uint32_t cp) {
            String out;
            rtl::AppendUtf8(out, cp);
            return out;
        },
        PageEncoder(Cp1252Table()),
        PageEncoder(OemTable(oemCodePage)),
    };
    std::vector<TPatternForm> forms;
    for (const TEncoder& encode : encoders) {
        TPatternForm form;
        if (!BuildForm(points, caseSensitive, encode, form)) continue;
        // Cutting comes before the duplicate test, so forms that differ only past the limit count
        // as one. A hit on a cut form proves only that its first kMaxPatternLength bytes are
        // there.
        if (form.Bytes.size() > size_t(kMaxPatternLength)) {
            form.Bytes.resize(size_t(kMaxPatternLength));
            form.Accept.resize(size_t(kMaxPatternLength));
        }
        // ASCII letters have the same bytes in all three encodings, so a phrase made of them is
        // scanned once instead of three times.
        if (std::none_of(forms.begin(), forms.end(), [&](const TPatternForm& f) { return SameForm(f, form); }))
            forms.push_back(std::move(form));
    }
    return forms;
}

TPatternForm ExactForm(std::string_view bytes) {
    TPatternForm form;
    form.Bytes = String(bytes.substr(0, std::min(bytes.size(), size_t(kMaxPatternLength))));
    form.Accept.resize(form.Bytes.size());
    for (size_t k = 0; k < form.Bytes.size(); ++k) form.Accept[k].set(uint8_t(form.Bytes[k]));
    return form;
}

// Refills a slot completely except for OnMatch, which stays as it was. The case rule is already in
// the Accept sets; ScanBuffer does not look at CaseSensitive.
void CompilePattern(TSPatternData& data, const TPatternForm& form, bool caseSensitive) {
    const size_t n = std::min({form.Bytes.size(), form.Accept.size(), size_t(kMaxPatternLength)});
    data.Typed = form.Bytes.substr(0, n);
    data.Pattern.fill(0);
    std::memcpy(data.Pattern.data(), form.Bytes.data(), n);
    data.Length = Integer(n);
    data.Half = data.Length / 2;
    data.CaseSensitive = caseSensitive;
    // A slot may have held a longer pattern before, so the positions past the new length are
    // emptied too.
    for (auto& a : data.Accept) a.reset();
    for (size_t i = 0; i < n; ++i) data.Accept[i] = form.Accept[i];
    // A byte that no position accepts moves the window by its full length, so that it starts on
    // that byte. For "abcab" the table gives c 3, a 2, b 1 and every other byte 5.
    data.Shift.fill(data.Length);
    // Later positions overwrite earlier ones: the shift lines up the last
    // position that accepts the byte following the window.
    for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < 256; ++c)
            if (data.Accept[i].test(uint8_t(c))) data.Shift[size_t(c)] = data.Length - Integer(i);
}

Int64 ScanBuffer(const TSPatternData& data, Integer slot, const uint8_t* buffer, size_t length, Int64 base,
                 bool& found) {
    const size_t n = size_t(data.Length);
    // This must precede the n - 1 below, which would wrap around for an empty pattern.
    if (n == 0 || !buffer || length < n) return -1;
    const auto& accept = data.Accept;
    const auto& lastAccepts = accept[n - 1];
    Int64 result = -1;
    size_t q = n - 1;  // the window's last byte
    while (q < length) {
        // Index of the pattern byte that failed; n means a full match.
        size_t failed = n - 1;
        bool match = false;
        if (lastAccepts.test(buffer[q])) {
            // Compares backwards from the byte before the last. With n = 3 and q = 4 the window
            // covers offsets 2 to 4, so i = 2 tests offset 3 and a match is reported at 2.
            size_t i = n - 1;
            while (i > 0 && accept[i - 1].test(buffer[q - n + i])) --i;
            if (i == 0) match = true;
            else failed = i - 1;
        }
        if (match) {
            found = true;
            result = base + Int64(q - (n - 1));
            // Without a handler, or when it returns false, the first match ends the scan.
            // Otherwise the result is the last match.
            if (!data.OnMatch || !data.OnMatch(result, slot)) return result;
            // Moving by one keeps overlapping matches: "aa" in "aaa" is found at 0 and at 1.
            ++q;
            continue;
        }
        // Both steps are sound, because the table shift depends only on the byte after the window
        // and not on where the comparison failed.
        if (failed < size_t(data.Half)) {
            ++q;
        } else {
            // The window ends on the buffer's last byte: nothing follows it.
            if (q + 1 >= length) break;
            q += size_t(data.Shift[buffer[q + 1]]);
        }
    }
    return result;
}

// ---- Search objects ---------------------------------------------------------

void TListSaveObj::SortByOffset() {
    // The stable sort keeps hits at the same offset in slot order, so the lowest slot survives the
    // removal of duplicates and NextHit reports that slot's length.
    std::stable_sort(hits_.begin(), hits_.end(),
                     [](const TSearchHit& a, const TSearchHit& b) { return a.Offset < b.Offset; });
    hits_.erase(std::unique(hits_.begin(), hits_.end(),
                            [](const TSearchHit& a, const TSearchHit& b) { return a.Offset == b.Offset; }),
                hits_.end());
}

void TSearchObj::SetPattern(std::string_view text, bool asText, bool caseSensitive, int oemCodePage) {
    std::vector<TPatternForm> forms;
    if (asText) forms = TextForms(text, caseSensitive, oemCodePage);
    else forms.push_back(ExactForm(text));
    // Forms beyond the number of slots are dropped. Slots past slotCount_ may still hold an old
    // pattern, but the searches do not visit them.
    slotCount_ = Integer(std::min(forms.size(), slots_.size()));
    for (Integer k = 0; k < slotCount_; ++k) CompilePattern(slots_[size_t(k)], forms[size_t(k)], caseSensitive || !asText);
    found_ = false;
}

Integer TSearchObj::PatternLength() const {
    Integer n = 0;
    // Lengths differ between the forms of one phrase: e acute takes two bytes in UTF-8 and one in
    // code page 1252.
    for (Integer k = 0; k < slotCount_; ++k) n = std::max(n, slots_[size_t(k)].Length);
    return n;
}

void TSearchObj::InitFindAll(std::string_view text, bool asText, bool caseSensitive, int oemCodePage) {
    SetPattern(text, asText, caseSensitive, oemCodePage);
    hits_.Clear();
    cursor_ = 0;
    // The handlers capture this object, so it must stay at its address while they are installed.
    for (auto& slot : slots_) slot.OnMatch = [this](Int64 offset, Integer s) { return SaveHit(offset, s); };
}

bool TSearchObj::SaveHit(Int64 offset, Integer slot) {
    hits_.Add(offset, slot);
    return true;
}

Int64 TSearchObj::FindInBuffer(const uint8_t* buffer, size_t length) {
    Int64 first = -1;
    for (Integer k = 0; k < slotCount_; ++k) {
        TSPatternData& slot = slots_[size_t(k)];
        // The handler is set aside so that ScanBuffer stops at the slot's first match and nothing
        // is added to the hit list; it is put back afterwards.
        TPatternMatchProc saved = std::move(slot.OnMatch);
        slot.OnMatch = nullptr;
        // Only a hit before the best so far can matter.
        const size_t reach = first < 0 ? length : std::min(length, size_t(first) + size_t(slot.Length) - 1);
        const Int64 r = ScanBuffer(slot, k, buffer, reach, 0, found_);
        slot.OnMatch = std::move(saved);
        if (r >= 0 && (first < 0 || r < first)) first = r;
    }
    return first;
}

void TSearchObj::FindAll(const uint8_t* buffer, size_t length) {
    hits_.Clear();
    cursor_ = 0;
    for (Integer k = 0; k < slotCount_; ++k) {
        TSPatternData& slot = slots_[size_t(k)];
        TPatternMatchProc saved = std::move(slot.OnMatch);
        slot.OnMatch = [this](Int64 offset, Integer s) { return SaveHit(offset, s); };
        ScanBuffer(slot, k, buffer, length, 0, found_);
        slot.OnMatch = std::move(saved);
    }
    // Each slot adds its hits in rising order but the slots run in turn, so several of them need
    // merging. A single slot is in order already.
    if (slotCount_ > 1) hits_.SortByOffset();
}

Int64 TSearchObj::FindFirst(const uint8_t* buffer, size_t length) {
    // The whole buffer is searched at once; later hits come from NextHit without another scan.
    FindAll(buffer, length);
    return NextHit();
}

Int64 TSearchObj::NextHit() {
    if (cursor_ >= hits_.Count()) return -1;
    const TSearchHit& hit = hits_.Item(cursor_++);
    // The length belongs to the form that matched, so it can change from one hit to the next.
    hitLength_ = slots_.at(size_t(hit.Slot)).Length;
    return hit.Offset;
}

void TSearchObj::Done() {
    // The patterns stay loaded, so FindAll can run again without SetPattern.
    hits_.Clear();
    cursor_ = 0;
}

void TSingleFindSearchObj::Init(std::string_view text, bool asText, bool caseSensitive, int oemCodePage) {
    SetPattern(text, asText, caseSensitive, oemCodePage);
    // Returning false makes ScanBuffer stop at the first match.
    for (auto& slot : slots_) slot.OnMatch = [](Int64, Integer) { return false; };
}

}  // namespace vornix
