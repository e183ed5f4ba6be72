/*
 * Rebuilds a zip from its local headers, without using any directory the source still has.
 * RepairZip scans forward for local signatures and lets ReadEntry settle where each entry ends and
 * whether its data holds up. Good entries go to the sink byte for byte while a new central record
 * is built for each, and the new directory and end records follow. Output is strictly sequential,
 * so offsets come from a running count of bytes written. RepairZipFile runs this on real files
 * through a temporary file that replaces the target only after everything succeeded.
 */
#include "archiver/formats/vendorzip/zip_repair.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "archiver/codecs/crc.h"
#include "platform/replace_file.h"
#include "platform/temp_files.h"
#include "rtl/le.h"

namespace vornix::vendorzip {

// The count is compared with what remains behind pos instead of being added to it, so a huge count
// cannot wrap. With 10 bytes and pos 8, a count of 2 passes and 3 fails; an empty read at pos 10
// passes.
bool TMemoryRepairSource::ReadAt(int64_t pos, void* buffer, size_t count) {
    if (pos < 0 || uint64_t(pos) > size_ || count > size_ - size_t(pos)) return false;
    if (count) std::memcpy(buffer, data_ + pos, count);
    return true;
}

namespace {

constexpr uint32_t kLocalSig = 0x04034b50;
constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint32_t kDescriptorSig = 0x08074b50;
constexpr uint32_t kZip64EndSig = 0x06064b50;
constexpr uint32_t kZip64LocatorSig = 0x07064b50;
constexpr size_t kBlock = 64 * 1024;

// Finds the next position at or after `from` whose 4 bytes read as one of
// the signatures `wanted` accepts; -1 when none.
template <class Pred>
int64_t FindSignature(TRepairSource& src, int64_t from, Pred wanted) {
    const int64_t size = src.Size();
    const int64_t start = std::max<int64_t>(from, 0);
    if (start + 4 > size) return -1;
    // The 3 extra bytes are the overlap between windows, so that a signature lying across a block
    // border is seen whole.
    std::vector<uint8_t> buf(size_t(std::min<int64_t>(int64_t(kBlock) + 3, size - start)));
    for (int64_t at = start; at + 4 <= size;) {
        const size_t n = size_t(std::min<int64_t>(int64_t(buf.size()), size - at));
        if (!src.ReadAt(at, buf.data(), n)) return -1;
        for (size_t i = 0; i + 4 <= n; ++i) {
            // A cheap filter before the predicate runs; it means that only signatures beginning
            // with these two letters can ever be found.
            if (buf[i] != 'P' || buf[i + 1] != 'K') continue;
            if (wanted(rtl::GetLE32(buf.data() + i))) return at + int64_t(i);
        }
        if (n < 4) break;
        // The last 3 bytes are read again, since no 4-byte signature starting there could be
        // tested yet. A full window of 65539 bytes tests starts 0 to 65535, and the next begins at
        // 65536.
        at += int64_t(n - 3);
    }
    return -1;
}

struct LocalEntry {
    int64_t start = 0;      // the local signature
    int64_t dataStart = 0;
    int64_t end = 0;        // behind the data descriptor, if any
    uint16_t versionNeeded = 0, flags = 0, method = 0, time = 0, date = 0;
    uint32_t crc = 0;
    uint64_t packed = 0, unpacked = 0;
    // Set when a size came from a 64-bit field, in the local extra field or in a descriptor. The
    // new central record then uses ZIP64 sizes too, however small they are.
    bool localZip64 = false;
    std::string name;
    std::vector<uint8_t> keptExtra;  // fields the central record repeats
};

// Appends the low 16 bits, low byte first; higher bits are dropped, so callers must pass values
// that fit.
void Put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}
void Put64(std::vector<uint8_t>& v, uint64_t x) {
    Put32(v, uint32_t(x));
    Put32(v, uint32_t(x >> 32));
}

// Walks the extra field: the ZIP64 sizes (only those whose 32-bit fields are
// full, in the format's order) and the fields the central record keeps.
void ParseExtra(const std::vector<uint8_t>& extra, LocalEntry& e, uint32_t packed32, uint32_t unpacked32) {
    size_t at = 0;
    while (at + 4 <= extra.size()) {
        const uint16_t id = rtl::GetLE16(&extra[at]);
        const uint16_t len = rtl::GetLE16(&extra[at + 2]);
        // A length that runs past the end stops the walk without an error; what was taken from
        // earlier fields stays.
        if (at + 4 + len > extra.size()) break;
        const uint8_t* d = &extra[at + 4];
        if (id == 0x0001) {
            size_t k = 0;
            // k moves on only past values that are present, so when just the packed size is full
            // it is read from the start of the field.
            if (unpacked32 == 0xFFFFFFFF && k + 8 <= len) e.unpacked = rtl::GetLE64(d + k), k += 8, e.localZip64 = true;
            if (packed32 == 0xFFFFFFFF && k + 8 <= len) e.packed = rtl::GetLE64(d + k), k += 8, e.localZip64 = true;
        } else if (id == 0x9901) {
            // WinZip-AES: readers need it in the central record to know the
            // real method and strength.
            e.keptExtra.insert(e.keptExtra.end(), extra.begin() + long(at), extra.begin() + long(at + 4 + len));
        }
        at += 4 + len;
    }
}

// The data descriptor behind data that starts at `dataStart`: signed (with
// 32- or 64-bit sizes) or unsigned in front of the next record. Its packed
// size must equal the distance, which is what ties it to this entry.
bool FindDescriptor(TRepairSource& src, LocalEntry& e) {
    const int64_t size = src.Size();
    int64_t from = e.dataStart;
    for (;;) {
        const int64_t at = FindSignature(src, from, [](uint32_t s) {
            return s == kDescriptorSig || s == kLocalSig || s == kCentralSig || s == kEndSig;
        });
        // With no further signature the data may run to the end of the source, so an unsigned
        // descriptor in the very last bytes is still recognised.
        const int64_t probe = at < 0 ? size : at;
        uint8_t d[24];
        if (at >= 0 && src.ReadAt(at, d, 4) && rtl::GetLE32(d) == kDescriptorSig) {
            const uint64_t dist = uint64_t(at - e.dataStart);
            // Behind the signature come the CRC at 4, the packed size at 8 and the unpacked size
            // at 12. For data starting at 100 and a signature at 350, the packed size must read
            // 250.
            if (src.ReadAt(at, d, 16) && rtl::GetLE32(d + 8) == dist) {
                e.crc = rtl::GetLE32(d + 4), e.packed = dist, e.unpacked = rtl::GetLE32(d + 12);
                e.end = at + 16;
                return true;
            }
            // The 64-bit form is tried second: its packed size takes 8 bytes, which moves the
            // unpacked size to 16 and the end to 24.
            if (src.ReadAt(at, d, 24) && rtl::GetLE64(d + 8) == dist) {
                e.crc = rtl::GetLE32(d + 4), e.packed = dist, e.unpacked = rtl::GetLE64(d + 16);
                e.end = at + 24;
                e.localZip64 = true;
                return true;
            }
        } else {
            // Unsigned descriptor ending where the next record starts.
            if (probe - 12 >= e.dataStart && src.ReadAt(probe - 12, d, 12) &&
                rtl::GetLE32(d + 4) == uint64_t(probe - 12 - e.dataStart)) {
                e.crc = rtl::GetLE32(d), e.packed = uint64_t(probe - 12 - e.dataStart), e.unpacked = rtl::GetLE32(d + 8);
                e.end = probe;
                return true;
            }
            // The same test with 64-bit sizes: 4 bytes of CRC and two sizes of 8 make 20.
            if (probe - 20 >= e.dataStart && src.ReadAt(probe - 20, d, 20) &&
                rtl::GetLE64(d + 4) == uint64_t(probe - 20 - e.dataStart)) {
                e.crc = rtl::GetLE32(d), e.packed = uint64_t(probe - 20 - e.dataStart), e.unpacked = rtl::GetLE64(d + 12);
                e.end = probe;
                e.localZip64 = true;
                return true;
            }
        }
        if (at < 0) return false;
        // The signature can be a chance match in packed data or belong to a zip stored inside this
        // entry, so a failed size test only moves the search on. It gives up when the source holds
        // no more signatures.
        from = at + 4;
    }
}

// 0 when the data matches its CRC and length; else 107 or 109.
rtl::Integer CheckData(TRepairSource& src, const LocalEntry& e) {
    std::vector<uint8_t> in(kBlock);
    uint32_t crc = 0xFFFFFFFF;
    uint64_t produced = 0;
    if (e.method == 0) {
        // Stored data has the same length packed and unpacked, so differing sizes are rejected
        // before reading.
        if (e.packed != e.unpacked) return 107;
        for (uint64_t done = 0; done < e.packed;) {
            const size_t n = size_t(std::min<uint64_t>(kBlock, e.packed - done));
            if (!src.ReadAt(e.dataStart + int64_t(done), in.data(), n)) return 109;
            UpdateCrc32(in.data(), n, crc);
            done += n;
        }
        produced = e.packed;
    } else {
        z_stream z{};
        // Negative window bits select raw deflate, since zip entries carry no zlib header or
        // checksum.
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return 109;
        std::vector<uint8_t> out(kBlock);
        int rc = Z_OK;
        uint64_t done = 0;
        while (rc != Z_STREAM_END) {
            if (z.avail_in == 0) {
                // The packed bytes are used up and no end of stream was seen, so rc sends the
                // entry to 109 below.
                if (done == e.packed) break;
                const size_t n = size_t(std::min<uint64_t>(kBlock, e.packed - done));
                if (!src.ReadAt(e.dataStart + int64_t(done), in.data(), n)) break;
                done += n;
                z.next_in = in.data();
                z.avail_in = uInt(n);
            }
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            rc = inflate(&z, Z_NO_FLUSH);
            const size_t got = out.size() - z.avail_out;
            UpdateCrc32(out.data(), got, crc);
            produced += got;
            if (rc != Z_OK && rc != Z_STREAM_END) break;
            // Never trust a stream that keeps producing past its size.
            if (produced > e.unpacked) break;
        }
        inflateEnd(&z);
        if (rc != Z_STREAM_END) return 109;
    }
    // The CRC register starts at all ones and is kept uninverted while running, hence the
    // inversion for the comparison.
    if (produced != e.unpacked || ~crc != e.crc) return 107;
    return 0;
}

// Reads and decides the entry whose local signature is at `pos`.
rtl::Integer ReadEntry(TRepairSource& src, int64_t pos, LocalEntry& e) {
    const int64_t size = src.Size();
    uint8_t h[30];
    e.start = pos;
    if (!src.ReadAt(pos, h, 30)) return 502;
    e.versionNeeded = rtl::GetLE16(h + 4);
    e.flags = rtl::GetLE16(h + 6);
    e.method = rtl::GetLE16(h + 8);
    e.time = rtl::GetLE16(h + 10);
    e.date = rtl::GetLE16(h + 12);
    e.crc = rtl::GetLE32(h + 14);
    const uint32_t packed32 = rtl::GetLE32(h + 18), unpacked32 = rtl::GetLE32(h + 22);
    e.packed = packed32;
    e.unpacked = unpacked32;
    const uint16_t nameLen = rtl::GetLE16(h + 26), extraLen = rtl::GetLE16(h + 28);
    if (pos + 30 + nameLen + extraLen > size) return 502;
    e.name.assign(nameLen, '\0');
    if (nameLen && !src.ReadAt(pos + 30, e.name.data(), nameLen)) return 502;
    std::vector<uint8_t> extra(extraLen);
    if (extraLen && !src.ReadAt(pos + 30 + nameLen, extra.data(), extraLen)) return 502;
    ParseExtra(extra, e, packed32, unpacked32);
    e.dataStart = pos + 30 + nameLen + extraLen;
    // Flag bit 3 says that CRC and sizes follow the data. The header's values are then replaced by
    // those of the descriptor, and the end of the entry is known only once that is found.
    if (e.flags & 0x0008) {
        if (!FindDescriptor(src, e)) return 502;
    } else {
        // Compared with the remaining length, not added to dataStart, so a huge 64-bit size cannot
        // wrap. The check on the header lengths above keeps the difference from going negative.
        if (e.packed > uint64_t(size - e.dataStart)) return 502;
        e.end = e.dataStart + int64_t(e.packed);
    }
    if (e.end > size) return 502;
    const bool encrypted = e.flags & 0x0001;
    // Encrypted entries and other methods cannot be checked here. They are kept with status 0 on
    // the strength of their structure alone.
    if (!encrypted && (e.method == 0 || e.method == 8)) return CheckData(src, e);
    return 0;
}

}  // namespace

