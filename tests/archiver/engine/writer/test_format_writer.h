/*
 * Gives the writer tests a complete archive format that is small enough to check byte by byte,
 * from both sides. TTestFormatWriter fills in the steps that TCompBase leaves to a format: it
 * builds headers in one fixed block, lists and renames old entries, and ends the archive. Parse
 * and Unpack read the result back with code of their own, so a mistake in the writer is not hidden
 * by a matching one in its reader. WriterTest joins the two: a test calls Prepare, makes sources
 * with Put, calls Run and parses the bytes found at arc.
 */
#pragma once
// A small archive format that exists only for the writer-base tests, and its
// writer on top of TCompBase. An entry is
//   "TFWE" method:u16 nameLen:u16 crc:u32 packed:u64 unpacked:u64
//   dosDate:u32 attr:u32 extraLen:u16 encryption:u8 reserved:u8  (40 bytes)
//   name, extra field, packed data
// and the archive ends with "TFWZ" count:u32 (the entries written). A
// self-extracting form has any stub in front of the first entry; the LHA
// flavour ends its entries with one 0 byte before the trailer.
#include <gtest/gtest.h>
#include <utime.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "archiver/engine/crypto/aes_cipher.h"
#include "tests/archiver/engine/crypto/cipher_test_streams.h"
#include "archiver/engine/streams/code_streams.h"
#include "archiver/engine/streams/file_streams.h"
#include "archiver/engine/streams/memory_streams.h"
#include "archiver/engine/scan/name_selection.h"
#include "archiver/engine/crypto/trad_cipher.h"
#include "archiver/engine/writer/writer_base.h"
#include "rtl/le.h"
#include "tests/support/test_support.h"

namespace tfw {

using namespace vornix;
using enginetest::MemSource;

// Length of the fixed part in front of the name. The offsets used below are method 4, name length
// 6, CRC 8, packed size 12, unpacked size 20, date 28, attributes 32, extra length 36 and
// encryption 38; the writer and Parse have to agree on them.
inline constexpr size_t kHead = 40;

// The header under construction lives in local_, which the base reaches through HeaderBlock and
// GetHeadPtr. What is known about entries already in the archive lives in the header list that the
// base passes in.
class TTestFormatWriter : public TCompBase {
public:
    // `plain` and `sfx` are the types the writer reports for its archives
    // (atBh/atBhExe by default; atLha/atLhaExe for the end-byte flavour).
    explicit TTestFormatWriter(TArcType plain = TArcType::atBh, TArcType sfx = TArcType::atBhExe)
        : plain_(plain), sfx_(sfx) {
        arcType_ = plain;
        SetClassDefaultExt(".tfw");
        AllowedMethods = TCompressMethods{TCompressMethod::cmStore, TCompressMethod::cmDeflate,
                                          TCompressMethod::cmTarGzip};
        compressMethod_ = TCompressMethod::cmDeflate;
        // Points the base at this object's own array. That is done in the constructor body, when
        // local_ already exists.
        HeaderBlock = local_.data();
        HeaderBlockLength = kHead;
        DeleteOptions = TDeleteOptions::doFinal;
    }

    // When false, WriteArchiveTrailer refuses, as a format that cannot end an
    // archive after a cancel does.
    bool TrailerAllowed = true;
    // The names of the entries the run's header list reported.
    std::vector<std::string> Reported;

    // Ignored on purpose of the type's source: SetArchiveFile finds the type from the contents of
    // the file.
    void SetArcType(TArcType) override {}
    // The base takes the name first, since GetArchiveFile is read back here. A tar.gz type is kept
    // as it is; otherwise the type starts as the plain one and changes only if the file shows a
    // stub.
    void SetArchiveFile(const String& value) override {
        TCompBase::SetArchiveFile(value);
        if (ArcType() == TArcType::atTarGZip) return;
        arcType_ = plain_;
        std::ifstream in(GetArchiveFile(), std::ios::binary);
        if (!in) return;
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t e = bytes.find("TFWE"), z = bytes.find("TFWZ");
        // A marker that is not found gives npos, the largest value, so min picks the one that
        // exists, and npos remains only when both are missing. With a 5-byte stub before the first
        // "TFWE", first is 5: the type becomes the self-extracting one and ArchiveStart is 5.
        const size_t first = std::min(e, z);
        if (first != std::string::npos && first > 0) {
            arcType_ = sfx_;
            ArchiveStart = Int64(first);
        }
    }

