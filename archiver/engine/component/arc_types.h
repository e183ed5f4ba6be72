#pragma once
// The enumerations every archive component, its events and the archiver's
// windows share, with the sets over them. Ordinals are fixed: settings files,
// script files and the display-name tables index by them, so a member must
// never be inserted or moved.
#include <cstdint>

#include "rtl/set.h"

namespace vornix {

enum class TArcType : uint8_t {
    atNA,
    atUnsupported,
    atFileOpenErr,
    atUnknown,
    atAce,
    atAceExe,
    atArc,
    atArcExe,
    atArj,
    atArjExe,
    atB64,
    atBh,
    atBhExe,
    atBz2,
    atCab,
    atCabExe,
    atGZip,
    atHA,
    atJar,
    atJarExe,
    atLha,
    atLhaExe,
    atLzh,
    atLzhExe,
    atMsGZ,
    atPak,
    atPakExe,
    atRar,
    atRarExe,
    atTar,
    atTarGZip,
    atUUE,
    atZip,
    atZipExe,
    atZipDS,  // spanned over removable disks
    atZipMV,  // split into volumes
    atZoo,
};
inline constexpr int kArcTypeCount = 37;
static_assert(int(TArcType::atZoo) + 1 == kArcTypeCount);
static_assert(int(TArcType::atAce) == 4 && int(TArcType::atGZip) == 16 && int(TArcType::atMsGZ) == 24);
// Ordinals from kArcTypeCount up to the limit are handed out at run time to
// formats that are not built in (engine/detect/added_types.h); the type sets
// are 64 bits wide, so that is the limit.
inline constexpr int kArcTypeLimit = 64;
static_assert(int(TArcType::atTar) == 29 && int(TArcType::atZip) == 32 && int(TArcType::atZipMV) == 35);

enum class THeaderType : uint8_t { htLocal, htCentral, htEnding, htLocator, htEnding64, htSfx, htNone };
static_assert(int(THeaderType::htNone) == 6);
// Stored in one byte: bit k is member k.
using THeaderTypeState = rtl::TSet<THeaderType, uint8_t>;

enum class TCompressMethod : uint8_t {
    cmStore,
    cmDeflate,
    cmFuse,
    cmFrozen5,
    cmFrozen6,
    cmMsZip,
    cmLzx,
    cmQuantum,
    cmUUEncode,
    cmXXEncode,
    cmBase64,
    cmTarred,
    cmTarGzip,
    cmBZip2,
};
static_assert(int(TCompressMethod::cmTarGzip) == 12 && int(TCompressMethod::cmBZip2) == 13);

enum class TCpuType : uint8_t { cptAuto, cpt80286, cpt80386, cpt80486 };
static_assert(int(TCpuType::cpt80486) == 3);

enum class TDateAttribute : uint8_t { daFileDate, daSysDate, daMaxFileDate };
static_assert(int(TDateAttribute::daMaxFileDate) == 2);

enum class TOverwriteMode : uint8_t { omOverwrite, omSkip };
static_assert(int(TOverwriteMode::omSkip) == 1);

enum class TStoredDirNames : uint8_t {
    sdNone,
    sdAbsolute,
    sdAbsoluteNoDrv,
    sdAbsoluteNoRoot,
    sdRelative,
    sdRelativeStoreStart,
    sdExplorer_Auto,
    sdExplorer_UserDefineDefaultDir,
};
static_assert(int(TStoredDirNames::sdRelative) == 4 && int(TStoredDirNames::sdExplorer_UserDefineDefaultDir) == 7);

enum class TNextVolumeName : uint8_t { nvChangeFilename, nvChangeExt };
static_assert(int(TNextVolumeName::nvChangeExt) == 1);

enum class TkqvFileAttribute : uint8_t {
    fsZeroAttr,
    fsReadOnly,
    fsHidden,
    fsSysFile,
    fsVolumeID,
    fsDirectory,
    fsArchive,
    fsCompressed,
    fsEncrypted,
};
static_assert(int(TkqvFileAttribute::fsEncrypted) == 8);
// Stored in 16 bits.
using TkqvFileAttributes = rtl::TSet<TkqvFileAttribute, uint16_t>;

enum class TPartType : uint8_t {
    pt1mb,
    ptFloppy_120mb,
    ptFloppy_144mb,
    ptFloppy_288mb,
    ptZipDisk_100mb,
    ptZipDisk_250mb,
    ptCDRom_650mb,
    ptCDRom_700mb,
    ptOtherSize,
    ptNoSplit,
};
static_assert(int(TPartType::ptOtherSize) == 8 && int(TPartType::ptNoSplit) == 9);

enum class TEncryptionMethod : uint8_t {
    emNone,
    emAes2_128,
    emAes2_192,
    emAes2_256,
    emAes1_128,
    emAes1_192,
    emAes1_256,
    emZip_V2,
    emPkAes1_128,
    emPkAes1_192,
    emPkAes1_256,
    emPkAes2_128,
    emPkAes2_192,
    emPkAes2_256,
    emUnsupported,
};
static_assert(int(TEncryptionMethod::emZip_V2) == 7 && int(TEncryptionMethod::emPkAes2_128) == 11);
static_assert(int(TEncryptionMethod::emUnsupported) == 14);

enum class TkqvSortOptions : uint8_t { soUnsort, soByName, soByType, soBySize, soByTime, soByPath };
static_assert(int(TkqvSortOptions::soByPath) == 5);

enum class TCustomSizeType : uint8_t { stBytes, stKB, stMB };
static_assert(int(TCustomSizeType::stMB) == 2);

enum class TDeleteOptions : uint8_t { doFinal, doAllowUndo };
static_assert(int(TDeleteOptions::doAllowUndo) == 1);

enum class TCompressionMethod : uint8_t { cmInMemory, cmTempFile };
static_assert(int(TCompressionMethod::cmTempFile) == 1);

enum class TSwitch : uint8_t { swAdd, swRefresh, swMove, swDelete, swRead };
static_assert(int(TSwitch::swRead) == 4);

enum class TDeflateType : uint8_t { dtDeflateS, dtDeflateF, dtDeflateN, dtDeflateX };
static_assert(int(TDeflateType::dtDeflateX) == 3);

// ---- Archive-type sets -----------------------------------------------------

using TArcTypeSet = rtl::TSet<TArcType, uint64_t>;

namespace arc_sets {
using enum TArcType;
inline constexpr TArcTypeSet kCanCompress{atBh, atBz2, atCab, atGZip, atJar, atLha, atLzh, atTar, atZip, atZipMV};
inline constexpr TArcTypeSet kCanExtract{atAce, atAceExe, atArc,    atArcExe, atArj, atArjExe, atB64,
                                         atBh,  atBhExe,  atBz2,    atCab,    atCabExe, atGZip, atJar,
                                         atLha, atLhaExe, atLzh,    atLzhExe, atRar, atRarExe, atTar,
                                         atUUE, atZip,    atZipExe, atZipDS,  atZipMV, atZoo};
inline constexpr TArcTypeSet kCanTest{atAce,    atAceExe, atArc, atArcExe, atArj,    atArjExe, atB64,
                                      atBh,     atBhExe,  atBz2, atGZip,   atJar,    atJarExe, atLha,
                                      atLhaExe, atLzh,    atLzhExe, atRar, atRarExe, atTar,    atUUE,
                                      atZip,    atZipExe, atZipDS, atZipMV, atZoo};
inline constexpr TArcTypeSet kCanSearch{atAce,    atAceExe, atArc,    atArcExe, atArj,    atArjExe, atB64,
                                        atBh,     atBhExe,  atCab,    atCabExe, atGZip,   atJar,    atJarExe,
                                        atLha,    atLhaExe, atLzh,    atLzhExe, atRar,    atRarExe, atTar,
                                        atUUE,    atZip,    atZipExe, atZipDS,  atZipMV,  atZoo};
inline constexpr TArcTypeSet kZip{atJar, atJarExe, atZip, atZipExe, atZipMV};
// Every zip and jar form, the spanned one included.
inline constexpr TArcTypeSet kZipFamily{atJar, atJarExe, atZip, atZipExe, atZipDS, atZipMV};
// The types whose entry data uses the traditional cipher and the seed keys.
inline constexpr TArcTypeSet kZipCrypt{atBh, atBhExe, atJar, atJarExe, atZip, atZipExe, atZipDS, atZipMV};
}  // namespace arc_sets

// Whether `t` is a type a format added at run time holds.
bool IsAddedArcType(TArcType t);
inline bool IsValidArcType(TArcType t) {
    if (int(t) >= kArcTypeCount) return IsAddedArcType(t);
    return t != TArcType::atNA && t != TArcType::atUnsupported && t != TArcType::atFileOpenErr &&
           t != TArcType::atUnknown;
}
constexpr bool CanCompressArcType(TArcType t) { return arc_sets::kCanCompress.Contains(t); }
constexpr bool CanExtractArcType(TArcType t) { return arc_sets::kCanExtract.Contains(t); }
constexpr bool CanTestArcType(TArcType t) { return arc_sets::kCanTest.Contains(t); }
constexpr bool CanSearchArcType(TArcType t) { return arc_sets::kCanSearch.Contains(t); }
// Zip and jar, plain, self-extracting and split; not the disk-spanned form.
constexpr bool IsZipArcTypeOf(TArcType t) { return arc_sets::kZip.Contains(t); }
constexpr bool IsZipFamily(TArcType t) { return arc_sets::kZipFamily.Contains(t); }
constexpr bool IsZipCryptArcType(TArcType t) { return arc_sets::kZipCrypt.Contains(t); }
constexpr bool IsBhArcType(TArcType t) { return t == TArcType::atBh || t == TArcType::atBhExe; }

}  // namespace vornix
