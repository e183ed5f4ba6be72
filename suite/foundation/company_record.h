#pragma once
// The company record "CorvelSoft.dat": one 1688-byte record naming the
// operating company, shared by the programs of the suite. Its texts are
// stored scrambled under a key kept in clear at the start of the record.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "rtl/le.h"

namespace suite {

enum class CompanyField : uint8_t {
    Key,
    TradeName,
    LegalName,
    Street,
    Number,
    Responsible,
    City,
    District,
    Cep,
    Uf,
    Phone,
    Reserved402,
    StateRegistration,
    Cnpj,
    Slogan,
    Reserved616,
    LogoFile,
    Reserved858,
    Email,
    Reserved1160,
    Reserved1261,
    Reserved1362,
    Reserved1463,
    Reserved1568,
    MunicipalRegistration,
    Reserved1655,
};

struct CompanyFieldInfo {
    CompanyField field;
    uint16_t offset;
    uint8_t capacity;  // bytes of text after the length byte
    bool scrambled;
};

// Every text field, in the order the record lays them out.
extern const std::array<CompanyFieldInfo, 26> kCompanyTextFields;
// The scrambled fields in the order the loader and the saver treat them.
extern const std::array<CompanyField, 24> kCompanyScrambledOrder;
const CompanyFieldInfo& CompanyFieldOf(CompanyField f);

// Besides the texts the record holds a 32-bit integer at 1564 and raw bytes
// at 1610 (45) and 1666 (22); nothing here reads or changes them.
inline constexpr size_t kCompanyReservedInt = 1564;

class TCompanyRecord : public rtl::TRecordBytes<1688> {
public:
    // UTF-8 texts; a character outside Windows-1252 is stored "?", and the
    // text is cut to the field's capacity in those bytes.
    std::string Get(CompanyField f) const;
    void Set(CompanyField f, std::string_view utf8);
    // The stored bytes of a field, as they are.
    std::string GetBytes(CompanyField f) const;
    void SetBytes(CompanyField f, std::string_view bytes);
};

// Stored to plain: every scrambled field unscrambled under the record's key.
// True when the key was damaged and some field had text, so that the texts
// now read "Código corrompido".
bool UnscrambleCompanyRecord(TCompanyRecord& record);
// Plain to stored: a copy with `key` set and every scrambled field scrambled
// under it. Empty texts in fields narrower than the empty marker are stored
// as empty strings, a single character in a field too narrow for the pad as
// that character.
TCompanyRecord ScrambledCompanyRecord(const TCompanyRecord& plain, const std::string& key);

// The process-wide company data (plain texts between load and save) and the
// delete right the loader grants.
TCompanyRecord& CompanyData();
bool& UserMayDelete();

inline constexpr const char* kCompanyFileName = "CorvelSoft.dat";

// Reads the record into CompanyData. An empty name means the shared folder's
// "CorvelSoft.dat". False (after an error box, with CompanyData all zero)
// when the file does not exist; EInOutError when it cannot be read or is
// shorter than a record. A record whose key was damaged is remembered, and
// the first save over it keeps the old file as "<name>.bak".
bool LoadCompanyRecord(const std::string& fileName = {});
// Writes CompanyData, scrambled under a new key, replacing the file
// atomically; CompanyData itself stays plain. False, writing nothing, when
// the last load of this file failed with an I/O error (so what could not be
// read is never overwritten with nothing). EInOutError when writing fails.
bool SaveCompanyRecord(const std::string& fileName = {});

}  // namespace suite