    Word GetHeadSize() override { return Word(kHead); }
    uint8_t* GetHeadPtr() override { return local_.data(); }

    // Starts the header with what is known before packing. Method, CRC and packed size stay 0
    // until CompleteEntryHeader runs.
    void InitEntryHeader(const TCompressEntryInfo& info) override {
        local_.fill(0);
        std::memcpy(local_.data(), "TFWE", 4);
        rtl::PutLE64(local_.data() + 20, uint64_t(info.UnpackedSize));
        rtl::PutLE32(local_.data() + 28, uint32_t(info.DosDate));
        rtl::PutLE32(local_.data() + 32, uint32_t(info.Attr));
        rtl::PutLE16(local_.data() + 6, Word(ArchiveName(EntryFileName).size()));
    }
    // Fills in what is known only after the data has been packed. It does not clear the block, so
    // the marker, date and attributes from InitEntryHeader remain, and that method has to run
    // first for each entry.
    void CompleteEntryHeader(Int64 packed, Int64 unpacked) override {
        const auto* item = static_cast<const TCompressFileInfo*>(CurCompressItem);
        rtl::PutLE16(local_.data() + 4, MethodCode);
        rtl::PutLE16(local_.data() + 6, Word(ArchiveName(EntryFileName).size()));
        rtl::PutLE32(local_.data() + 8, EntryCrc);
        rtl::PutLE64(local_.data() + 12, uint64_t(packed));
        rtl::PutLE64(local_.data() + 20, uint64_t(unpacked));
        // The item pointer may be null, so it is tested before use. Kinds 1 to 3 announce an extra
        // field of 11 bytes; with any other kind its length is 0. GetEntryLength relies on this
        // number to find the next entry.
        const bool aes = EntryEncrypted && item && item->Encryption >= 1 && item->Encryption <= 3;
        rtl::PutLE16(local_.data() + 36, aes ? Word(11) : Word(0));
        local_[38] = EntryEncrypted && item ? item->Encryption : 0;
    }
    void FileInfoToHeader(std::vector<uint8_t>& header, const TCompressEntryInfo& info) override {
        // Only elements added by the resize are set to 0. The name length, method, CRC and packed
        // size are not written here.
        header.resize(kHead);
        std::memcpy(header.data(), "TFWE", 4);
        rtl::PutLE64(header.data() + 20, uint64_t(info.UnpackedSize));
        rtl::PutLE32(header.data() + 28, uint32_t(info.DosDate));
        rtl::PutLE32(header.data() + 32, uint32_t(info.Attr));
    }
    void HeaderToFileInfo(const std::vector<uint8_t>& header, const TCompressFileInfo&,
                          TCompressEntryInfo& info) override {
        // Reset first, so a header that is too short gives an empty record and not values from an
        // earlier entry.
        info = TCompressEntryInfo{};
        if (header.size() < kHead) return;
        info.PackedSize = Int64(rtl::GetLE64(header.data() + 12));
        info.UnpackedSize = Int64(rtl::GetLE64(header.data() + 20));
        info.DosDate = Integer(rtl::GetLE32(header.data() + 28));
        info.Attr = Integer(rtl::GetLE32(header.data() + 32));
    }
    // Length of the whole stored entry: a 5-byte name, an 11-byte extra field and 100 packed bytes
    // give 40 + 5 + 11 + 100 = 156. A header that is too short gives 0.
    Int64 GetEntryLength(const std::vector<uint8_t>& header, const TCompressFileInfo&) override {
        if (header.size() < kHead) return 0;
        const Int64 fixed = Int64(kHead) + rtl::GetLE16(header.data() + 6) + rtl::GetLE16(header.data() + 36);
        const uint64_t packed = rtl::GetLE64(header.data() + 12);
        // A damaged packed size (the writer-update fuzz target feeds any)
        // saturates instead of overflowing.
        if (packed > uint64_t(std::numeric_limits<Int64>::max() - fixed)) return std::numeric_limits<Int64>::max();
        return fixed + Int64(packed);
    }
    void StoreEntryHeader(Integer pos, Integer, TCompressHeaderObj& list) override {
        // Keeps a copy of the finished header with the list item, because local_ is used again for
        // the next entry.
        list.Extras(pos).assign(local_.begin(), local_.end());
    }
    void EndEntry() override {
        if (OnEnd) OnEnd(this, EntryFileName, true);
    }

