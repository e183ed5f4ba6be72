/*
 * Turns the numeric codes found in archives into display text, recognises formats by their header
 * bytes, and converts attributes and DOS dates. Method names are chosen by archive type first,
 * then by method number, with header facts settling the numbers that alone do not tell a directory
 * from an unknown method. The constant tables are indexed directly by ordinals or flag bits, so
 * their order matters. The only captured state is the UTC offset, read once at start-up and
 * constant for the rest of the run.
 */
#include "archiver/engine/component/pack_globals.h"

#include <cstring>
#include <ctime>

#include "archiver/engine/detect/added_types.h"
#include "rtl/sysutils.h"

namespace vornix {

// ---- Tables ----------------------------------------------------------------

const std::array<const char*, kStoredExtensionCount> StoredExtensions = {
    ".ACE", ".ARC", ".ARJ", ".BH",  ".CAB", ".ENC", ".GZ",  ".HA",  ".JAR", ".LHA", ".LZH", ".MIM", ".PAK",
    ".PK3", ".PK_", ".RAR", ".TAR", ".TGZ", ".UUE", ".UU",  ".WAR", ".XXE", ".Z",   ".ZIP", ".ZOO", ".KQV"};

// The extension must include its dot, and case is ignored. Compare the result with -1, since
// ".ACE" is found at index 0.
Integer IsStoredExtension(std::string_view ext) {
    for (size_t i = 0; i < StoredExtensions.size(); ++i)
        if (rtl::SameText(ext, StoredExtensions[i])) return Integer(i);
    return -1;
}

namespace {

// Indexed by the TArcType ordinal, so atAce (4) takes the fifth entry. Too few entries would still
// compile and leave empty names at the end. The padding is part of the text callers get.
const std::array<String, kArcTypeCount> kArcTypeNames = {
    "Not avail. ", "Unsupport.", "File Error", "Unknown   ", "ACE       ", "ACE SFX   ", "ARC       ",
    "ARC SFX   ",  "ARJ       ", "ARJ SFX   ", "Base64    ", "BH        ", "BH  SFX   ", "BZ2       ",
    "CAB       ",  "CAB SFX   ", "GZip      ", "HA        ", "Java JAR  ", "JJAR SFX  ", "LHA       ",
    "LHA SFX   ",  "LZH       ", "LZH SFX   ", "MsGZ     \t", "PAK       ", "PAK SFX   ", "RAR       ",
    "RAR SFX   ",  "TAR       ", "TarGzip   ", "UUE       ", "ZIP       ", "ZIP SFX   ", "Zip Span  ",
    "Zip MVol  ",  "ZOO       "};

// Indexed by (flags & 6): normal, maximum, fast, super fast.
const char* const kDeflateNames[4] = {"DFLT-N", "DFLT-X", "DFLT-F", "DFLT-S"};
const char* const kDeflate64Names[4] = {"DFLT-64N", "DFLT-64X", "DFLT-64F", "DFLT-64S"};

const char* const kUnsupported = "Unsupported";
const char* const kDir = "<Dir>";

// Looks up a name in a list whose first entry stands for method `first`. Testing `method < first`
// beforehand keeps the unsigned subtraction from wrapping. RAR's '3' with first '0' gives index 3,
// "Normal".
String Pick(Cardinal method, std::initializer_list<const char*> names, Cardinal first = 0) {
    if (method < first || method - first >= names.size()) return kUnsupported;
    return names.begin()[method - first];
}

}  // namespace

const String& ArcTypeName(TArcType type) {
    // Static because the function returns a reference, which must outlive the call.
    static const String empty;
    size_t i = size_t(type);
    if (i < kArcTypeNames.size()) return kArcTypeNames[i];
    return IsAddedArcType(type) ? AddedArcTypeName(type) : empty;
}

String EncryptionMethodName(unsigned value) {
    // The top bit of the byte does not take part: 0x87 gives the same name as 7.
    switch (value & 0x7F) {
        case 0: return "";
        case 1: return "Aes2-128";
        case 2: return "Aes2-192";
        case 3: return "Aes2-256";
        case 4: return "Aes1-128";
        case 5: return "Aes1-192";
        case 6: return "Aes1-256";
        case 7: return "ZipV2";
        case 11: return "PkAes2-128";
        case 12: return "PkAes2-192";
        case 13: return "PkAes2-256";
        case 14: return "Unsupported";
        default: return "Unknown";
    }
}

String DeflateMethodName(Word flags) {
    // Bits 1 and 2 of the flags, shifted down, give an index from 0 to 3, so no range check is
    // needed: flags 4 gives index 2, "DFLT-F".
    const char* n = kDeflateNames[(flags & 6) >> 1];
    return *n ? n : "Deflate";
}

String Deflate64MethodName(Word flags) {
    const char* n = kDeflate64Names[(flags & 6) >> 1];
    return *n ? n : "Deflate";
}

// The meaning of `method` depends on `type`: a small number for most formats, but an ASCII
// character for LHA, LZH and RAR. `facts` is consulted where the number alone is not enough.
String MethodNameFor(TArcType type, Cardinal method, Word flags, const TMethodNameFacts& facts) {
    using enum TArcType;
    switch (type) {
        case atAce:
        case atAceExe:
            return Pick(method, {"Fastest", "Fast", "Normal", "Good", "Best", "Lzw"});
        case atArc:
        case atArcExe:
            // The range is tested here rather than left to Pick, because a number outside it may
            // still be a directory, which the header type tells.
            if (method >= 1 && method <= 10)
                return Pick(method, {"Stored", "Stored", "Packed", "Squeezed", "Crunched", "Crunched", "Squashed",
                                     "Pack10", "Pack11", "Pack12"},
                            1);
            return facts.ArcHeaderType == 30 ? kDir : kUnsupported;
        case atArj:
        case atArjExe:
            if (method <= 4) return Pick(method, {"Stored", "Most", "2nd Most", "2nd Fast", "Fastest"});
            return facts.ArjFileType == 3 ? kDir : kUnsupported;
        case atBh:
        case atBhExe:
            if (method == 8) return DeflateMethodName(flags);
            return Pick(method, {"Stored", "Fused1", "Deflate", "Fused3"});
        case atBz2:
            return Pick(method, {"Stored", "BZ'd"});
        case atCab:
        case atCabExe: {
            // The low four bits name the CAB method and the higher ones carry its parameters, such
            // as the LZX window size: 0x1503 gives 3, "Lzx".
            Cardinal low = method & 0x0F;
            if (low <= 3) return Pick(low, {"Stored", "MsZIP", "Quantum", "Lzx"});
            return "Lzx" + std::to_string(low);
        }
        case atGZip:
            if (method == 0) return "Stored";
            if (method == 8) return "Deflate";
            if (method == 144) return "LzwMAGIC";
            // Reached only when the method number has matched nothing above, so a known method
            // takes precedence over the magic.
            if (facts.GzipMagic == 0x1E1F) return "PackMAGIC";
            if (facts.GzipMagic == 0xA01F) return "LzhMAGIC";
            return kUnsupported;
        case atHA:
            switch (method) {
                case 0: return "Cpy";
                case 1: return "Asc";
                case 2: return "HSC";
                case 14: return kDir;
                case 15: return "Special";
                default: return kUnsupported;
            }
        case atLha:
        case atLhaExe:
        case atLzh:
        case atLzhExe:
            if (method == '0') return "Stored";
            // The character itself is appended, so '5' gives "Frozen-5".
            if (method >= '1' && method <= '7') return "Frozen-" + String(1, char(method));
            if (method == 'd') return kDir;
            return kUnsupported;
        case atPak:
        case atPakExe:
            return Pick(method,
                        {"Stored", "RLE", "Squeezed", "FixedLen", "FixedLen", "FixedLen", "Varible", "Varible",
                         "Crushed", "Distill"},
                        2);
        case atRar:
        case atRarExe:
            // Tested before the method, so that a directory entry marked as stored shows as a
            // directory.
            if (facts.EntryAttr & 0x10) return kDir;
            return Pick(method, {"Stored", "Fastest", "Fast", "Normal", "Good", "Best"}, '0');
        case atTar:
            if (method == 0) return "Tarred";
            return facts.NameHasFilePart ? kUnsupported : kDir;
        case atZoo:
            return Pick(method, {"Stored", "Fastest", "Greatest"});
        case atJar:
        case atJarExe:
        case atZip:
        case atZipExe:
        case atZipDS:
        case atZipMV:
            switch (method) {
                case 8: return DeflateMethodName(flags);
                case 9: return Deflate64MethodName(flags);
                case 10: return "DCL-implode";
                case 12: return "BZip2";
                case 99:
                    // The real method of an AES entry; a record naming 99
                    // again has no real method to show.
                    if (facts.AesRealMethod == 99) return kUnsupported;
                    // Recurses at most once: the check above has ruled out 99, so the second call
                    // takes another case. A real method of 8 gives the Deflate name for the same
                    // flags.
                    return MethodNameFor(type, facts.AesRealMethod, flags, facts);
                default:
                    // For numbers up to 7 the method name wins even for a directory; the attribute
                    // is looked at only for higher numbers without a case of their own.
                    if (method <= 7)
                        return Pick(method, {"Stored", "Shrunk", "Reduce-1", "Reduce-2", "Reduce-3", "Reduce-4",
                                             "Imploded", "Tokened"});
                    return (facts.ZipExternalAttr & 0x10) ? kDir : kUnsupported;
            }
        default:
            // Types added at run time have ordinals past the enumerators, so they arrive in this
            // default branch.
            if (IsAddedArcType(type)) return AddedArcTypeMethodName(type, method);
            return kUnsupported;
    }
}

// ---- Signature tests -------------------------------------------------------

uint32_t TarHeaderChecksum(const uint8_t* header) {
    uint32_t sum = 0;
    // The checksum field, bytes 148 to 155, counts as eight spaces, because the sum is computed
    // before the field is filled in. `header` must hold a whole block.
    for (size_t i = 0; i < kTarBlockSize; ++i) sum += (i >= 148 && i < 156) ? 32u : header[i];
    return sum;
}

uint32_t TarChecksumField(const uint8_t* header) {
    const uint8_t* f = header + 148;
    size_t i = 0;
    while (i < 8 && f[i] == ' ') ++i;
    uint32_t v = 0;
    // Stops at the first character that is not an octal digit, unlike OctalToInt, which skips it.
    // A field of two spaces, 6144 and a zero byte gives 3172; one without digits gives 0.
    for (; i < 8 && f[i] >= '0' && f[i] <= '7'; ++i) v = v * 8 + uint32_t(f[i] - '0');
    return v;
}

// A block of zeros fails: its sum is 8 * 32 = 256 while its field reads 0. The zero blocks that
// end a tar are therefore not taken for headers.
bool IsTarHeader(const uint8_t* header) { return TarHeaderChecksum(header) == TarChecksumField(header); }

bool IsCompressMagic(Word magic) {
    // The values are the first two file bytes read as a little-endian word, so gzip's 1F 8B
    // appears as 0x8B1F.
    switch (magic) {
        case 0x1E1F:  // pack
        case 0x8B1F:  // gzip
        case 0x9D1F:  // compress
        case 0x9E1F:  // old gzip
        case 0xA01F:  // LZH-compressed
            return true;
        default:
            return false;
    }
}

bool IsBzip2Header(const uint8_t* b) {
    static const uint8_t kBlockMagic[6] = {0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
    // Needs ten readable bytes. The fourth, the block size digit, is not compared.
    return b[0] == 'B' && b[1] == 'Z' && b[2] == 'h' && std::memcmp(b + 4, kBlockMagic, 6) == 0;
}

// The standard zip end record, 0x06054B50, is neither of these values and gives false.
bool IsLargeEndRecordSig(uint32_t signature) { return signature == 0x06055B50u || signature == 0x06055C50u; }

// ---- Characters and attributes ---------------------------------------------

String ShiftChars(bool subtract, std::string_view s, Byte value) {
    String r(s);
    // Arithmetic is modulo 256, so subtracting undoes adding with the same value: 250 plus 10
    // gives 4, and 4 minus 10 gives 250 again.
    for (auto& c : r) c = char(uint8_t(subtract ? uint8_t(c) - value : uint8_t(c) + value));
    return r;
}

Integer AttributesToWin32(TkqvFileAttributes set) {
    using enum TkqvFileAttribute;
    // Set ordinals are not Win32 bit positions, so each member is mapped by hand: fsCompressed is
    // ordinal 7 but maps to 0x800. fsZeroAttr adds nothing.
    Integer a = 0;
    if (set.Contains(fsReadOnly)) a |= 0x01;
    if (set.Contains(fsHidden)) a |= 0x02;
    if (set.Contains(fsSysFile)) a |= 0x04;
    if (set.Contains(fsVolumeID)) a |= 0x08;
    if (set.Contains(fsDirectory)) a |= 0x10;
    if (set.Contains(fsArchive)) a |= 0x20;
    if (set.Contains(fsCompressed)) a |= 0x800;
    if (set.Contains(fsEncrypted)) a |= 0x4000;
    return a;
}

// The mask is 0x40BF. The compressed bit, 0x800, is not in it, so 0x820 becomes 0x20.
Integer FilterFileAttributes(Integer attr) { return attr & (0x80 | 0x20 | 0x01 | 0x02 | 0x08 | 0x04 | 0x10 | 0x4000); }

// With length 0 the pointers are never used, so they may be null; memcmp itself does not allow
// that.
bool SameBytes(const void* a, const void* b, size_t len) { return len == 0 || std::memcmp(a, b, len) == 0; }

void CopyBytes(const void* source, void* dest, size_t len) {
    // memmove lets the two ranges overlap. The source comes first here, the reverse of memmove's
    // own order.
    if (len) std::memmove(dest, source, len);
}

// ---- Dates -----------------------------------------------------------------

bool EncodeDateChecked(int year, int month, int day, rtl::TDateTime& date) {
    auto d = rtl::TryEncodeDate(year, month, day);
    // On failure `date` keeps its old value.
    if (!d) return false;
    date = *d;
    return true;
}

rtl::TDateTime DosDateTimeToDateTime(Cardinal dos) {
    // Zero would decode to month 0 and day 0, which is no date, so the floor value replaces it
    // before unpacking.
    if (dos == 0) dos = kDosDateFloor;
    rtl::TDateTime date;
    if (!EncodeDateChecked(int(dos >> 25) + 1980, int((dos >> 21) & 0x0F), int((dos >> 16) & 0x1F), date))
        return rtl::TDateTime(kDosFloorDateTime);
    // Seconds are stored halved to fit five bits, so results are even: 0x58215000 is 2024-01-01
    // 10:00:00. An invalid time discards the valid date too and gives the floor.
    auto time = rtl::TryEncodeTime(int((dos >> 11) & 0x1F), int((dos >> 5) & 0x3F), int(dos & 0x1F) * 2, 0);
    if (!time) return rtl::TDateTime(kDosFloorDateTime);
    // Plain addition is enough, since dates from 1980 on are positive day numbers.
    return rtl::TDateTime(date.Value + time->Value);
}

Cardinal FileTimeToDosTime(int64_t unixSeconds) {
    // DOS times carry no zone, so the local wall-clock time is what gets packed.
    return rtl::DateTimeToDos(rtl::UnixToLocalDateTime(unixSeconds));
}

namespace {

TTimeZoneInfo CaptureTimeZone() {
    TTimeZoneInfo info;
    time_t now = time(nullptr);
    struct tm local {};
    if (localtime_r(&now, &local)) {
        // `tm_gmtoff` counts seconds east of UTC, while the bias counts minutes west, hence the
        // sign: UTC+2 is 7200 and gives -120. Daylight saving in force at the moment of capture is
        // included.
        info.BiasMinutes = Integer(-local.tm_gmtoff / 60);
        info.Valid = true;
    }
    return info;
}

}  // namespace

// Taken once: archives written during one run agree on the offset even when
// daylight saving changes in between.
const TTimeZoneInfo& TimeZoneInfo() {
    // A function-local static is initialised once, even with several threads calling, and is ready
    // for callers that run during start-up.
    static const TTimeZoneInfo info = CaptureTimeZone();
    return info;
}

namespace {
// Capture at start-up rather than at the first conversion.
[[maybe_unused]] const TTimeZoneInfo& gCaptureAtStart = TimeZoneInfo();
}  // namespace

}  // namespace vornix
