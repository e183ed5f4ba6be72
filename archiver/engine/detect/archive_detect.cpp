// Archive type detection of TRegisterQuarvo: signatures at the start,
// self-extractor stubs, payload offsets in an executable's string resources,
// the end of an executable image, a bounded scan, tar checksums and the
// markers of encoded text. Every read is bounded whatever the file's size,
// and nothing here raises.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>
#include <vector>

#include "archiver/engine/component/arc_time.h"
#include "archiver/engine/files/disk_manager.h"
#include "archiver/engine/streams/file_streams.h"
#include "archiver/engine/files/pack_files.h"
#include "archiver/engine/component/pack_globals.h"
#include "archiver/engine/detect/added_types.h"
#include "archiver/engine/detect/lha_probe.h"
#include "archiver/engine/detect/pe_resources.h"
#include "archiver/engine/component/register_quarvo.h"
#include "archiver/engine/detect/volume_names.h"

namespace vornix {

namespace {

using enum TArcType;

constexpr Int64 kHeadSize = 32768;
constexpr Int64 kScanBlock = 32768;
// Eleven blocks of 32768 bytes make 360448 bytes, which bounds the scan for files of any size.
constexpr int kScanBlocks = 11;
constexpr Int64 kExeScanStart = 17000;
// Self-extractor stubs of known sizes: where their payload starts.
constexpr Int64 kArcStubOffsets[] = {6674, 6867, 7716, 8601, 13138};
// This is where the method id lies; the header itself starts two bytes earlier, at 1945.
constexpr Int64 kLhaStubIdOffset = 1947;
constexpr Int64 kZipStubOffsets[] = {7612, 25661};
constexpr Int64 kArcStubStart = 7716;
constexpr int kPeStringIds = 7;
constexpr size_t kPeStringChars = 5;

// Needs five readable bytes. Byte 3, the method's own character, is left open.
bool IsLhaMethodId(const uint8_t* p) { return p[0] == '-' && p[1] == 'l' && p[2] == 'h' && p[4] == '-'; }

bool IsLocalSig(uint32_t s) {
    bool enc = false;
    return GetHeaderType(s, 0, enc) == THeaderType::htLocal;
}

bool StartsWithNoCase(const uint8_t* p, size_t avail, std::string_view what) {
    if (avail < what.size()) return false;
    for (size_t i = 0; i < what.size(); ++i)
        if (std::tolower(p[i]) != std::tolower(uint8_t(what[i]))) return false;
    return true;
}

// "**ACE**" at bytes 7-13.
bool HasAceMark(const uint8_t* b, size_t len) { return len >= 14 && StartsWithNoCase(b + 7, len - 7, "**ACE**"); }

bool Is(const uint8_t* b, uint8_t b0, uint8_t b1) { return b[0] == b0 && b[1] == b1; }

// The file's creation time (its birth time where the file system keeps one,
// else its modification time) as a local DOS value.
Integer FileCreationDosTime(const String& name) {
    if (name.empty()) return Integer(kDosDateFloor);
    struct statx sx {};
    if (statx(AT_FDCWD, name.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) != 0) return Integer(kDosDateFloor);
    // The kernel reports in stx_mask which fields it filled in, so a file system without birth
    // times falls through to the modification time.
    const int64_t secs = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec;
    return Integer(FileTimeToDosTime(secs));
}

bool HasJarExtension(const String& name) {
    const size_t slash = name.find_last_of('/');
    const size_t dot = name.find_last_of('.');
    // A dot before the last slash belongs to a folder: "/x.jar/readme" has no extension of its
    // own.
    if (dot == String::npos || (slash != String::npos && dot < slash)) return false;
    const String ext = name.substr(dot);
    return ext.size() == 4 && std::tolower(uint8_t(ext[1])) == 'j' && std::tolower(uint8_t(ext[2])) == 'a' &&
           std::tolower(uint8_t(ext[3])) == 'r';
}

// One detection run; `type` always holds what was found so far, so an
// exception part-way still returns it.
class TDetector {
public:
    TDetector(TRegisterQuarvo& q, TStream32& s) : q_(q), s_(s) {}