    // Walks the old archive from header to header and adds each entry to the list. The walk ends
    // at the first position without the entry marker, such as the trailer or the end byte, or at a
    // header or name that is cut short.
    void ReadArchiveEntries(TStream32& old, TCompressHeaderObj& list) override {
        Int64 pos = ArchiveStart < 0 ? 0 : ArchiveStart;
        for (;;) {
            std::vector<uint8_t> header(kHead);
            old.Seek(pos, TSeekOrigin::soBeginning);
            // The marker is read by itself because the trailer has only 8 bytes, and a read of a
            // full header there would come up short.
            if (old.Read(header.data(), 4) != 4 || std::memcmp(header.data(), "TFWE", 4) != 0) break;
            if (old.Read(header.data() + 4, kHead - 4) != Int64(kHead - 4)) break;
            std::string name(rtl::GetLE16(header.data() + 6), '\0');
            if (old.Read(name.data(), Int64(name.size())) != Int64(name.size())) break;
            TCompressFileInfo rec;
            rec.Offset = pos;
            rec.Action = compress_action::kKeep;
            // An entry to be deleted is still listed, marked kDrop. The trailer count and
            // ReportEntries skip it by that mark.
            if (Switch == TSwitch::swDelete && IsNameSelected(*this, name, FileSpec, ExcludeSpec)) {
                rec.Action = compress_action::kDrop;
                ++FilesDeleted;
            }
            list.AddItem(rec, name, 0, header.data(), Integer(kHead));
            // An entry longer than the rest of the file is the last one; the
            // base meets its short data when it copies it.
            const Int64 length = GetEntryLength(header, rec);
            // Written as a subtraction because length may be the largest Int64, and adding pos to
            // it would overflow.
            if (length > old.Size() - pos) break;
            // A length is at least kHead here, so the walk moves forward each time and ends.
            pos += length;
        }
    }

    // Copies one entry under a new name. The old stream has to stand at the start of the entry.
    // Only the name and its length change; the extra field and the packed data are copied as they
    // are, so nothing is unpacked or decrypted.
    void RenameEntry(TStream32& old, TStream32& out, TCompressHeaderObj& list, Integer pos) override {
        std::vector<uint8_t> header = list.Extras(pos);
        const Int64 start = old.Position();
        const Int64 oldNameLength = rtl::GetLE16(header.data() + 6);
        // The extra field and the packed data follow each other, so they are moved as one block.
        const Int64 rest = rtl::GetLE16(header.data() + 36) + Int64(rtl::GetLE64(header.data() + 12));
        const std::string name = ArchiveName(list.Names(pos));
        rtl::PutLE16(header.data() + 6, Word(name.size()));
        // Taken before the first write, when the size of the output is the place where this entry
        // will start.
        list.GetItem(pos)->Offset = out.Size();
        out.WriteBuffer(header.data(), Int64(kHead));
        out.WriteBuffer(name.data(), Int64(name.size()));
        std::vector<uint8_t> data(static_cast<size_t>(rest));
        // Skips the old header and the old name, whose length can differ from the new one: an
        // entry at 100 with a 5-byte name has its rest at 145.
        old.Seek(start + Int64(kHead) + oldNameLength, TSeekOrigin::soBeginning);
        old.ReadBuffer(data.data(), rest);
        out.WriteBuffer(data.data(), rest);
        // The list must carry the new name length too, or lengths worked out from it later would
        // be wrong.
        list.Extras(pos) = header;
    }

