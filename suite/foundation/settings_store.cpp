/*
 * Holds settings and grid columns as fixed-size binary records in memory and turns them into file
 * images and back. Setting texts are scrambled only in the file image: loading unscrambles them
 * and SettingsBytes scrambles copies, so searches compare plain Windows-1252 bytes. Incoming UTF-8
 * text is converted and cut to the field's capacity before it is stored or compared. A grid load
 * frees the records it returns, so they reach the next file image only if StoreGridLayout appends
 * them again.
 */
#include "suite/foundation/settings_store.h"

#include <bit>
#include <limits>

#include "rtl/exceptions.h"
#include "rtl/sysutils.h"
#include "suite/foundation/scrambler.h"
#include "suite/foundation/short_string.h"

namespace suite {

namespace {

using S = TSettingRecord;
using G = TGridColumnRecord;

// Converts before cutting, so that capacity counts stored bytes, one per character. Cutting the
// UTF-8 form instead could split a character and would give a different length: "ação1" with
// capacity 4 becomes "ação".
std::string Ansi(std::string_view utf8, size_t capacity) {
    std::string s = rtl::Utf8ToCp1252(utf8);
    if (s.size() > capacity) s.resize(capacity);
    return s;
}

// The four texts the file keeps scrambled, with their capacities.
struct ScrambledText {
    size_t offset, capacity;
};
// Key and module must stay out of this list: loading reads both before it can unscramble anything.
// The type letter and the date text are also stored in clear.
constexpr ScrambledText kScrambled[] = {
    {S::kName, S::kNameCap}, {S::kSection, S::kSectionCap}, {S::kStrValue, S::kStrValueCap},
    {S::kDescription, S::kDescriptionCap}};

// A real bool is taken as it is; anything else is judged by its text in any letter case. Every
// text outside the list counts as false, so "2" and an empty text are both false, and no error is
// raised.
bool IsTrueWord(const rtl::Variant& value) {
    if (value.Holds<bool>()) return value.Get<bool>();
    const std::string t = AnsiUpper(rtl::Utf8ToCp1252(value.AsString()));
    return t == "T" || t == "V" || t == "VERDADEIRO" || t == "TRUE" || t == "1";
}

}  // namespace

std::string S::Bytes(size_t offset, size_t capacity) const { return GetShortBytes(bytes, offset, capacity); }
void S::SetBytes(size_t offset, size_t capacity, std::string_view b) { SetShortBytes(bytes, offset, capacity, b); }
// Raw bytes, because the scrambler picks its digits by byte position in the key.
std::string S::Key() const { return Bytes(kKey, kKeyCap); }
std::string S::Module() const { return GetShortText(bytes, kModule, kModuleCap); }
std::string S::Section() const { return GetShortText(bytes, kSection, kSectionCap); }
std::string S::Name() const { return GetShortText(bytes, kName, kNameCap); }
std::string S::Description() const { return GetShortText(bytes, kDescription, kDescriptionCap); }
std::string S::ValueType() const { return GetShortText(bytes, kValueType, kValueTypeCap); }
std::string S::StrValue() const { return GetShortText(bytes, kStrValue, kStrValueCap); }
std::string S::DateValue() const { return GetShortText(bytes, kDateValue, kDateValueCap); }
// The eight stored bytes are the double's own bit pattern, so this is a reinterpretation and not a
// numeric conversion. WriteSetting does the reverse with the same cast.
double S::FloatValue() const { return std::bit_cast<double>(U64(kFloatValue)); }
rtl::TDateTime S::ChangedOn() const { return rtl::TDateTime(std::bit_cast<double>(U64(kChangedOn))); }

std::string G::GridName() const { return GetShortText(bytes, kGridName, kGridNameCap); }
std::string G::FieldName() const { return GetShortText(bytes, kFieldName, kFieldNameCap); }
std::string G::Module() const { return GetShortText(bytes, kModule, kModuleCap); }

int TSettingsStore::FindSetting(std::string_view module, std::string_view section, std::string_view name) const {
    // The arguments are cut exactly as WriteSetting cuts them, so an overlong name still finds its
    // record. It also means that two names sharing their first 50 bytes are one setting.
    const std::string m = AnsiUpper(Ansi(module, S::kModuleCap)), s = AnsiUpper(Ansi(section, S::kSectionCap)),
                      n = AnsiUpper(Ansi(name, S::kNameCap));
    for (size_t i = 0; i < Settings.size(); ++i) {
        const S& r = Settings[i];
        const std::string rm = r.Bytes(S::kModule, S::kModuleCap);
        if (rm.empty()) break;
        if (AnsiUpper(rm) == m && AnsiUpper(r.Bytes(S::kSection, S::kSectionCap)) == s &&
            AnsiUpper(r.Bytes(S::kName, S::kNameCap)) == n)
            return int(i + 1);
    }
    return 0;
}

void TSettingsStore::WriteSetting(std::string_view module, std::string_view section, std::string_view name,
                                  const rtl::Variant& value, std::string_view description, std::string_view type) {
    // A setting without a module would end every walk of the store early
    // and hide whatever is appended after it.
    if (Ansi(module, S::kModuleCap).empty()) return;
    // The record is built completely on the side. A conversion below may throw, and the store must
    // not have been touched by then.
    S rec;
    rec.SetBytes(S::kKey, S::kKeyCap, NewRecordKey());
    rec.SetBytes(S::kModule, S::kModuleCap, Ansi(module, S::kModuleCap));
    rec.SetBytes(S::kName, S::kNameCap, Ansi(name, S::kNameCap));
    rec.SetBytes(S::kSection, S::kSectionCap, Ansi(section, S::kSectionCap));
    rec.SetBytes(S::kValueType, S::kValueTypeCap, Ansi(type, S::kValueTypeCap));
    // Only the first character selects the type, and its case matters: "Integer" is stored as "I",
    // while "i" stores no value. ReadSetting compares the same single letter.
    const std::string letter = Ansi(type, 1);
    rtl::Variant v = value;
    // An empty text would not convert to a number, so it is stored as zero for the two numeric
    // types. Types "D" and "S" keep the empty text.
    if ((letter == "I" || letter == "F") && v.AsString().empty()) v = rtl::Variant("0");
    if (letter == "B") {
        rec.SetU8(S::kBoolValue, IsTrueWord(v) ? 1 : 0);
    } else if (letter == "D") {
        rec.SetBytes(S::kDateValue, S::kDateValueCap, Ansi(v.AsString(), S::kDateValueCap));
    } else if (letter == "F") {
        rec.SetU64(S::kFloatValue, std::bit_cast<uint64_t>(v.AsDouble()));
    } else if (letter == "I") {
        // A negative number survives the unsigned field: -1 is stored as 0xFFFFFFFF, and IntValue
        // casts it back to -1.
        rec.SetU32(S::kIntValue, uint32_t(v.AsInteger()));
    } else if (letter == "S") {
        rec.SetBytes(S::kStrValue, S::kStrValueCap, Ansi(v.AsString(), S::kStrValueCap));
    }
    rec.SetU64(S::kChangedOn, std::bit_cast<uint64_t>(rtl::Date().Value));
    rec.SetBytes(S::kDescription, S::kDescriptionCap, Ansi(description, S::kDescriptionCap));
    // Searched only after every conversion has succeeded. A new record goes to the end, which
    // keeps slot number and vector index one apart; an existing one is replaced whole, key
    // included.
    const int slot = FindSetting(module, section, name);
    if (slot == 0) {
        rec.SetU32(S::kRecordNo, uint32_t(Settings.size() + 1));
        Settings.push_back(rec);
    } else {
        Settings[size_t(slot - 1)] = rec;
    }
}

rtl::Variant TSettingsStore::ReadSetting(std::string_view module, std::string_view section, std::string_view name,
                                         const rtl::Variant& def) {
    const int slot = FindSetting(module, section, name);
    if (slot == 0) return def;
    // A reference, not a copy: the raised use count has to stay in the store to reach the next
    // saved file. This is why reading is not const.
    S& r = Settings[size_t(slot - 1)];
    r.SetU32(S::kUseCount, uint32_t(r.UseCount()) + 1);
    const std::string t = r.Bytes(S::kValueType, S::kValueTypeCap);
    if (t == "I") return rtl::Variant(int64_t{r.IntValue()});
    if (t == "S") return rtl::Variant(r.StrValue());
    if (t == "F") return rtl::Variant(r.FloatValue());
    if (t == "B") return rtl::Variant(r.BoolValue());
    if (t == "D") return rtl::Variant(r.DateValue());
    // Reached for a record whose type is none of the five letters. Its use has been counted all
    // the same.
    return def;
}

void TSettingsStore::LoadSettingsBytes(std::string_view bytes) {
    Settings.clear();
    // Only whole records are taken: 1668 bytes give two records of 784, and the last 100 bytes are
    // dropped.
    for (size_t off = 0; off + S::Size <= bytes.size(); off += S::Size) {
        S rec;
        for (size_t i = 0; i < S::Size; ++i) rec.bytes[i] = uint8_t(bytes[off + i]);
        if (rec.Bytes(S::kModule, S::kModuleCap).empty()) break;
        // The number held in the file is overwritten, since a setting's slot is its position in
        // the vector.
        rec.SetU32(S::kRecordNo, uint32_t(Settings.size() + 1));
        const std::string key = rec.Key();
        // Under a damaged key each non-empty text becomes kCorruptFieldText, so the setting can no
        // longer be found by its real section and name. The next save writes that replacement
        // text.
        for (const ScrambledText& f : kScrambled)
            rec.SetBytes(f.offset, f.capacity, UnscrambleField(rec.Bytes(f.offset, f.capacity), key));
        Settings.push_back(rec);
    }
}

void TSettingsStore::LoadGridBytes(std::string_view bytes) {
    GridLayouts.clear();
    for (size_t off = 0; off + G::Size <= bytes.size(); off += G::Size) {
        G rec;
        for (size_t i = 0; i < G::Size; ++i) rec.bytes[i] = uint8_t(bytes[off + i]);
        // Positions are renumbered from 1 in file order. LoadGridLayout relies on them rising
        // along the vector to tell an earlier record from a later one.
        rec.SetU32(G::kPosition, uint32_t(GridLayouts.size() + 1));
        GridLayouts.push_back(rec);
    }
}

std::string TSettingsStore::SettingsBytes() const {
    std::string out;
    out.reserve(Settings.size() * S::Size);
    for (const S& slot : Settings) {
        if (slot.Bytes(S::kModule, S::kModuleCap).empty()) break;
        // Works on a copy, because the store must keep its texts plain after a save.
        S rec = slot;
        std::string key = rec.Key();
        // The texts in memory are already plain, so a fresh key can be used without converting
        // them. The new key goes to the file image only.
        if (!RecordKeyIsValid(key)) {
            key = NewRecordKey();
            rec.SetBytes(S::kKey, S::kKeyCap, key);
        }
        // Scrambling can lengthen a text: an empty one becomes the 20-byte marker and a single
        // character becomes 5 bytes. Both fit the smallest of the four capacities, 30.
        for (const ScrambledText& f : kScrambled)
            rec.SetBytes(f.offset, f.capacity, ScrambleField(rec.Bytes(f.offset, f.capacity), key));
        out.append(reinterpret_cast<const char*>(rec.bytes), S::Size);
    }
    return out;
}

std::string TSettingsStore::GridBytes() {
    std::string out;
    for (size_t i = 0; i < GridLayouts.size(); ++i) {
        G& slot = GridLayouts[i];
        // Skips instead of stopping, unlike the settings walk, because freed slots can lie between
        // used ones. With slot 2 free, the file gets positions 1 and 3, and the next load
        // renumbers them 1 and 2.
        if (GetShortBytes(slot.bytes, G::kGridName, G::kGridNameCap).empty()) continue;
        slot.SetU32(G::kPosition, uint32_t(i + 1));
        out.append(reinterpret_cast<const char*>(slot.bytes), G::Size);
    }
    return out;
}

TSettingsStore& SettingsStore() {
    static TSettingsStore store;
    return store;
}

std::vector<GridColumn> LoadGridLayout(TSettingsStore& store, std::string_view gridKey, std::string_view module) {
    const std::string key = AnsiUpper(Ansi(gridKey, G::kGridNameCap));
    const std::string mod = Ansi(module, G::kModuleCap);
    std::vector<G> working;
    for (G& slot : store.GridLayouts) {
        // A free slot belongs to no grid, whatever key is asked for.
        const std::string name = GetShortBytes(slot.bytes, G::kGridName, G::kGridNameCap);
        if (name.empty() || AnsiUpper(name) != key ||
            GetShortBytes(slot.bytes, G::kModule, G::kModuleCap) != mod)
            continue;
        const std::string field = GetShortBytes(slot.bytes, G::kFieldName, G::kFieldNameCap);
        G* same = nullptr;
        for (G& w : working)
            if (SameAnsiText(GetShortBytes(w.bytes, G::kFieldName, G::kFieldNameCap), field)) {
                same = &w;
                break;
            }
        // The first record fixes the column's place and a later one changes only its width. A
        // field stored in slot 3 with width 80 and in slot 9 with width 120 gives one column, in
        // slot 3's place, 120 wide.
        if (same == nullptr) working.push_back(slot);
        else if (same->Position() < slot.Position()) same->SetU32(G::kWidth, uint32_t(slot.Width()));
        // Blanked only after the copy into working. Erasing the slot instead would break the loop
        // over the vector and shift the later slot numbers.
        SetShortBytes(slot.bytes, G::kGridName, G::kGridNameCap, "");
        SetShortBytes(slot.bytes, G::kModule, G::kModuleCap, "");
    }
    std::vector<GridColumn> columns;
    // Only the first column's field name is tested; when it is empty the whole layout is dropped.
    // The matching slots have been freed by then.
    if (working.empty() || working.front().FieldName().empty()) return columns;
    for (const G& w : working) columns.push_back({w.FieldName(), w.Width()});
    return columns;
}

void StoreGridLayout(TSettingsStore& store, std::string_view gridKey, std::string_view module,
                     const std::vector<GridColumn>& columns, int gridWidth) {
    // For a grid 400 pixels wide the limit is 340, so a column of 500 is stored as 340 and one of
    // 120 stays 120. The test keeps very narrow grids from getting a tiny or negative limit.
    const int limit = gridWidth < 81 ? 30 : gridWidth - 60;
    for (const GridColumn& c : columns) {
        G rec;
        SetShortBytes(rec.bytes, G::kGridName, G::kGridNameCap, Ansi(gridKey, G::kGridNameCap));
        // Taken before the append, so it is the slot number this record is about to get. Existing
        // records of the same grid are left alone; a later load merges them by field.
        rec.SetU32(G::kPosition, uint32_t(store.GridLayouts.size() + 1));
        rec.SetU32(G::kWidth, uint32_t(c.Width > limit ? limit : c.Width));
        SetShortBytes(rec.bytes, G::kFieldName, G::kFieldNameCap, Ansi(c.FieldName, G::kFieldNameCap));
        SetShortBytes(rec.bytes, G::kModule, G::kModuleCap, Ansi(module, G::kModuleCap));
        store.GridLayouts.push_back(rec);
    }
}

}  // namespace suite