    TArcType type = atNA;

    void Run() {
        q_.ArchiveSize = s_.Size();
        size_ = q_.ArchiveSize;
        if (size_ <= 19) {
            // Every other format needs more bytes than this, but a compress
            // stream of a tiny file is its 3-byte header and a code or two.
            uint8_t b[3] = {};
            // Bits 5 and 6 of the third byte must be clear, which makes a chance match on so small
            // a file less likely.
            if (size_ >= 3 && s_.ReadAt(0, b, 3) == 3 && Is(b, 0x1F, 0x9D) && (b[2] & 0x60) == 0) type = atGZip;
            return;
        }
        head_.resize(size_t(std::min(size_, kHeadSize)));
        // Shrinks the buffer to what was really read, with a read error counted as zero bytes.
        // Later bounds checks on head_.size() therefore cover real data only.
        head_.resize(size_t(std::max<int64_t>(s_.ReadAt(0, head_.data(), int64_t(head_.size())), 0)));
        // The fixed offsets read further on without a check, such as the words at 2 and 4 in
        // ProbeImageEnd, rely on these 20 bytes.
        if (head_.size() < 20) return;
        if (head_[0] == 'M' && head_[1] == 'Z') DetectExecutable();
        else DetectPlain();
    }

private:
    bool Found() const { return IsValidArcType(type); }

    // Maps four bytes at `b` to a type, with `exe` choosing the self-extracting variant. The order
    // of the tests matters: "PKG5" has to come before the general "PK" test, which would call it a
    // ZIP, and the LHA test comes before the 0x1A one because the first two bytes of an LHA header
    // can have any value. atNA means that nothing matched and lets the caller try other means.
    // Some branches also set ArchiveStart or search the ZIP directory.
    TArcType SignatureToArcType(bool exe, const uint8_t* b) {
        auto pick = [exe](TArcType e, TArcType p) { return exe ? e : p; };
        if (b[0] == 'B' && b[1] == 'H' && b[2] == 5 && b[3] == 7) return pick(atBhExe, atBh);
        if (std::memcmp(b, "Rar!", 4) == 0) return pick(atRarExe, atRar);
        if (std::memcmp(b, "PKG5", 4) == 0) return atUnknown;
        if (std::memcmp(b, "MSCF", 4) == 0) return pick(atCabExe, atCab);
        if (b[0] == 0xB7 && b[1] == 0xDF && b[2] == 0x54 && b[3] == 0x57) {
            if (!exe) return atArc;
            q_.ArchiveStart = kArcStubStart;
            return atArcExe;
        }
        if (b[0] == 0x13 && b[1] == 0x5D && b[2] == 0x65 && b[3] == 0x8C) return pick(atUnsupported, atMsGZ);
        if (b[2] == '-' && b[3] == 'l') return pick(atLhaExe, atLha);
        if (b[0] == 0x1A) {
            if (b[1] == 0x02 || b[1] == 0x1E) return pick(atUnsupported, atArc);
            if (b[1] == 0x08 || b[1] == 0x09) return pick(atArcExe, atArc);
            if (b[1] == 0x0A || b[1] == 0x0B) return pick(atPakExe, atPak);
        }
        if ((b[0] == 0x1F && (b[1] == 0x1E || b[1] == 0x8B || b[1] == 0x9D || b[1] == 0x9E || b[1] == 0xA0)) ||
            Is(b, '%', '!'))
            return pick(atUnsupported, atGZip);
        if (Is(b, 'H', 'A')) return pick(atUnsupported, atHA);
        if (b[0] == 'P' && (b[1] == 'K' || b[1] == 'L')) {
            // The data opens with a central directory record instead of a local header. The type
            // comes from the kind of drive, and a throw while the directory is searched turns it
            // into atUnsupported.
            if (b[2] == 1 && b[3] == 2) {
                TArcType t = q_.IsSpannedDisk();
                try {
                    q_.LocateZipDirectory(s_, size_, 0);
                } catch (...) {
                    t = atUnsupported;
                }
                return t;
            }
            // PK 7 8 is the marker that opens the first part of a split ZIP, so the drive decides
            // between the two multi-part types.
            if (b[2] == 7 && b[3] == 8) return q_.IsSpannedDisk();
            if (Is(b + 2, 'G', '4') || Is(b + 2, 'C', 'I')) return atNA;
            return pick(atZipExe, atZip);
        }
        if (Is(b, 'Z', 'O')) return pick(atUnsupported, atZoo);
        if (b[0] == 0xB7 && (b[1] == 0x92 || b[1] == 0xDF)) {
            q_.ArchiveStart = kArcStubStart;
            return atArcExe;
        }
        if (Is(b, 0x60, 0xEA)) return pick(atArjExe, atArj);
        return atNA;
    }

