/*
 * Takes a self-extractor apart by position and puts one together. Reading goes front to back:
 * ElfImageEnd finds where the program image stops, ReadBlockAt decodes the settings block found
 * there, and CheckZip demands that the rest of the file is a zip whose offsets fit. Writing goes
 * the other way: BuildSfxPrefix cuts a module down to its image and appends the block, and
 * WriteSfxProgram puts the zip behind that with its offsets moved. Parsing reads through
 * TByteSource, so the same ELF check serves a file and an image held in memory.
 */
#include "archiver/sfx/sfx_container.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "archiver/formats/vendorzip/zip_prefix.h"
#include "platform/temp_files.h"
#include "rtl/le.h"

namespace vornix::sfx {

namespace {

// The zip record signatures as GetLE32 reads them: the file bytes 'P', 'K', 3, 4 give 0x04034b50.
constexpr uint32_t kLocalSig = 0x04034b50;
constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint32_t kZip64EndSig = 0x06064b50;
constexpr uint32_t kZip64LocatorSig = 0x07064b50;

// All or nothing: a short read counts as a failure. The tests run in this order so that s.Size -
// at is computed only once `at` is known to lie within the file and cannot go negative.
bool ReadExact(const TByteSource& s, int64_t at, void* buffer, int64_t count) {
    if (at < 0 || count < 0 || at > s.Size || count > s.Size - at) return false;
    return s.ReadAt(at, buffer, count) == count;
}

// The end of [offset, offset + size) when it lies inside the file; -1 when
// it does not.
int64_t RangeEnd(uint64_t offset, uint64_t size, int64_t fileSize) {
    // Compares by subtraction because the sum could wrap around: offset 100 with a size of 2^64 -
    // 50 adds up to 50 and would look as if it lay inside the file.
    if (offset > uint64_t(fileSize) || size > uint64_t(fileSize) - offset) return -1;
    return int64_t(offset + size);
}

// Checks the zip that must start at `start` and end the file; `cdPos` and
// `cdSize` receive where its directory lies.
Integer CheckZip(const TByteSource& s, int64_t start, int64_t& cdPosOut, uint64_t& cdSizeOut) {
    const int64_t size = s.Size;
    // An end record without a comment takes 22 bytes, so nothing shorter can be a zip.
    if (size - start < 22) return sfx_error::kZipDamaged;
    // The comment behind the end record has a 16-bit length, so the record must start within the
    // last 65557 bytes. The search does not reach back into the image or the block.
    const int64_t from = std::max(start, size - 22 - 65535);
    std::vector<uint8_t> tail(size_t(size - from));
    if (!ReadExact(s, from, tail.data(), int64_t(tail.size()))) return sfx_error::kZipDamaged;
    int64_t endPos = -1;
    for (int64_t i = int64_t(tail.size()) - 22; i >= 0; --i) {
        const uint8_t* p = &tail[size_t(i)];
        if (rtl::GetLE32(p) != kEndSig) continue;
        // A signature may also turn up inside the comment, so a candidate counts only when its own
        // comment length leads exactly to the end of the file. With a tail of 122 bytes, a record
        // at 90 must announce 10 comment bytes: 90 + 22 + 10 = 122.
        if (size_t(i) + 22 + rtl::GetLE16(p + 20) != tail.size()) continue;
        endPos = from + i;
        break;
    }
    if (endPos < 0) return sfx_error::kZipDamaged;
    const uint8_t* e = &tail[size_t(endPos - from)];
    // Both disk numbers must be 0, so a disk of a spanned set is refused here.
    if (rtl::GetLE16(e + 4) != 0 || rtl::GetLE16(e + 6) != 0) return sfx_error::kZipDamaged;
    uint64_t count = rtl::GetLE16(e + 10), cdSize = rtl::GetLE32(e + 12), cdOffset = rtl::GetLE32(e + 16);
    int64_t dirEnd = endPos;
    uint8_t loc[20];
    // A Zip64 locator is 20 bytes long and stands right before the end record. When there is one,
    // the 64-bit count, size and offset replace the values just read, which are too narrow for
    // large archives.
    if (endPos - 20 >= start && ReadExact(s, endPos - 20, loc, 20) && rtl::GetLE32(loc) == kZip64LocatorSig) {
        uint8_t rec[56];
        const uint64_t at = rtl::GetLE64(loc + 8);
        // The 56 bytes of the record must lie between the block and the end record. RangeEnd has
        // bounded `at` by endPos before it is cast to a signed number.
        if (at < uint64_t(start) || RangeEnd(at, 56, endPos) < 0 || !ReadExact(s, int64_t(at), rec, 56) ||
            rtl::GetLE32(rec) != kZip64EndSig)
            return sfx_error::kZipDamaged;
        count = rtl::GetLE64(rec + 32);
        cdSize = rtl::GetLE64(rec + 40);
        cdOffset = rtl::GetLE64(rec + 48);
        dirEnd = int64_t(at);
    }
    // The directory lies between the prefix and the end records, where the
    // records say it is: the offsets count the prefix.
    if (cdSize > uint64_t(dirEnd - start)) return sfx_error::kZipDamaged;
    // The position is worked out backwards from the records and then compared with the stored
    // offset. With the records at 5300 and a directory of 300 bytes it must be 5000; a zip that
    // ignores a prefix of 1000 bytes says 4000 and is refused.
    const int64_t cdPos = dirEnd - int64_t(cdSize);
    if (cdOffset != uint64_t(cdPos)) return sfx_error::kZipDamaged;
    // Set before the last checks, so a caller may use both values only when the result is 0.
    cdPosOut = cdPos;
    cdSizeOut = cdSize;
    // Without entries the directory has to start right behind the block; bytes between the two
    // would belong to nothing.
    if (count == 0) return cdPos == start ? 0 : sfx_error::kZipDamaged;
    // The first entry starts right behind the block.
    uint8_t sig[4];
    if (!ReadExact(s, start, sig, 4) || rtl::GetLE32(sig) != kLocalSig) return sfx_error::kZipDamaged;
    if (cdSize < 46 || !ReadExact(s, cdPos, sig, 4) || rtl::GetLE32(sig) != kCentralSig) return sfx_error::kZipDamaged;
    return 0;
}

// The lambda keeps the descriptor's number, so the descriptor must stay open as long as the source
// is used. The size is taken once, here; when fstat fails it is 0, and ReadExact then refuses to
// read any bytes.
TByteSource FileSource(int fd) {
    TByteSource s;
    struct stat st {};
    s.Size = ::fstat(fd, &st) == 0 ? int64_t(st.st_size) : 0;
    s.ReadAt = [fd](int64_t at, void* buffer, int64_t count) -> int64_t {
        int64_t done = 0;
        // pread may deliver less than was asked for, so it is repeated until the count is reached
        // or the file ends. It takes its own position and leaves the descriptor's alone.
        while (done < count) {
            const ssize_t got = ::pread(fd, static_cast<char*>(buffer) + done, size_t(count - done), at + done);
            if (got < 0) return -1;
            if (got == 0) break;
            done += got;
        }
        return done;
    };
    return s;
}

// Fills Block, BlockStart and ZipStart, and does so only on success; the directory fields are left
// to CheckZip.
Integer ReadBlockAt(const TByteSource& s, TSfxContainer& c) {
    const int64_t image = ElfImageEnd(s);
    if (image < 0) return sfx_error::kNoBlock;
    const int64_t left = s.Size - image;
    if (left <= 0) return sfx_error::kNoBlock;
    // The header first, then exactly the payload it announces (when the
    // file holds that much).
    uint8_t head[kBlockHeaderSize];
    const int64_t headLen = std::min<int64_t>(left, int64_t(kBlockHeaderSize));
    if (!ReadExact(s, image, head, headLen)) return sfx_error::kBlockTruncated;
    TSfxBlock block;
    size_t length = 0;
    if (headLen < int64_t(kBlockHeaderSize)) return DecodeSfxBlock(head, size_t(headLen), block, length);
    const uint32_t n = rtl::GetLE32(head + 12);
    // The magic is tested before the length, so foreign bytes behind the image count as no block
    // rather than as a damaged one. The limit on `n` comes before the vector is made, since a
    // 32-bit length could ask for nearly 4 GB.
    if (std::memcmp(head, kBlockMagic, 8) != 0) return sfx_error::kNoBlock;
    if (n > kMaxPayload) return sfx_error::kBlockDamaged;
    if (int64_t(n) > left - int64_t(kBlockHeaderSize)) return sfx_error::kBlockTruncated;
    std::vector<uint8_t> bytes(kBlockHeaderSize + n);
    if (!ReadExact(s, image, bytes.data(), int64_t(bytes.size()))) return sfx_error::kBlockTruncated;
    const Integer code = DecodeSfxBlock(bytes.data(), bytes.size(), block, length);
    if (code) return code;
    c.Block = std::move(block);
    c.BlockStart = image;
    // The length is the one the decoder reports: an image of 50000 bytes and a block of 700 put
    // the zip at 50700.
    c.ZipStart = image + int64_t(length);
    return 0;
}

// Reads regular files up to `limit`; a longer one gives false instead of a cut text. After false,
// `bytes` may already have been resized and must not be used.
bool ReadWholeFile(const std::string& path, std::string& bytes, int64_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= limit;
    if (ok) {
        bytes.resize(size_t(st.st_size));
        ok = FileSource(fd).ReadAt(0, bytes.data(), st.st_size) == st.st_size;
    }
    ::close(fd);
    return ok;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Both separators count, so a path in Windows form gives its last part too: "C:\icons\a.ico"
// becomes "a.ico".
std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Starts from the size the header states for itself and moves `end` outwards over both tables and
// the file ranges they name. A single range outside the file makes the whole result -1.
int64_t ElfImageEnd(const TByteSource& s) {
    uint8_t h[64];
    // A 32-bit ELF header takes 52 bytes and a 64-bit one 64, so the shorter is read first and the
    // longer once byte 4 has told the class.
    if (!ReadExact(s, 0, h, 52) || std::memcmp(h, "\x7f" "ELF", 4) != 0) return -1;
    const bool wide = h[4] == 2;
    if ((h[4] != 1 && h[4] != 2) || h[5] != 1) return -1;  // little-endian only, as we build
    if (wide && !ReadExact(s, 0, h, 64)) return -1;
    auto num = [&](const uint8_t* p, bool isWide) -> uint64_t { return isWide ? rtl::GetLE64(p) : rtl::GetLE32(p); };
    const uint64_t phoff = wide ? rtl::GetLE64(h + 32) : rtl::GetLE32(h + 28);
    const uint64_t shoff = wide ? rtl::GetLE64(h + 40) : rtl::GetLE32(h + 32);
    const uint16_t phentsize = rtl::GetLE16(h + (wide ? 54 : 42)), phnum = rtl::GetLE16(h + (wide ? 56 : 44));
    const uint16_t shentsize = rtl::GetLE16(h + (wide ? 58 : 46)), shnum = rtl::GetLE16(h + (wide ? 60 : 48));
    const uint16_t headerSize = rtl::GetLE16(h + (wide ? 52 : 40));
    int64_t end = headerSize;
    if (end > s.Size) return -1;
    auto take = [&](uint64_t offset, uint64_t size) {
        const int64_t e = RangeEnd(offset, size, s.Size);
        if (e < 0) return false;
        end = std::max(end, e);
        return true;
    };
    if (phnum) {
        // The minimum entry size keeps the field reads below inside an entry; larger entries are
        // stepped over by the size the header states.
        if (phentsize < (wide ? 56 : 32) || !take(phoff, uint64_t(phentsize) * phnum)) return -1;
        std::vector<uint8_t> ph(size_t(phentsize) * phnum);
        if (!ReadExact(s, int64_t(phoff), ph.data(), int64_t(ph.size()))) return -1;
        for (size_t i = 0; i < phnum; ++i) {
            const uint8_t* p = &ph[i * phentsize];
            const uint64_t off = wide ? num(p + 8, true) : num(p + 4, false);
            // The size in the file, not the size in memory: memory that is merely zeroed at start
            // has no bytes here.
            const uint64_t filesz = wide ? num(p + 32, true) : num(p + 16, false);
            if (!take(off, filesz)) return -1;
        }
    }
    if (shnum) {
        if (shentsize < (wide ? 64 : 40) || !take(shoff, uint64_t(shentsize) * shnum)) return -1;
        std::vector<uint8_t> sh(size_t(shentsize) * shnum);
        if (!ReadExact(s, int64_t(shoff), sh.data(), int64_t(sh.size()))) return -1;
        for (size_t i = 0; i < shnum; ++i) {
            const uint8_t* p = &sh[i * shentsize];
            // A section of this type, such as .bss, states a size but fills no bytes of the file.
            // Counting it would push the end into the block behind the image.
            constexpr uint32_t kNoBits = 8;
            if (rtl::GetLE32(p + 4) == kNoBits) continue;
            const uint64_t off = wide ? num(p + 24, true) : num(p + 16, false);
            const uint64_t size = wide ? num(p + 32, true) : num(p + 20, false);
            if (!take(off, size)) return -1;
        }
    }
    return end;
}

// Leaves the directory fields as they were, so ListSfxZipNames needs a container filled by
// ReadSfxContainer.
Integer ReadSfxBlockOnly(const TByteSource& source, TSfxContainer& container) {
    return ReadBlockAt(source, container);
}

Integer ReadSfxContainer(const TByteSource& source, TSfxContainer& container) {
    // Worked on as a local and moved out at the end, so after an error the caller's container is
    // unchanged.
    TSfxContainer c;
    Integer code = ReadBlockAt(source, c);
    if (code) return code;
    code = CheckZip(source, c.ZipStart, c.DirectoryStart, c.DirectorySize);
    if (code) return code;
    container = std::move(c);
    return 0;
}

std::vector<std::string> ListSfxZipNames(const TByteSource& source, const TSfxContainer& c) {
    std::vector<std::string> names;
    // CheckZip bounds the directory only by the file, so a limit of 64 MB is set before memory is
    // taken for it. Above it the list is empty, as it is after a failed read.
    if (c.DirectorySize > uint64_t(64) << 20) return names;
    std::vector<uint8_t> dir(size_t(c.DirectorySize));
    if (!ReadExact(source, c.DirectoryStart, dir.data(), int64_t(dir.size()))) return names;
    size_t at = 0;
    while (at + 46 <= dir.size() && rtl::GetLE32(&dir[at]) == kCentralSig) {
        const size_t nameLen = rtl::GetLE16(&dir[at + 28]), extraLen = rtl::GetLE16(&dir[at + 30]),
                     commentLen = rtl::GetLE16(&dir[at + 32]);
        if (at + 46 + nameLen > dir.size()) break;
        std::string name(reinterpret_cast<const char*>(&dir[at + 46]), nameLen);
        for (char& ch : name)
            if (ch == '\\') ch = '/';
        names.push_back(std::move(name));
        // Extra field and comment are skipped unread: a name of 9 bytes with 24 extra bytes puts
        // the next header 79 bytes on. If the sum passes the end, the loop's first test stops it
        // and the names found so far are returned.
        at += 46 + nameLen + extraLen + commentLen;
    }
    return names;
}

TByteSource OpenByteSource(int fd) { return FileSource(fd); }

Integer ReadSfxContainerFile(const std::string& path, TSfxContainer& container) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return sfx_error::kNoBlock;
    const Integer code = ReadSfxContainer(FileSource(fd), container);
    ::close(fd);
    return code;
}

bool BuildSfxPrefix(const std::string& module, const TSfxBlock& block, std::string& prefix) {
    std::string image;
    if (!ReadWholeFile(module, image, int64_t(1) << 30)) return false;
    TByteSource s;
    s.Size = int64_t(image.size());
    // Refers to `image` itself, so the source serves only until the image is cut below.
    s.ReadAt = [&image](int64_t at, void* buffer, int64_t count) {
        const int64_t n = std::min<int64_t>(count, int64_t(image.size()) - at);
        if (n <= 0) return int64_t(0);
        std::memcpy(buffer, image.data() + at, size_t(n));
        return n;
    };
    const int64_t end = ElfImageEnd(s);
    if (end <= 0) return false;
    // A module that is itself a built self-extractor gives its program only.
    image.resize(size_t(end));
    // A copy, so the caller's block keeps its icon path and module name. Icon bytes already in the
    // block win over the file.
    TSfxBlock b = block;
    if (b.IconBytes.empty() && !b.Settings.IconFilename.empty()) {
        std::string icon;
        // A missing or oversized icon leaves the entries without one.
        if (ReadWholeFile(b.Settings.IconFilename, icon, int64_t(4) << 20)) b.IconBytes = std::move(icon);
    }
    // Comes after the icon was read, which needs the full path. The built program carries just the
    // icon's name and no module path.
    b.Settings.IconFilename = BaseName(b.Settings.IconFilename);
    b.Settings.BinaryModule.clear();
    prefix = image + EncodeSfxBlock(b);
    return true;
}

Integer WriteSfxProgram(const std::string& module, const TSfxBlock& block, const std::string& zipFile,
                        const std::string& target) {
    namespace xz = vendorzip::xz;
    std::string prefix;
    if (!BuildSfxPrefix(module, block, prefix)) return xz::kNoBinary;
    int64_t zipPrefix = 0;
    bool adjusted = false;
    if (!vendorzip::FindZipPrefix(zipFile, zipPrefix, adjusted)) zipPrefix = 0, adjusted = false;
    const std::string folder = FolderOf(target);
    std::string prefixFile, outFile;
    // Both temporary files go into the target's folder, since rename cannot move a file to another
    // file system.
    const int pfd = platform::CreateTempFile(folder, prefixFile);
    if (pfd < 0) return xz::kTempFile;
    const bool written = ::write(pfd, prefix.data(), prefix.size()) == ssize_t(prefix.size());
    ::close(pfd);
    // Just the name is wanted here: WriteZipWithShift is given the path, so the descriptor is
    // closed at once.
    const int ofd = written ? platform::CreateTempFile(folder, outFile) : -1;
    if (ofd >= 0) ::close(ofd);
    Integer result = xz::kSuccess;
    // How far the zip's offsets move. Take a new prefix of 60000 bytes, an old one of 1000 and an
    // entry 500 bytes into the zip: offsets that count the old prefix say 1500 and move by 59000,
    // the others say 500 and move by 60000, and both arrive at 60500.
    const int64_t delta = int64_t(prefix.size()) - (adjusted ? zipPrefix : 0);
    if (!written || ofd < 0) {
        result = xz::kTempFile;
    } else if (!vendorzip::WriteZipWithShift(zipFile, zipPrefix, prefixFile, int64_t(prefix.size()), delta, outFile)) {
        result = xz::kNotAZip;
    } else if (::chmod(outFile.c_str(), 0755) != 0 || ::rename(outFile.c_str(), target.c_str()) != 0) {
        // Made beside the target, so one rename puts it there whole, mode
        // and all.
        result = xz::kWriteError;
    }
    ::unlink(prefixFile.c_str());
    // After success the name has been renamed away, and it is empty when the second file was not
    // made.
    if (result != xz::kSuccess && !outFile.empty()) ::unlink(outFile.c_str());
    return result;
}

}  // namespace vornix::sfx