    void WriteEmptyArchive(TStream32& out) override {
        WriteTrailer(out, 0);
        // Tells WriteArchiveTrailer that the trailer is already there, so that it does not add a
        // second one.
        emptyWritten_ = true;
    }
    bool WriteArchiveTrailer(TStream32& out, TCompressHeaderObj& list) override {
        if (!TrailerAllowed) return false;
        if (emptyWritten_) {
            // The flag holds for one call only, so a later run of the same writer gets its own
            // trailer.
            emptyWritten_ = false;
            return true;
        }
        // Counts the entries that are really in the output, leaving out those marked as dropped.
        uint32_t count = 0;
        for (Integer i = 0; i < list.Count(); ++i)
            if (list.GetItem(i)->Action != compress_action::kDrop) ++count;
        WriteTrailer(out, count);
        return true;
    }
    void ReportEntries(TCompressHeaderObj& list) override {
        // Cleared so that the names are those of the last run alone.
        Reported.clear();
        for (Integer i = 0; i < list.Count(); ++i)
            if (list.GetItem(i)->Action != compress_action::kDrop) Reported.push_back(list.Names(i));
    }

    // Steps through the archive one entry per call, with NextHeaderOffset as the only state
    // between calls. When no further entry is found it sets the offset back to 0 and returns
    // false.
    bool ReadHeader(String& name, TStream32& s, Integer&) override {
        std::vector<uint8_t> header(kHead);
        s.Seek(NextHeaderOffset, TSeekOrigin::soBeginning);
        if (s.Read(header.data(), Int64(kHead)) != Int64(kHead) || std::memcmp(header.data(), "TFWE", 4) != 0) {
            NextHeaderOffset = 0;
            return false;
        }
        name.assign(rtl::GetLE16(header.data() + 6), '\0');
        s.Read(name.data(), Int64(name.size()));
        const Int64 length = GetEntryLength(header, TCompressFileInfo{});
        // An entry that claims more than the rest of the file moves the offset to the end of the
        // file, so the next call finds no header and stops. The comparison subtracts because the
        // length may be the largest Int64.
        NextHeaderOffset = length > s.Size() - NextHeaderOffset ? s.Size() : NextHeaderOffset + length;
        return true;
    }