    // ---- Executables ----------------------------------------------------------

    void DetectExecutable() {
        q_.ZipDirFlags.Include(THeaderType::htSfx);
        ProbeKnownSfxStubs();
        if (!Found()) ProbeStringResources();
        if (!Found()) ProbeImageEnd();
        if (!Found()) {
            q_.EndRecord.SetSignature(0);
            q_.ArchiveStart = q_.LocateZipDirectory(s_, size_, 0);
            // An executable begins with its own code, so neither 0 nor the -1 for "not found" can
            // be the start of its archive.
            if (q_.ArchiveStart > 0) type = atZipExe;
        }
        if (!Found()) {
            TArcType t = type;
            q_.ArchiveStart = ScanForArchiveSignature(t, kExeScanStart);
            type = t;
        }
        // Small stubs (Windows 3.x and DOS self-extractors) put the archive
        // before the general scan's start; a sound LHA header is specific
        // enough to be looked for from the start of the file.
        if (!Found()) {
            // Ends at 17000 + 11 * 32768 = 377448, the same limit as the general scan just before
            // it.
            const Int64 at = ScanForLhaHeader(0, kExeScanStart + kScanBlocks * kScanBlock);
            if (at >= 0) {
                type = atLhaExe;
                q_.ArchiveStart = at;
            }
        }
    }

    bool LhaHeaderAt(Int64 pos) {
        // The header check gets a reader over the stream instead of a buffer, so it can look at
        // bytes outside the block being scanned.
        return IsLhaHeaderAt([this](int64_t p, void* b, int64_t n) { return s_.ReadAt(p, b, n); }, pos, size_);
    }

    // The first sound LHA header in [start, end); -1 when there is none.
    Int64 ScanForLhaHeader(Int64 start, Int64 end) {
        end = std::min(end, size_);
        std::vector<uint8_t> block(static_cast<size_t>(kScanBlock) + 4);
        // Seven bytes are the least that can hold a match: two before the method id and the five
        // of the id itself.
        for (Int64 base = start; base + 7 <= end; base += kScanBlock) {
            const int64_t got = s_.ReadAt(base, block.data(), int64_t(block.size()));
            if (got < 7) break;
            for (size_t p = 2; p + 5 <= size_t(got) && base + Int64(p) < std::min(end, base + kScanBlock) + 2; ++p) {
                if (IsLhaMethodId(block.data() + p) && LhaHeaderAt(base + Int64(p) - 2)) return base + Int64(p) - 2;
            }
        }
        return -1;
    }