// Code is 517 when cancelled, 519 when there is no local signature at all, 502 when there are some
// but no entry passed, and 505 when copying or writing failed. After 517 or 505 the sink may
// already have received part of the output, which the caller has to discard.
TRepairResult RepairZip(TRepairSource& source, const TRepairSink& sink, const TRepairCancel& cancel,
                        const TRepairReport& report, const TRepairLimits& limits) {
    TRepairResult result;
    std::vector<uint8_t> central;
    uint64_t count = 0;
    uint64_t written = 0;
    bool anyLocal = false;
    std::vector<uint8_t> buf(kBlock);
    // All output must go through here: written doubles as the current output position, from which
    // the recorded offsets are taken.
    auto write = [&](const void* d, size_t n) {
        if (!sink(d, n)) return false;
        written += n;
        return true;
    };

    int64_t pos = 0;
    for (;;) {
        // Asked once per signature found, so a cancel during a large entry takes effect only after
        // that entry is done.
        if (cancel && cancel()) {
            result.Code = 517;
            return result;
        }
        const int64_t at = FindSignature(source, pos, [](uint32_t s) { return s == kLocalSig; });
        if (at < 0) break;
        anyLocal = true;
        LocalEntry e;
        TRepairEntry verdict;
        verdict.Status = ReadEntry(source, at, e);
        verdict.Name = e.name;
        if (verdict.Status != 0) {
            result.Entries.push_back(verdict);
            if (report) report(verdict);
            // Goes on just behind the signature, not behind the entry's claimed end: its sizes may
            // be wrong, and skipping by them could jump over good entries.
            pos = at + 4;
            continue;
        }
        // The entry byte for byte: header, name, extra, data, descriptor.
        const uint64_t offset = written;
        for (int64_t p = e.start; p < e.end;) {
            const size_t n = size_t(std::min<int64_t>(int64_t(kBlock), e.end - p));
            if (!source.ReadAt(p, buf.data(), n) || !write(buf.data(), n)) {
                result.Code = 505;
                return result;
            }
            p += int64_t(n);
        }
        verdict.Kept = true;
        result.Entries.push_back(verdict);
        if (report) report(verdict);
        ++count;

        const bool sizes64 = e.localZip64 || e.packed >= limits.Zip64SizeLimit || e.unpacked >= limits.Zip64SizeLimit;
        const bool offset64 = offset >= limits.Zip64SizeLimit;
        std::vector<uint8_t> extra;
        if (sizes64 || offset64) {
            std::vector<uint8_t> z;
            // The two sizes go in together, unpacked first, and the offset comes last, matching
            // the 32-bit fields filled below. The data is thus 16 bytes for sizes, 8 for an
            // offset, or 24 for both.
            if (sizes64) Put64(z, e.unpacked), Put64(z, e.packed);
            if (offset64) Put64(z, offset);
            Put16(extra, 0x0001);
            Put16(extra, uint32_t(z.size()));
            extra.insert(extra.end(), z.begin(), z.end());
        }
        extra.insert(extra.end(), e.keptExtra.begin(), e.keptExtra.end());
        Put32(central, kCentralSig);
        // Version made by: the high byte stays 0 for MS-DOS, which fixes how the external
        // attributes are read. The low byte is at least 45 with ZIP64 and at least 20 otherwise,
        // so an entry needing 10 gets 20.
        Put16(central, std::max<uint32_t>(e.versionNeeded & 0xFF, sizes64 || offset64 ? 45 : 20));
        Put16(central, std::max<uint32_t>(e.versionNeeded, sizes64 || offset64 ? 45 : 0));
        Put16(central, e.flags);
        Put16(central, e.method);
        Put16(central, e.time);
        Put16(central, e.date);
        Put32(central, e.crc);
        Put32(central, sizes64 ? 0xFFFFFFFF : uint32_t(e.packed));
        Put32(central, sizes64 ? 0xFFFFFFFF : uint32_t(e.unpacked));
        Put16(central, uint32_t(e.name.size()));
        Put16(central, uint32_t(extra.size()));
        Put16(central, 0);  // comment
        Put16(central, 0);  // disk
        Put16(central, 0);  // internal attributes
        // External attributes (MS-DOS, as "made by" says): a folder entry
        // keeps its directory bit, or listers take it for an empty file.
        const bool folder = !e.name.empty() && (e.name.back() == '/' || e.name.back() == '\\');
        Put32(central, folder ? 0x10 : 0);
        Put32(central, offset64 ? 0xFFFFFFFF : uint32_t(offset));
        central.insert(central.end(), e.name.begin(), e.name.end());
        central.insert(central.end(), extra.begin(), extra.end());
        // Continues behind the whole entry, so local headers inside its data, such as those of a
        // stored zip, are not taken for entries of this archive.
        pos = e.end;
    }

    if (!anyLocal) {
        result.Code = 519;
        return result;
    }
    if (count == 0) {
        result.Code = 502;
        return result;
    }
    const uint64_t cdOffset = written;
    if (!write(central.data(), central.size())) {
        result.Code = 505;
        return result;
    }
    const uint64_t cdSize = central.size();
    std::vector<uint8_t> end;
    // One value at its limit is enough to call for the ZIP64 records; they then carry all the
    // values in full.
    const bool end64 = count >= limits.Zip64CountLimit || cdOffset >= limits.Zip64SizeLimit ||
                       cdSize >= limits.Zip64SizeLimit;
    if (end64) {
        // Taken while the end records are still only in memory, so it is the position this record
        // will get. The locator points back to it.
        const uint64_t end64Offset = written;
        Put32(end, kZip64EndSig);
        // The record's size without its signature and this field: 56 - 12 = 44.
        Put64(end, 44);
        Put16(end, 45);
        Put16(end, 45);
        Put32(end, 0);
        Put32(end, 0);
        Put64(end, count);
        Put64(end, count);
        Put64(end, cdSize);
        Put64(end, cdOffset);
        Put32(end, kZip64LocatorSig);
        Put32(end, 0);
        Put64(end, end64Offset);
        Put32(end, 1);
    }
    Put32(end, kEndSig);
    Put16(end, 0);
    Put16(end, 0);
    // Each short field is decided on its own: those at their limit are filled to refer to the
    // ZIP64 record, while the others keep the real value even when that record exists.
    const uint32_t count16 = count >= limits.Zip64CountLimit ? 0xFFFF : uint32_t(count);
    Put16(end, count16);
    Put16(end, count16);
    Put32(end, cdSize >= limits.Zip64SizeLimit ? 0xFFFFFFFF : uint32_t(cdSize));
    Put32(end, cdOffset >= limits.Zip64SizeLimit ? 0xFFFFFFFF : uint32_t(cdOffset));
    Put16(end, 0);
    if (!write(end.data(), end.size())) {
        result.Code = 505;
        return result;
    }
    result.Written = int64_t(written);
    return result;
}

