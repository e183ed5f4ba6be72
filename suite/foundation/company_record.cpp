/*
 * Keeps the company's settings as a fixed-size byte record, plain in memory and with most of its
 * texts scrambled on disk. Loading unscrambles a local copy and then replaces the single record
 * that CompanyData hands out; saving scrambles a copy under a new key and writes that. Both share
 * a small per-process state: a file whose last load failed is not overwritten, and one loaded with
 * a damaged key is backed up before its first overwrite. None of this shared state is locked here.
 */
#include "suite/foundation/company_record.h"

#include "platform/hooks.h"
#include "rtl/exceptions.h"
#include "suite/foundation/scrambler.h"
#include "suite/foundation/shared_files.h"
#include "suite/foundation/short_string.h"

namespace suite {

using F = CompanyField;

// Entries must stay in enum order, since CompanyFieldOf uses the enum value as the index. A slot
// takes its capacity plus one length byte: TradeName at 11 with 50 ends where LegalName starts, at
// 62. The offsets skip some bytes, for example 1564 to 1567, that belong to no text field. The
// last column is false just for Key and Reserved402, the two missing from kCompanyScrambledOrder.
const std::array<CompanyFieldInfo, 26> kCompanyTextFields = {{
    {F::Key, 0, 10, false},
    {F::TradeName, 11, 50, true},
    {F::LegalName, 62, 80, true},
    {F::Street, 143, 80, true},
    {F::Number, 224, 10, true},
    {F::Responsible, 235, 50, true},
    {F::City, 286, 40, true},
    {F::District, 327, 40, true},
    {F::Cep, 368, 9, true},
    {F::Uf, 378, 2, true},
    {F::Phone, 381, 20, true},
    {F::Reserved402, 402, 20, false},
    {F::StateRegistration, 423, 20, true},
    {F::Cnpj, 444, 20, true},
    {F::Slogan, 465, 150, true},
    {F::Reserved616, 616, 40, true},
    {F::LogoFile, 657, 200, true},
    {F::Reserved858, 858, 200, true},
    {F::Email, 1059, 100, true},
    {F::Reserved1160, 1160, 100, true},
    {F::Reserved1261, 1261, 100, true},
    {F::Reserved1362, 1362, 100, true},
    {F::Reserved1463, 1463, 100, true},
    {F::Reserved1568, 1568, 20, true},
    {F::MunicipalRegistration, 1589, 20, true},
    {F::Reserved1655, 1655, 10, true},
}};

// Key is left out because it is stored as it is: the other fields can't be unscrambled without it.
const std::array<CompanyField, 24> kCompanyScrambledOrder = {
    F::TradeName,    F::LegalName,   F::Street,       F::Number,       F::Responsible, F::City,
    F::District,     F::Phone,       F::StateRegistration, F::Cnpj,    F::Slogan,      F::Reserved616,
    F::Email,        F::Reserved1160, F::Reserved1362, F::Reserved1463, F::Reserved1568, F::Cep,
    F::Uf,           F::Reserved1261, F::MunicipalRegistration, F::Reserved1655, F::LogoFile, F::Reserved858,
};

const CompanyFieldInfo& CompanyFieldOf(CompanyField f) { return kCompanyTextFields[size_t(f)]; }

std::string TCompanyRecord::Get(CompanyField f) const {
    const auto& i = CompanyFieldOf(f);
    return GetShortText(bytes, i.offset, i.capacity);
}

void TCompanyRecord::Set(CompanyField f, std::string_view utf8) {
    const auto& i = CompanyFieldOf(f);
    SetShortText(bytes, i.offset, i.capacity, utf8);
}

// Gives the stored bytes without the UTF-8 handling of Get; scrambled content isn't readable text
// and must pass through unchanged.
std::string TCompanyRecord::GetBytes(CompanyField f) const {
    const auto& i = CompanyFieldOf(f);
    return GetShortBytes(bytes, i.offset, i.capacity);
}

void TCompanyRecord::SetBytes(CompanyField f, std::string_view b) {
    const auto& i = CompanyFieldOf(f);
    SetShortBytes(bytes, i.offset, i.capacity, b);
}

namespace {

// Narrow fields cannot hold the whole empty marker; files written before
// kept it cut to the field, and we store an empty string instead.
bool NarrowEmpty(const CompanyFieldInfo& i, std::string_view stored) {
    // Applies only to fields shorter than the marker, and compares with as much of it as fits: two
    // bytes for a field of capacity 2.
    return i.capacity < kEmptyFieldMarker.size() && kEmptyFieldMarker.substr(0, i.capacity) == stored;
}

struct CompanyFileState {
    std::string corruptPath;   // loaded with a damaged key; not yet saved over
    std::string corruptBytes;  // the file as it was then
    std::string failedPath;    // the last load of this file failed
};

// One state for the whole process, so that a save knows how the last load of the same path went.
CompanyFileState& FileState() {
    static CompanyFileState state;
    return state;
}

std::string CompanyPath(const std::string& fileName) {
    return fileName.empty() ? SharedFilePath(kCompanyFileName) : fileName;
}

}  // namespace

// Works in place and returns true when texts were lost, meaning the key is invalid and at least
// one field held something. A damaged key over empty fields alone loses nothing and gives false.
bool UnscrambleCompanyRecord(TCompanyRecord& record) {
    const std::string key = record.GetBytes(F::Key);
    const bool keyOk = RecordKeyIsValid(key);
    bool lost = false;
    for (CompanyField f : kCompanyScrambledOrder) {
        const auto& info = CompanyFieldOf(f);
        const std::string stored = record.GetBytes(f);
        if (stored.empty() || NarrowEmpty(info, stored)) {
            record.SetBytes(f, "");
            continue;
        }
        if (!keyOk) lost = true;
        record.SetBytes(f, UnscrambleField(stored, key));
    }
    return lost;
}

TCompanyRecord ScrambledCompanyRecord(const TCompanyRecord& plain, const std::string& key) {
    // Starting from a full copy carries over the bytes outside the scrambled fields, Reserved402
    // among them.
    TCompanyRecord out = plain;
    out.SetBytes(F::Key, key);
    for (CompanyField f : kCompanyScrambledOrder) {
        const auto& info = CompanyFieldOf(f);
        const std::string text = plain.GetBytes(f);
        // Only narrow fields store empty as empty; in wider ones the empty text goes through
        // ScrambleField too. NarrowEmpty recognizes the older form on reading.
        if (text.empty() && info.capacity < kEmptyFieldMarker.size()) {
            out.SetBytes(f, "");
            continue;
        }
        if (text.size() == 1 && info.capacity < 1 + kShortFieldPad.size()) {
            // The pad would be cut off and the text read back with a stray
            // byte; a stored single byte reads back as it is.
            out.SetBytes(f, text);
            continue;
        }
        out.SetBytes(f, ScrambleField(text, key));
    }
    return out;
}

// The plain, unscrambled record; callers get a reference, so their changes are what the next
// SaveCompanyRecord writes.
TCompanyRecord& CompanyData() {
    static TCompanyRecord record;
    return record;
}

bool& UserMayDelete() {
    static bool mayDelete = false;
    return mayDelete;
}

// True means loaded, even with a damaged key. False means the file is missing: the user is told
// and the record cleared. An unreadable or short file raises and leaves CompanyData as it was.
bool LoadCompanyRecord(const std::string& fileName) {
    UserMayDelete() = true;
    const std::string path = CompanyPath(fileName);
    CompanyFileState& state = FileState();
    std::string bytes;
    bool exists = false;
    try {
        exists = ReadSharedFile(path, bytes);
        // A longer file is accepted, but only its first Size bytes go into the record.
        if (exists && bytes.size() < TCompanyRecord::Size)
            throw rtl::EInOutError("Read beyond end of file: " + path);
    } catch (const rtl::EInOutError&) {
        // Makes SaveCompanyRecord refuse this path, so that a file we couldn't read isn't replaced
        // by whatever is in memory.
        state.failedPath = path;
        throw;
    }
    // Reading the file, or finding it gone, lifts that refusal.
    if (state.failedPath == path) state.failedPath.clear();
    if (!exists) {
        platform::CurrentPrompter().Message(
            platform::MessageKind::Error, "CorvelParking",
            "Não foi encontrado o arquivo de configurações básicas do software.\rCorvelSoft.dat");
        CompanyData().Clear();
        return false;
    }
    TCompanyRecord record;
    for (size_t i = 0; i < TCompanyRecord::Size; ++i) record.bytes[i] = uint8_t(bytes[i]);
    if (UnscrambleCompanyRecord(record)) {
        state.corruptPath = path;
        // Keeps the raw file content, since the unscrambled record can no longer reproduce it.
        state.corruptBytes = bytes;
    } else if (state.corruptPath == path) {
        state.corruptPath.clear();
        state.corruptBytes.clear();
    }
    CompanyData() = record;
    return true;
}

// Returns false, writing nothing, when the last load of this path failed; write errors are raised.
bool SaveCompanyRecord(const std::string& fileName) {
    const std::string path = CompanyPath(fileName);
    CompanyFileState& state = FileState();
    if (!state.failedPath.empty() && state.failedPath == path) return false;
    // Each save uses a new key, and CompanyData itself stays plain.
    const TCompanyRecord stored = ScrambledCompanyRecord(CompanyData(), NewRecordKey());
    if (!state.corruptPath.empty() && state.corruptPath == path) {
        // The texts of a damaged record are lost to us, not to whoever can
        // still read the old file: keep it beside the new one.
        WriteSharedFile(path + ".bak", state.corruptBytes);
        // Forgotten only after the backup is written: if that write raises, the old file is
        // untouched and the next save tries the backup again.
        state.corruptPath.clear();
        state.corruptBytes.clear();
    }
    WriteSharedFile(path, std::string(reinterpret_cast<const char*>(stored.bytes), TCompanyRecord::Size));
    return true;
}

}  // namespace suite