    // Looks at a few fixed offsets only, so it costs a handful of small reads. The LHA and ZIP
    // checks are reached only when none of the ARC and PAK offsets matched.
    void ProbeKnownSfxStubs() {
        uint8_t b[5];
        for (Int64 off : kArcStubOffsets) {
            // The offsets are in ascending order, so the first one past the end of the file ends
            // the loop.
            if (off + 3 > size_) break;
            if (s_.ReadAt(off, b, 2) != 2 || b[0] != 0x1A) continue;
            if (b[1] == 0x08 || b[1] == 0x09) type = atArcExe;
            else if (b[1] == 0x0A || b[1] == 0x0B) type = atPakExe;
            else continue;
            q_.ArchiveStart = off;
            return;
        }
        // The id alone could occur by chance in program code, so the header two bytes before it
        // must hold up too.
        if (s_.ReadAt(kLhaStubIdOffset, b, 5) == 5 && IsLhaMethodId(b) && LhaHeaderAt(kLhaStubIdOffset - 2)) {
            type = atLhaExe;
            q_.ArchiveStart = kLhaStubIdOffset - 2;
            return;
        }
        for (Int64 off : kZipStubOffsets) {
            if (s_.ReadAt(off, b, 4) == 4 && IsLocalSig(rtl::GetLE32(b))) {
                // The fixed offset only proves the type; ArchiveStart comes from the directory
                // search. The type is set first so that a throw can change it to atUnsupported.
                type = atZipExe;
                try {
                    q_.ArchiveStart = q_.LocateZipDirectory(s_, size_, 0);
                } catch (...) {
                    type = atUnsupported;
                }
                return;
            }
        }
    }

    // Some stubs store the payload's offset as decimal text in a string resource. Ids 1 to 7 are
    // tried in turn: an offset where nothing is recognised moves on to the next id, while a
    // missing, empty or non-numeric string, or an offset beyond the file, ends the probe.
    void ProbeStringResources() {
        TPeStringReader pe;
        if (!pe.Open(s_)) return;
        for (uint32_t id = 1; id <= kPeStringIds; ++id) {
            const auto text = pe.ReadString(id, kPeStringChars);
            if (!text || text->empty()) return;
            Int64 offset = 0;
            for (char c : *text) {
                if (c < '0' || c > '9') return;
                // "7612" builds up as 7, 76, 761, 7612.
                offset = offset * 10 + (c - '0');
            }
            if (offset >= size_) return;
            q_.ArchiveStart = offset;
            // Zero-filled, so that a short read leaves defined bytes for the signature tests.
            uint8_t b[14] = {};
            const int64_t got = s_.ReadAt(offset, b, sizeof b);
            // The ACE mark sits at bytes 7-13, out of reach of the four-byte signature test, so it
            // is checked apart.
            TArcType t = HasAceMark(b, size_t(std::max<int64_t>(got, 0))) ? atAceExe : SignatureToArcType(true, b);
            if (t == atNA) continue;
            type = t;
            if (IsZipFamily(t)) {
                Int64 start = -1;
                try {
                    start = q_.LocateZipDirectory(s_, size_, 0);
                } catch (...) {
                    start = -1;
                }
                // htSfx was set for every executable and says nothing about the directory. If
                // other flags remain, the start found by the directory search is used, else the
                // offset from the string.
                const auto flags = q_.ZipDirFlags - THeaderTypeState{THeaderType::htSfx};
                if (!flags.Empty()) q_.ArchiveStart = start;
                else q_.ArchiveStart = offset;
            }
            return;
        }
    }

    // Looks for an archive appended right behind the program image. The DOS header gives the
    // image's length as a count of 512-byte pages (word at 4) and the bytes used in the last page
    // (word at 2): 20 pages with 100 bytes in the last make 20 * 512 + 100 - 512 = 9828.
    void ProbeImageEnd() {
        const Int64 pages = rtl::GetLE16(head_.data() + 4);
        const Int64 lastPage = rtl::GetLE16(head_.data() + 2);
        const Int64 end = pages * 512 + lastPage - 512;
        if (end <= 0 || end + 4 > size_) return;
        uint8_t b[4] = {};
        if (s_.ReadAt(end, b, 4) != 4) return;
        // An ARJ mark may follow the image after two extra bytes, which are then skipped.
        q_.ArchiveStart = end + (Is(b + 2, 0x60, 0xEA) ? 2 : 0);
        uint8_t sig[4] = {};
        s_.ReadAt(q_.ArchiveStart, sig, 4);
        // A ZIP local header is left without a type here, so that DetectExecutable goes on to the
        // directory search and takes the start from there.
        if (!IsLocalSig(rtl::GetLE32(sig))) type = SignatureToArcType(true, sig);
    }

    // ---- Other files -------------------------------------------------------------

