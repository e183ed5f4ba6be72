// What the listing shows of the current entry: its method, attributes and
// cipher.
#include "archiver/engine/component/zip_common.h"
#include "rtl/sysutils.h"

namespace vornix {

// Turns the raw header fields of the current entry into what a listing shows: cipher, attribute
// letters, method name and file type. The methods only read state that header parsing has left in
// the component, so they are meaningful once an entry's headers are loaded. The cipher is chosen
// from the extra fields, AES before strong encryption, and the traditional one is what remains
// when neither is present.
TEncryptionMethod TZipCommon::GetEntryEncryptionMethod(TEncryptionMethod defaultMethod) const {
    using enum TEncryptionMethod;
    if (!EntryEncrypted) return emNone;
    if (HasAesExtra) {
        const Word version = AesExtra.U16(4);
        const Byte strength = AesExtra.U8(8);
        if (version != 1 && version != 2) return emUnsupported;
        // The strength indexes the tables below, so it must be 1 to 3. Version 2 with strength 3
        // gives emAes2_256.
        if (strength < 1 || strength > 3) return defaultMethod;
        static const TEncryptionMethod ae1[3] = {emAes1_128, emAes1_192, emAes1_256};
        static const TEncryptionMethod ae2[3] = {emAes2_128, emAes2_192, emAes2_256};
        return (version == 1 ? ae1 : ae2)[strength - 1];
    }
    if (HasStrongCryptExtra) {
        const Word format = StrongCryptExtra.U16(4);
        const Word algorithm = StrongCryptExtra.U16(6);
        if (format == 2) {
            if (algorithm == 0x660E) return emPkAes2_128;
            if (algorithm == 0x660F) return emPkAes2_192;
            if (algorithm == 0x6610) return emPkAes2_256;
        }
        return emUnsupported;
    }
    return emZip_V2;
}

// Has two layouts: ten Unix-style places for ACE and RAR entries with host 3, otherwise five
// places. Places whose bit is clear keep the fill character.
String TZipCommon::GetAttributeText(Integer attr, char fill) const {
    const TArcType t = ArcType();
    if (!IsValidArcType(t)) return {};
    const bool unixForm = EntryHostOS == 3 && (t == TArcType::atAce || t == TArcType::atRar || t == TArcType::atRarExe);
    if (unixForm) {
        String s(10, fill);
        auto put = [&](int pos, Integer bit, char c) {
            if (attr & bit) s[size_t(pos - 1)] = c;
        };
        // x, s or S from an execute bit and a set-id bit.
        auto exec = [&](int pos, Integer xBit, Integer idBit) {
            if ((attr & xBit) && (attr & idBit)) s[size_t(pos - 1)] = 's';
            else if (attr & xBit) s[size_t(pos - 1)] = 'x';
            else if (attr & idBit) s[size_t(pos - 1)] = 'S';
        };
        // With '-' as fill, 0x41ED gives "drwxr-xr-x".
        put(1, 0x4000, 'd');
        put(2, 0x100, 'r');
        put(3, 0x80, 'w');
        exec(4, 0x40, 0x800);
        put(5, 0x20, 'r');
        put(6, 0x10, 'w');
        exec(7, 0x08, 0x400);
        put(8, 0x04, 'r');
        put(9, 0x02, 'w');
        put(10, 0x01, 'x');
        return s;
    }
    String s(5, fill);
    if (attr & 0x20) s[0] = 'a';
    // Later tests overwrite earlier ones, so 'd' wins over 'a' and 'e' over 'h'. With '-' as fill,
    // 0x31 gives "dr---"; the fifth place always stays fill.
    if (attr & 0x10) s[0] = 'd';
    if (attr & 0x01) s[1] = 'r';
    if (attr & 0x04) s[2] = 's';
    if (attr & 0x02) s[3] = 'h';
    if (attr & 0x4000) s[3] = 'e';
    return s;
}

// Gathers facts from the header of every format at once and leaves it to MethodNameFor to use
// those that matter for the archive type.
String TZipCommon::GetMethodName(rtl::Cardinal method, Word flags) const {
    TMethodNameFacts facts;
    facts.ArcHeaderType = ArcHeader.U8(1);
    facts.ArjFileType = ArjHeader.U8(10);
    facts.GzipMagic = GzipHeader.U16(0);
    facts.EntryAttr = EntryAttr;
    const String& name = EntryFileName;
    // A name ending in a separator is a folder; an empty name has no file part either.
    facts.NameHasFilePart = !name.empty() && name.back() != '/' && name.back() != '\\';
    facts.AesRealMethod = AesExtra.U16(9);
    facts.ZipExternalAttr = CentralHeader.U32(38);
    return MethodNameFor(ArcType(), method, flags, facts);
}

// "a.txt" gives "TXT File". A missing extension, or a name ending in a bare dot, gives "File".
String TZipCommon::GetFileTypeName(const String& fileName) {
    String ext = rtl::ExtractFileExt(fileName);
    if (!ext.empty()) ext.erase(0, 1);
    if (ext.empty()) return "File";
    return rtl::UpperCase(ext) + " File";
}

}  // namespace vornix