    // The tar.gz flavour: the "gzip" step prefixes the finished archive.
    void FinishArchive() override {
        std::ifstream in(OutputFileName, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Opening the output empties it, so the input is read completely before this point.
        std::ofstream out(GetArchiveFile(), std::ios::binary);
        out << "GZ" << bytes;
    }

    using TCustomCClass::ArchiveName;
    using TCustomCClass::EntryDeflateType;

private:
    static void WriteTrailer(TStream32& out, uint32_t count) {
        uint8_t t[8];
        std::memcpy(t, "TFWZ", 4);
        rtl::PutLE32(t + 4, count);
        // The position of the stream may be anywhere, while the trailer belongs behind the last
        // byte.
        out.Seek(0, TSeekOrigin::soEnd);
        out.WriteBuffer(t, 8);
    }

    std::array<uint8_t, kHead> local_{};
    TArcType plain_;
    TArcType sfx_;
    // True from WriteEmptyArchive until the next WriteArchiveTrailer that is allowed to run.
    bool emptyWritten_ = false;
};

// ---- Reading the format back -----------------------------------------------------------

struct Entry {
    std::string name;
    uint16_t method = 0;
    uint32_t crc = 0;
    uint64_t packed = 0;
    uint64_t unpacked = 0;
    uint32_t dosDate = 0;
    uint32_t attr = 0;
    uint8_t encryption = 0;
    // The extra field as stored, not interpreted here.
    std::string extra;
    std::string data;     // the packed bytes
    // Lets a test compare an entry that was kept byte for byte with its earlier form.
    std::string raw;      // the whole entry as stored
};

// What Parse found. The parts are filled in as far as the reading got, so a damaged archive still
// shows its stub and its complete entries while ok is false.
struct Archive {
    bool ok = false;
    std::string stub;
    std::vector<Entry> entries;
    bool endByte = false;
    bool trailer = false;
    uint32_t count = 0;
    // Position just behind the trailer; it stays 0 when there is none.
    size_t trailerEnd = 0;
};

inline Archive Parse(const std::string& bytes) {
    Archive a;
    // The first marker of either kind ends the stub. An archive without entries has only the
    // trailer marker, and min still finds it because a missing marker gives the largest value.
    size_t pos = std::min(bytes.find("TFWE"), bytes.find("TFWZ"));
    if (pos == std::string::npos) return a;
    a.stub = bytes.substr(0, pos);
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    while (pos + kHead <= bytes.size() && bytes.compare(pos, 4, "TFWE") == 0) {
        Entry e;
        e.method = rtl::GetLE16(p + pos + 4);
        const size_t nameLen = rtl::GetLE16(p + pos + 6);
        e.crc = rtl::GetLE32(p + pos + 8);
        e.packed = rtl::GetLE64(p + pos + 12);
        e.unpacked = rtl::GetLE64(p + pos + 20);
        e.dosDate = rtl::GetLE32(p + pos + 28);
        e.attr = rtl::GetLE32(p + pos + 32);
        const size_t extraLen = rtl::GetLE16(p + pos + 36);
        e.encryption = p[pos + 38];
        const size_t total = kHead + nameLen + extraLen + size_t(e.packed);
        // An entry that runs past the end is not added. The result is returned with the entries
        // before it and with ok false.
        if (pos + total > bytes.size()) return a;
        e.name = bytes.substr(pos + kHead, nameLen);
        e.extra = bytes.substr(pos + kHead + nameLen, extraLen);
        e.data = bytes.substr(pos + kHead + nameLen + extraLen, size_t(e.packed));
        e.raw = bytes.substr(pos, total);
        a.entries.push_back(e);
        pos += total;
    }
    // The end byte is noted but does not decide ok; a test for the flavour that needs it has to
    // look at endByte.
    if (pos < bytes.size() && bytes[pos] == '\0') {
        a.endByte = true;
        ++pos;
    }
    if (pos + 8 <= bytes.size() && bytes.compare(pos, 4, "TFWZ") == 0) {
        a.trailer = true;
        a.count = rtl::GetLE32(p + pos + 4);
        a.trailerEnd = pos + 8;
    }
    // Bytes behind the trailer make the archive bad. The count is not compared with the number of
    // entries here, so that is left to the test.
    a.ok = a.trailer && a.trailerEnd == bytes.size();
    return a;
}

inline Archive ParseFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return Parse(bytes);
}


// The plain content of an entry; `ok` false when a cipher check or the
// inflater fails.
inline std::string Unpack(const Entry& e, const std::string& password, bool& ok) {
    // Undoes the layers in reverse order: first the cipher, then deflate, then the check of the
    // content.
    ok = true;
    std::string data = e.data;
    if (e.encryption >= 1 && e.encryption <= 3) {
        const size_t salt = AesSaltLength(e.encryption);
        MemSource src(data);
        TkqvAES dec(&src, nullptr);
        int64_t overhead = 0;
        // A failure here means there is no usable key, so the result is empty and not some
        // garbage.
        if (!dec.BeginDecrypt(password, overhead, e.encryption)) {
            ok = false;
            return {};
        }
        // The data is laid out as salt, 2 check bytes, encrypted body and authentication code;
        // only the body is cut out for decryption.
        std::string body = data.substr(salt + 2, data.size() - salt - 2 - AesMacLength);
        dec.DecryptBuffer(body.data(), body.size());
        // The body was decrypted from a copy, so the source is moved to the authentication code by
        // hand before EndDecrypt reads and compares it.
        src.Seek(int64_t(data.size() - AesMacLength));
        if (!dec.EndDecrypt()) ok = false;
        data = body;
    } else if (e.encryption == 7) {
        std::array<uint8_t, 24> buf{};
        std::memcpy(buf.data() + 12, data.data(), 12);
        vornix::TZipCryptKeys keys;
        // The first 12 bytes are the cipher's header and not content. Checking them also sets up
        // the keys that ZipCryptDecrypt goes on with, so this has to come first, and the header is
        // cut off afterwards.
        if (!CheckZipCryptHeader(keys.Data, buf, 0, e.crc, password, 0)) {
            ok = false;
            return {};
        }
        data = data.substr(12);
        ZipCryptDecrypt(keys.Data, data.data(), data.size());
    }
    if (e.method == 8) {
        TMemoryStream32 in;
        in.WriteBuffer(data.data(), int64_t(data.size()));
        // Writing left the position at the end, and the inflater reads from where the stream
        // stands.
        in.Seek(0, TSeekOrigin::soBeginning);
        TDecompressStream ds(&in, -15, 0);
        std::string out(size_t(e.unpacked), '\0');
        // The size comes from the header, so fewer inflated bytes than it promises clear ok. An
        // empty entry does not call Read at all.
        if (!out.empty() && ds.Read(out.data(), int64_t(out.size())) != int64_t(out.size())) ok = false;
        data = out;
    }
    // Kinds 1 to 3 have been checked by their authentication code above, so the CRC is compared
    // only for the others.
    if (e.encryption < 1 || e.encryption > 3) {
        if (Crc32Of(data.data(), data.size()) != e.crc) ok = false;
    }
    return data;
}

// ---- Test fixture ---------------------------------------------------------------------


namespace fs = std::filesystem;

// Keeps sources, temporary files and the archive apart in one folder per test, so that a mask over
// src never picks up the archive and TempCount sees only what a writer left behind.
class WriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        src = tmp / "src";
        temp = tmp / "temp";
        fs::create_directories(src);
        fs::create_directories(temp);
        arc = (tmp / "a.tfw").string();
    }

    void Prepare(TTestFormatWriter& w) {
        // SetUp has already made this folder, so no question about a missing folder comes up.
        w.SetTempDir(temp.string());
        w.OnError = [this](rtl::TObject*, const std::string&, const std::string& ext, const std::string&, int code) {
            codes.push_back(code);
            exts.push_back(ext);
        };
    }

    // A source file with a fixed modification time (seconds since 1970).
    void Put(const std::string& rel, const std::string& content, int64_t mtime = 1600000000) {
        const fs::path p = src / rel;
        fs::create_directories(p.parent_path());
        testsupport::WriteFile(p, content);
        // Sets access and modification time alike. It has to follow the write, which gives the
        // file the current time.
        struct utimbuf t {time_t(mtime), time_t(mtime)};
        ::utime(p.c_str(), &t);
    }

    // Runs one writer over `spec` lines with `sw`.
    Integer Run(TTestFormatWriter& w, TSwitch sw, const std::vector<std::string>& spec) {
        // Done on each run, because the type and the start of the archive are read from the file
        // as it is now, and a run before may have changed it.
        w.SetArchiveFile(arc);
        w.Switch = sw;
        // Lines of an earlier run are removed, so one writer can be run several times.
        w.FileSpec.Clear();
        for (const auto& s : spec) w.FileSpec.Add(s);
        return w.Compress();
    }

    std::string SrcMask() const { return (src / "*").string(); }
    std::string ArchiveBytes() const { return testsupport::ReadFile(arc); }
    // Looks through the codes of all runs so far in the test, since nothing clears them in
    // between.
    bool Reported(int code) const { return std::find(codes.begin(), codes.end(), code) != codes.end(); }
    size_t TempCount() const {
        // Counts files at any depth but not folders; 0 means the writer left no temporary file
        // behind.
        size_t n = 0;
        for (auto it = fs::recursive_directory_iterator(temp); it != fs::recursive_directory_iterator(); ++it)
            if (!it->is_directory()) ++n;
        return n;
    }
    static std::vector<std::string> Names(const Archive& a) {
        std::vector<std::string> n;
        for (const auto& e : a.entries) n.push_back(e.name);
        // Sorted, so a comparison does not depend on the order in which the folder was listed.
        std::sort(n.begin(), n.end());
        return n;
    }

    testsupport::TempDir tmp;
    fs::path src;
    fs::path temp;
    std::string arc;
    // Grows together with exts: the same index in both belongs to the same error.
    std::vector<int> codes;
    std::vector<std::string> exts;
};

}  // namespace tfw