    bool IsArcHeaderAt(size_t pos) const {
        // The 29 bytes are checked first so that the name loop stays inside the buffer. The name
        // field takes the 13 bytes from pos + 2.
        if (pos + 29 > head_.size() || head_[pos] != 0x1A || head_[pos + 1] < 1 || head_[pos + 1] > 7) return false;
        for (size_t i = pos + 2; i < pos + 15; ++i) {
            // A terminator right at the start means an empty name and is refused. "A.TXT" passes
            // with its zero at pos + 7; a control character, or no zero in all 13 bytes, fails.
            if (head_[i] == 0) return i > pos + 2;
            if (head_[i] < 0x20) return false;
        }
        return false;
    }

    // Types a file that has no MZ mark, from its first non-zero bytes where possible. A known
    // signature may still need its ZIP directory found. Without one, the tar checksum, the ZIP
    // directory and the scan are tried in that order, and the bzip2, ACE and text checks come
    // last.
    void DetectPlain() {
        size_t zeros = 0;
        while (zeros < head_.size() && head_[zeros] == 0) ++zeros;
        // An LHA header has "-l" at its bytes 2-3, so behind a 128-byte wrapper it shows up at
        // 130. This comes before the signature test because the first bytes belong to the wrapper.
        if (size_ - Int64(zeros) >= 133 && head_.size() > 131 && Is(&head_[130], '-', 'l')) {
            // LHA inside a MacBinary wrapper.
            type = atLha;
            q_.ArchiveStart = 128;
            return;
        }
        uint8_t sig[4] = {};
        // Leading zeros are skipped, and bytes missing at the end of the buffer stay zero.
        for (size_t i = 0; i < 4 && zeros + i < head_.size(); ++i) sig[i] = head_[zeros + i];
        type = SignatureToArcType(false, sig);
        // arc writes its entries in name order, so the first one may use any
        // method; for methods 1 to 7 the first header's name field must look
        // like a DOS name to count as ARC.
        if (type == atNA && IsArcHeaderAt(zeros)) type = atArc;
        switch (type) {
            case atNA: {
                type = IsTarArchive();
                // A failed tar check leaves ArchiveStart at -1, which lets the directory search
                // run. That search finds a ZIP with other data in front of it, whose first bytes
                // give no hint.
                if (type == atNA && q_.ArchiveStart == -1) {
                    q_.ArchiveStart = q_.LocateZipDirectory(s_, size_, 0);
                    // A disk number other than zero in the end record means that earlier parts
                    // exist, so the drive decides which multi-part type it is.
                    if (q_.ArchiveStart > 0) type = q_.EndRecord.DiskNumber() != 0 ? q_.IsSpannedDisk() : atZip;
                }
                if (!Found()) {
                    TArcType t = type;
                    q_.ArchiveStart = ScanForArchiveSignature(t, 0);
                    type = t;
                }
                break;
            }
            case atFileOpenErr:
            // Leaves at once: a signature that is known but not handled must not be reinterpreted
            // by the scan or the text checks.
            case atUnknown:
                return;
            case atZip:
            case atJar:
            case atJarExe:
                q_.ArchiveStart = q_.LocateZipDirectory(s_, size_, 0);
                if (q_.ArchiveStart == -1) {
                    type = atUnsupported;
                } else if (!q_.ZipDirFlags.Contains(THeaderType::htLocal) && q_.ArchiveStart == 0) {
                    // No local header was flagged and the search gave 0, so the archive starts
                    // where the signature was seen: after four leading zero bytes, at 4.
                    q_.ArchiveStart = Int64(zeros);
                    q_.ZipDirFlags.Include(THeaderType::htLocal);
                }
                break;
            case atZipDS:
            case atZipMV:
                q_.ArchiveStart = q_.LocateZipDirectory(s_, size_, 0);
                // Without a directory the parts cannot be listed, so -1 overrides the type taken
                // from the signature.
                if (q_.ArchiveStart == -1) type = atUnsupported;
                else if (q_.ZipDirFlags.Empty()) q_.ZipDirFlags = THeaderTypeState{THeaderType::htLocal};
                break;
            default:
                break;
        }
        if (Found()) return;
        // These marks are not among the four-byte signatures. Text is tried last because its
        // markers are the loosest evidence.
        if (IsBzip2Header(head_.data())) type = atBz2;
        else if (HasAceMark(head_.data(), head_.size())) type = atAce;
        else type = DetectTextEncoding();
    }

