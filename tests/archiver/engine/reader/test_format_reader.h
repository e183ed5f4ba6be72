#pragma once
// A small archive format of the tests' own, and a reader for it built on the
// reader base, so the base's run driver, selection, overwrite policy, output
// kinds, password search and CRC verdict can be driven end to end.
//
// The archive is a sequence of entries, each (little-endian):
//   u16 name length, name
//   u32 data length            bytes of data that follow the header
//   u32 crc                    CRC-32 of the plain data as a zip stores it
//   u16 flags                  zip general-purpose flags (bit 0 encrypted,
//                              bit 3 check byte from the DOS time)
//   u32 DOS date and time      date << 16 | time
//   u32 attributes             0x10 marks a folder
//   u8  AES strength           0 none, 1-3 WinZip AES (data = salt,
//                              verifier, ciphertext, code)
//   data
// Encrypted entries without AES carry the 12-byte traditional header in
// front of the data, as zip does.
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "archiver/engine/crypto/aes_cipher.h"
#include "archiver/codecs/crc.h"
#include "archiver/engine/files/pack_paths.h"
#include "archiver/engine/reader/reader_base.h"
#include "archiver/engine/files/safe_paths.h"
#include "rtl/le.h"

namespace testreader {

struct TestEntry {
    std::string name;
    std::string data;  // as stored (encrypted entries: header and ciphertext)
    uint32_t crc = 0;
    uint16_t flags = 0;
    uint32_t dosDate = 0x5A210000u;  // 2025-01-01 00:00
    uint32_t attr = 0x20;
    uint8_t aesStrength = 0;
};

inline TestEntry PlainEntry(const std::string& name, const std::string& content, uint32_t attr = 0x20) {
    TestEntry e;
    e.name = name;
    e.data = content;
    e.crc = vornix::Crc32Of(content.data(), content.size());
    e.attr = attr;
    return e;
}

inline TestEntry FolderEntry(const std::string& name) {
    TestEntry e;
    e.name = name;
    e.attr = 0x10;
    return e;
}

inline std::string BuildTestArchive(const std::vector<TestEntry>& entries) {
    std::string out;
    auto put = [&out](uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(char(uint8_t(v >> (8 * i))));
    };
    for (const auto& e : entries) {
        put(e.name.size(), 2);
        out += e.name;
        put(e.data.size(), 4);
        put(e.crc, 4);
        put(e.flags, 2);
        put(e.dosDate, 4);
        put(e.attr, 4);
        put(e.aesStrength, 1);
        out += e.data;
    }
    return out;
}

class TTestFormatReader : public vornix::TUnBase {
public:
    using String = vornix::String;
    using TStream32 = vornix::TStream32;
    using Integer = rtl::Integer;

    explicit TTestFormatReader(rtl::TComponent* owner = nullptr) : TUnBase(owner) {}

    // The type the reader claims after detection (the zip family, so the
    // base's block routines apply the zip ciphers).
    vornix::TArcType ForcedType = vornix::TArcType::atZip;
    // Runs inside ExtractEntries before anything is read (tests throw here).
    std::function<void()> BeforeEntries;
    // Runs once an entry's output is open, before its data (tests throw here).
    std::function<void()> AfterOutputOpened;
    // What the last run saw.
    bool StreamWasNull = false;
    int EntriesCalls = 0;
    std::vector<bool> Verdicts;

    void SetArchiveFile(const String& value) override {
        TUnBase::SetArchiveFile(value);
        if (!value.empty()) arcType_ = ForcedType;
    }

protected:
    struct Header {
        std::string name;
        uint32_t size = 0, crc = 0, dosDate = 0, attr = 0;
        uint16_t flags = 0;
        uint8_t aes = 0;
    };

    static bool ReadExact(TStream32& s, void* buf, int64_t n) { return n == 0 || s.Read(buf, n) == n; }

    static bool ReadHeader(TStream32& s, Header& h) {
        uint8_t b2[2];
        if (!ReadExact(s, b2, 2)) return false;
        h.name.assign(rtl::GetLE16(b2), '\0');
        uint8_t rest[19];
        if (!ReadExact(s, h.name.data(), int64_t(h.name.size())) || !ReadExact(s, rest, 19)) return false;
        h.size = rtl::GetLE32(rest);
        h.crc = rtl::GetLE32(rest + 4);
        h.flags = rtl::GetLE16(rest + 8);
        h.dosDate = rtl::GetLE32(rest + 10);
        h.attr = rtl::GetLE32(rest + 14);
        h.aes = rest[18];
        return true;
    }

    bool CheckPassword(std::span<uint8_t, 2 * vornix::ZipCryptHeaderSize> header) override {
        return vornix::CheckZipCryptHeader(ZipCryptKeys(vornix::ZipCryptSet::Data), header, current_.flags, current_.crc, Password, current_.dosDate & 0xFFFF);
    }