namespace {

// Reads with pread, so the descriptor's file position is neither used nor moved. The descriptor is
// borrowed and the caller closes it. The size is taken once; if fstat fails it is 0, and the
// repair then finds no entries.
class TFileRepairSource : public TRepairSource {
public:
    explicit TFileRepairSource(int fd) : fd_(fd) {
        struct stat st {};
        size_ = fstat(fd, &st) == 0 ? int64_t(st.st_size) : 0;
    }
    int64_t Size() const override { return size_; }
    bool ReadAt(int64_t pos, void* buffer, size_t count) override {
        if (pos < 0 || pos > size_ || int64_t(count) > size_ - pos) return false;
        auto* p = static_cast<uint8_t*>(buffer);
        while (count) {
            const ssize_t n = ::pread(fd_, p, count, pos);
            // Zero means the file ended before the size taken at the start, for instance because
            // it was cut meanwhile; that fails like a read error.
            if (n <= 0) return false;
            p += n, pos += n, count -= size_t(n);
        }
        return true;
    }

private:
    int fd_;
    int64_t size_ = 0;
};

// "a.zip" gives ".", "/a.zip" gives "/", and "/x/a.zip" gives "/x".
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

TRepairResult RepairZipFile(const std::string& source, const std::string& target, const TRepairCancel& cancel,
                            const TRepairReport& report) {
    TRepairResult result;
    struct stat a {}, b {};
    // Device and inode are compared, not the paths, so links and other spellings of the same file
    // are caught too. A target that does not exist yet passes.
    if (source.empty() || target.empty() ||
        (::stat(source.c_str(), &a) == 0 && ::stat(target.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino)) {
        result.Code = 999;
        return result;
    }
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        result.Code = 503;
        return result;
    }
    std::string tempPath;
    const int out = platform::CreateTempFile(FolderOf(target), tempPath);
    if (out < 0) {
        ::close(in);
        result.Code = 504;
        return result;
    }
    TFileRepairSource src(in);
    std::vector<uint8_t> pending;
    // write may take fewer bytes than offered, so it is repeated until all are out. After a
    // failure pending keeps its content, but the result is then given up anyway.
    auto flush = [&]() {
        size_t done = 0;
        while (done < pending.size()) {
            const ssize_t n = ::write(out, pending.data() + done, pending.size() - done);
            if (n <= 0) return false;
            done += size_t(n);
        }
        pending.clear();
        return true;
    };
    // Gathers the many small pieces and writes once 256 KiB have built up. A write error can
    // therefore surface in a later call, or only in the final flush.
    auto sink = [&](const void* d, size_t n) {
        const auto* p = static_cast<const uint8_t*>(d);
        pending.insert(pending.end(), p, p + n);
        return pending.size() < kBlock * 4 || flush();
    };
    result = RepairZip(src, sink, cancel, report);
    ::close(in);
    // The last bytes are still in pending, so the flush must come before fsync, and both before
    // the replacement, or the target could be swapped for incomplete data.
    bool ok = result.Code == 0 && flush() && ::fsync(out) == 0;
    // close stands first so that it runs even when ok is already false; an error it reports counts
    // as a failed write.
    ok = ::close(out) == 0 && ok;
    if (result.Code == 0 && !ok) result.Code = 505;
    if (result.Code == 0 && !platform::ReplaceFile(tempPath, target)) result.Code = 505;
    // Covers a failed or cancelled repair as well as a failed replacement, so no temporary file is
    // left behind.
    if (result.Code != 0) ::unlink(tempPath.c_str());
    return result;
}

}  // namespace vornix::vendorzip