    // A tar header has no dependable signature at its start, so the test is whether the octal
    // checksum stored at bytes 148-155 equals the sum worked out from the block. The block is read
    // into q_.TarHeader and stays there.
    TArcType IsTarArchive() {
        if (size_ <= Int64(kTarBlockSize)) return atNA;
        if (s_.ReadAt(0, q_.TarHeader.bytes, kTarBlockSize) != int64_t(kTarBlockSize)) return atNA;
        if (q_.TarHeader.U8(156) == 'V') {
            // A volume header: the archive proper starts with the next one.
            q_.ArchiveStart = kTarBlockSize;
            if (size_ >= Int64(2 * kTarBlockSize))
                s_.ReadAt(kTarBlockSize, q_.TarHeader.bytes, kTarBlockSize);
        }
        const std::string_view field(reinterpret_cast<const char*>(q_.TarHeader.bytes + 148), 8);
        if (uint32_t(OctalToInt(field)) == TarHeaderChecksum(q_.TarHeader.bytes)) return atTar;
        // Takes back the 512 that a volume header may have set, so that DetectPlain still sees "no
        // start known".
        q_.ArchiveStart = -1;
        return atNA;
    }

    TArcType DetectTextEncoding() {
        const size_t n = head_.size();
        for (size_t i = 0; i + 3 <= n; ++i) {
            // Markers count only at the start of a line, which keeps a mention in the middle of a
            // sentence from matching. Only the first 32768 bytes are looked at.
            if (i > 0 && head_[i - 1] != '\n') continue;
            const uint8_t* p = head_.data() + i;
            if (StartsWithNoCase(p, n - i, "Content-Transfer-Encoding:")) {
                // The value in any case, after any blanks.
                size_t v = i + 26;
                while (v < n && (head_[v] == ' ' || head_[v] == '\t')) ++v;
                if (StartsWithNoCase(head_.data() + v, n - v, "base64")) return atB64;
            }
            // uuencode's and xxencode's "begin MODE NAME" and uuencode -m's
            // "begin-base64 MODE NAME", whatever the mode.
            if (n - i >= 7 && StartsWithNoCase(p, n - i, "begin ") && p[6] >= '0' && p[6] <= '9') return atUUE;
            if (n - i >= 14 && StartsWithNoCase(p, n - i, "begin-base64 ") && p[13] >= '0' && p[13] <= '9')
                return atUUE;
        }
        return atNA;
    }

public:
    // Tests every position of up to 11 blocks from `start`, each block on
    // its own; returns where the archive starts (0 when nothing matched).
    Int64 ScanForArchiveSignature(TArcType& found, Int64 start) {
        // `found` is written only on a match, so the caller's earlier type survives an
        // unsuccessful scan.
        if (start < 0 || start >= size_) return 0;
        try {
            std::vector<uint8_t> block(static_cast<size_t>(kScanBlock));
            for (int k = 0; k < kScanBlocks; ++k) {
                const Int64 base = start + Int64(k) * kScanBlock;
                if (base >= size_) break;
                const int64_t got = s_.ReadAt(base, block.data(), kScanBlock);
                if (got <= 0) break;
                const size_t n = size_t(got);
                const uint8_t* b = block.data();
                for (size_t p = 0; p < n; ++p) {
                    const Int64 s = base + Int64(p);
                    // Counts the bytes left in this block; the tests below compare it with what
                    // they need before they read.
                    const size_t avail = n - p;
                    const uint8_t* at = b + p;
                    // The mark lies seven bytes into the header. A hit at 7 means a plain archive
                    // at 0, while one at 20007 means a payload at 20000 behind something else.
                    if (avail >= 5 && std::memcmp(at, "**ACE", 5) == 0 && s + 5 < size_ && s >= 7) {
                        found = s == 7 ? atAce : atAceExe;
                        return s - 7;
                    }
                    // The same reasoning with two bytes: the id at 2 is a plain archive, and any
                    // later one counts as self-extracting.
                    if (avail >= 5 && IsLhaMethodId(at) && s + 5 < size_ && s >= 2 && LhaHeaderAt(s - 2)) {
                        found = s == 2 ? atLha : atLhaExe;
                        return s - 2;
                    }
                    // A hit followed by this one fixed sequence is passed over and the scan goes
                    // on. The ZIP test below does the same with a sequence of its own.
                    if (avail >= 8 && at[0] == 'B' && at[1] == 'H' && at[2] == 5 && at[3] == 7 &&
                        !(at[4] == 0x0F && at[5] == 0x94 && at[6] == 0xC3 && at[7] == 0x84)) {
                        found = s == 0 ? atBh : atBhExe;
                        return s;
                    }
                    if (avail >= 8 && std::memcmp(at, "MSCF", 4) == 0 && rtl::GetLE32(at + 4) == 0 && s + 5 < size_) {
                        if (start != 0) {
                            found = atCabExe;
                            return s;
                        }
                        break;  // a cabinet at the start of a file is not ours to find here
                    }
                    if (avail >= 8 && IsLocalSig(rtl::GetLE32(at)) &&
                        !(at[4] == 0x74 && at[5] == 0x0B && at[6] == 0x3D && at[7] == 0x00)) {
                        // Here the start of the scan decides, not the position of the hit: a ZIP
                        // found deep in a plain file is still atZip. The directory search only
                        // confirms that the archive can be opened, and the local header's position
                        // is returned.
                        found = start != 0 ? atZipExe : atZip;
                        try {
                            if (q_.LocateZipDirectory(s_, size_, 0) == -1) found = atUnsupported;
                        } catch (...) {
                            found = atUnsupported;
                        }
                        return s;
                    }
                    if (avail >= 4 && std::memcmp(at, "Rar!", 4) == 0) {
                        found = s == 0 ? atRar : atRarExe;
                        return s;
                    }
                    if (avail >= 4 && Is(at, 0x60, 0xEA)) {
                        // Two bytes are too weak a mark alone, so a second header must follow.
                        // Mark, size field, header, CRC and the closing size field take 2 + 2 +
                        // size + 4 + 2 bytes: with a size of 40 at p = 100, the next mark must be
                        // at 150.
                        const size_t next = p + rtl::GetLE16(at + 2) + 10;
                        if (next + 2 <= n && Is(b + next, 0x60, 0xEA)) {
                            found = s == 0 ? atArj : atArjExe;
                            return s;
                        }
                    }
                }
            }
        } catch (...) {
        }
        // Also reached when a read throws. Since 0 is a valid start too, callers must judge
        // success by `found`.
        return 0;
    }

private:
    TRegisterQuarvo& q_;
    TStream32& s_;
    Int64 size_ = 0;
    std::vector<uint8_t> head_;
};

}  // namespace

TArcType TRegisterQuarvo::DetectArchiveType(TStream32& stream) {
    // Results of an earlier detection must not leak into this one. -1 stands for "no start known"
    // until a probe sets one.
    ArchiveShift = 0;
    ArchiveStart = -1;
    ZipDirFlags.Clear();
    ArchiveSize = 0;
    // Detection reads are not the progress of any operation.
    TStreamNotify progress = std::move(stream.OnReadProgress);
    // A moved-from callback is not certain to be empty, so it is cleared explicitly. It is put
    // back once all reads are done.
    stream.OnReadProgress = nullptr;
    TDetector d(*this, stream);
    try {
        d.Run();
    } catch (...) {
        // The type found so far stands.
    }
    TArcType type = d.type;
    // Formats added at run time are asked only about what no built-in
    // signature claims.
    if (!IsValidArcType(type) && HasAddedArcTypes()) {
        uint8_t head[kAddedTypeHeadSize];
        const Int64 got = stream.ReadAt(0, head, Int64(sizeof head));
        if (got > 0) {
            const TArcType added = RecogniseAddedArcType(head, size_t(got));
            if (IsValidArcType(added)) {
                type = added;
                // Added types are recognised by the first bytes of the file, so their archives
                // start at 0.
                ArchiveStart = 0;
            }
        }
    }
    stream.OnReadProgress = std::move(progress);
    if (IsValidArcType(type)) {
        // A type taken from the signature alone leaves the start unset; the archive then begins
        // with the file.
        if (ArchiveStart == -1) ArchiveStart = 0;
        if (type == TArcType::atZip && HasJarExtension(archiveFile_)) type = TArcType::atJar;
    }
    // Only an archive has a date of its own to show; a plain file met by a
    // folder search is spared the extra status and time-zone calls.
    ArchiveFileDate = IsValidArcType(type) ? FileCreationDosTime(archiveFile_) : 0;
    return type;
}

TArcType TRegisterQuarvo::DetectFile(const String& name) {
    TFileStream32 stream(name, file_mode::kOpenRead | file_mode::kShareDenyNone);
    // A failed open has a result of its own, so a caller can tell it from a file that is no
    // archive.
    if (stream.Handle() < 0) return TArcType::atFileOpenErr;
    return DetectArchiveType(stream);
}

void TRegisterQuarvo::SetArchiveFile(const String& value) {
    if (value.empty() || !FileOrDirExists(value)) {
        arcType_ = TArcType::atNA;
        archiveFile_.clear();
        return;
    }
    // Stored before the detection, which reads archiveFile_ for the jar extension, the file date
    // and the drive check.
    archiveFile_ = value;
    arcType_ = DetectFile(value);
    if (arcType_ == TArcType::atFileOpenErr) arcType_ = TArcType::atNA;
    if (IsValidArcType(arcType_)) SetupVolumeNumbering();
}

// The assigned value is ignored. The type is a fact about the file, so an assignment only runs the
// detection again, and does nothing when no file is set.
void TRegisterQuarvo::SetArcType(TArcType) {
    if (archiveFile_.empty()) return;
    arcType_ = DetectFile(archiveFile_);
}

// Tells a ZIP spread over removable disks from one split into volume files, by the drive that
// holds archiveFile_. A drive that cannot be prepared gives atNA.
TArcType TRegisterQuarvo::IsSpannedDisk() {
    TDiskManager disk;
    disk.Sender = this;
    String path = archiveFile_;
    auto report = [this](const String& fileName, const String& ext, const String& volume, Integer code) {
        ReportArchiveError(fileName, ext, volume, code);
    };
    if (!disk.PrepareDrive(path, OnDiskInDrvErr, OnDiskWriteProtectErr, report, report)) return TArcType::atNA;
    if (disk.DriveType != drive_type::kRemovable) return TArcType::atZipMV;
    // Only the first word of the label counts, in any case: "Pkback# 001" becomes "PKBACK#". A
    // label without a blank is taken whole.
    String word = disk.VolumeLabel.substr(0, disk.VolumeLabel.find(' '));
    for (char& c : word) c = char(std::toupper(uint8_t(c)));
    return word == "PKBACK#" ? TArcType::atZipDS : TArcType::atZipMV;
}

bool TRegisterQuarvo::OpenArchiveHandle(int& handle, const String& name) {
    handle = OpenFileHandle(name, file_mode::kOpenRead);
    // Zeroed first, so that a failed open or a failed fstat leaves 0 and not the size of an
    // earlier archive. The handle stays open for the caller.
    ArchiveSize = 0;
    if (handle < 0) return false;
    struct stat st {};
    if (fstat(handle, &st) == 0) ArchiveSize = Int64(st.st_size);
    return true;
}

void TRegisterQuarvo::SetupVolumeNumbering() {
    *VolumeCounter = 0;
    const TVolumeStart v = VolumeStartFor(arcType_, archiveFile_);
    // For a file outside any numbering scheme the counter stays at 0 and VolumeLetter keeps its
    // value.
    if (!v.Applies) return;
    VolumeLetter = v.Letter;
    *VolumeCounter = v.Counter;
}

}  // namespace vornix