    void ExtractEntries(std::unique_ptr<TStream32>& stream, std::unique_ptr<TStream32>& base) override {
        ++EntriesCalls;
        Verdicts.clear();
        StreamWasNull = stream == nullptr;
        if (BeforeEntries) BeforeEntries();
        if (!stream) return;

        // Selection pass.
        vornix::TUnBaseHeaderObj list;
        stream->Seek(0, vornix::TSeekOrigin::soBeginning);
        for (;;) {
            const int64_t offset = stream->Position();
            Header h;
            if (!ReadHeader(*stream, h)) break;
            stream->Seek(h.size, vornix::TSeekOrigin::soCurrent);
            if (!IsEntrySelected(h.name, FileSpec, RecurseDirs, ExcludeSpec)) continue;
            vornix::TUnBaseHeaderObj::TRecord rec;
            rec.SetU64(0, uint64_t(offset));
            rec.SetU32(12, h.attr);
            list.AddItem(rec.data(), nullptr, 0);
            BytesTotal += h.size;
            PackedTotal += h.size;
        }
        BytesLeft = BytesTotal;

        // Extraction pass.
        for (int i = 0; i < list.Count() && !GetCancel(); ++i) {
            stream->Seek(int64_t(list.GetItem(i)->U64(0)), vornix::TSeekOrigin::soBeginning);
            if (!ReadHeader(*stream, current_)) break;
            ExtractOne(*stream, base);
        }
    }

private:
    void ExtractOne(TStream32& stream, std::unique_ptr<TStream32>& out) {
        const Header& h = current_;
        const int64_t dataStart = stream.Position();
        EntryInfo = {};
        EntryInfo.Flags = h.flags;
        EntryInfo.PackedSize = h.size;
        EntryInfo.UnpackedSize = h.size;
        EntryAttr = Integer(h.attr);
        EntryCrc = h.crc;
        auto skip = [&] {
            SkipEntryProgress(EntryInfo);
            stream.Seek(dataStart + h.size, vornix::TSeekOrigin::soBeginning);
        };
        if (!SetEntryName(h.name)) {
            skip();
            return;
        }
        const bool folder = (h.attr & 0x10) != 0;
        if (!BeginExtractEntry(folder)) {
            skip();
            return;
        }
        BeginEntryCrc();
        if (folder) {
            EntryEncrypted = false;
            if (WritesToFiles() && CreateStoredDirs) {
                const bool made = MakeEntryFolder(Integer(h.attr));
                if (made) PassEntryCrc();
                else FailEntryCrc();
            } else {
                PassEntryCrc();
            }
            Verdicts.push_back(CheckEntryCRC(32, h.crc));
            return;
        }

        EntryEncrypted = (h.flags & 1) != 0;
        DecryptFailed = false;
        ClearExtraState();
        int64_t dataLen = h.size;
        if (EntryEncrypted) {
            if (h.aes) {
                HasAesExtra = true;
                AesExtra.SetU16(0, 0x9901);
                AesExtra.SetU16(6, 0x4541);
                AesExtra.SetU8(8, h.aes);
                LocalHeader.SetU16(8, 99);
            } else {
                LocalHeader.SetU16(8, 0);
            }
            if (GetValidPassword(&stream)) {
                dataLen -= h.aes ? int64_t(vornix::AesSaltLength(h.aes) + vornix::AesVerifierLength +
                                           vornix::AesMacLength)
                                 : int64_t(vornix::ZipCryptHeaderSize);
            }
        }
        if (!OpenOutput(out, EntryFileName, StoredName)) {
            if (FileCount > 0) --FileCount;
            skip();
            Verdicts.push_back(CheckEntryCRC(32, h.crc));
            return;
        }
        if (AfterOutputOpened) AfterOutputOpened();
        if (EntryEncrypted && DecryptFailed) {
            if (FileCount > 0) --FileCount;
            skip();
        } else {
            std::vector<uint8_t> buf(4096);
            int64_t left = dataLen;
            while (left > 0 && !GetCancel()) {
                const Integer want = Integer(std::min<int64_t>(left, int64_t(buf.size())));
                const Integer got = ReadProc(&stream, buf.data(), EntryEncrypted, 0, want);
                if (got <= 0) break;
                BytesLeft -= got;
                WriteProc(out.get(), buf.data(), false, 32, got, 1);
                left -= got;
                ReportProgress(dataLen - left, dataLen, BytesTotal);
            }
            if (left > 0) FailEntryCrc();
            if (EntryEncrypted && h.aes) {
                // AE-2 stores no CRC: the authentication code decides.
                if (!AesCoder->EndDecrypt()) FailEntryCrc();
                else if (h.crc == 0) PassEntryCrc();
            }
        }
        CloseOutput(out, EntryFileName, Integer(h.attr), Integer(h.dosDate));
        Verdicts.push_back(CheckEntryCRC(32, h.crc));
    }

    Header current_;
};

}  // namespace testreader
