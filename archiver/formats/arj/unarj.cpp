#include "archiver/formats/arj/unarj.h"

#include <algorithm>
#include <string>

#include "archiver/codecs/arj_decode.h"
#include "archiver/codecs/crc.h"
#include "archiver/codecs/lzh_decode.h"
#include "archiver/engine/component/engine_errors.h"
#include "archiver/engine/reader/packed_left.h"
#include "archiver/engine/component/pack_globals.h"
#include "archiver/engine/streams/file_streams.h"
#include "platform/hooks.h"
#include "rtl/sysutils.h"

namespace vornix {

namespace {

constexpr Integer kVersionError = 25402;     // "Version error"
constexpr Integer kUnknownFileType = 25328;  // "Unknown file type"
constexpr Integer kAttrFolder = 0x10;
constexpr Int64 kCopyBlock = 32768;
// What the static decoder may still write once the entry's packed data has
// run out: the bits it holds then give at most one last block of 65535
// symbols of 256 bytes. Past that the data is damaged, whatever unpacked size
// the header claims.
constexpr Int64 kOutputAfterInputEnd = 65536 * 256 + 65536;

bool HasData(const TArjHeader& h) { return h.FileType == arj_type::kBinary || h.FileType == arj_type::kText; }

}  // namespace

void TUnARJ::ExtractEntries(std::unique_ptr<TStream32>& stream, std::unique_ptr<TStream32>& base) {
    headers_.clear();
    passwordGivenUp_ = false;
    splitFile_.clear();
    struct RunEnd {
        TUnARJ& z;
        ~RunEnd() {
            z.headers_.clear();
            z.splitFile_.clear();
            if (z.OutputKind == output_kind::kAppend) z.OutputKind = output_kind::kFile;
        }
    } runEnd{*this};
    if (!stream) return;
    PasswordAttempts = std::min(PasswordAttempts, kMaxPasswordAttempts);
    const String firstVolume = GetArchiveFile();
    // Volumes are numbered from the name of the first one (name.arj: 1).
    SetupVolumeNumbering();
    VolumeName = firstVolume;
    Int64 start = ArchiveStart;
    try {
        for (;;) {
            bool continues = false;
            headers_.clear();
            const bool sound = ListVolume(*stream, start, continues);
            if (!headers_.empty()) {
                BytesLeft = BytesTotal;
                ExtractVolume(*stream, base);
            }
            if (!sound || !continues || GetCancel()) break;
            // The set goes on: the next volume, asked for by name.
            if (!OnNextVolume) {
                ReportRequiredEvent("OnNextVolume");
                break;
            }
            String next = GetVolumeName(VolumeName, *VolumeCounter);
            stream.reset();
            if (!AskNextVolume(next, *VolumeCounter)) break;
            auto file = std::make_unique<TFileStream32>(next, file_mode::kOpenRead | file_mode::kShareDenyNone);
            if (file->Handle() < 0) {
                ArchiveSize = 0;
                ReportArchiveError(next, "", firstVolume, errors::kOpenError);
                break;
            }
            ArchiveSize = file->Size();
            stream = std::move(file);
            VolumeName = next;
            start = 0;
            BytesTotal = 0;
            PackedTotal = 0;
        }
    } catch (const E_RAISE&) {
        // Reported where it was raised.
    }
    VolumeName = firstVolume;
}

bool TUnARJ::ListVolume(TStream32& stream, Int64 start, bool& continues) {
    TZipTimerPause pause(&Timer);
    const TReadAt readAt = StreamReadAt(stream);
    const Int64 size = stream.Size();
    TArjHeader h;
    if (ParseArjHeader(readAt, start, size, true, h) != TArjParse::kOk) {
        ReportArchiveError(GetArchiveFile(), "", VolumeName, errors::kNotAnArchive);
        return false;
    }
    continues = h.ContinuedOnNext();
    Int64 pos = h.Next;
    while (!GetCancel()) {
        const TArjParse r = ParseArjHeader(readAt, pos, size, false, h);
        if (r == TArjParse::kEnd) return true;
        if (r != TArjParse::kOk) {
            ReportArchiveError(GetArchiveFile(), "", VolumeName, errors::kNotAnArchive);
            return false;
        }
        // Every step moves forward: Next lies behind the header.
        pos = h.Next;
        if (h.ContinuedOnNext()) continues = true;
        const String name = ArjNameToUtf8(h.Name, TranslateOemChar, OemCodePage());
        if (!IsEntrySelected(name, FileSpec, RecurseDirs, ExcludeSpec)) continue;
        if (h.MinVersion >= 4) {
            ReportArchiveError(name, "", VolumeName, kVersionError);
            continue;
        }
        if (h.Method > 4 || (h.Method == 4 && h.Version == 1)) {
            ReportArchiveError(name, "", VolumeName, errors::kUnsupportedMethod);
            continue;
        }
        headers_.push_back(h);
        PackedTotal += h.PackedSize;
        BytesTotal += h.UnpackedSize;
        if (rtl::Cardinal(h.DosDateTime) > rtl::Cardinal(MaxFileDate)) MaxFileDate = Integer(h.DosDateTime);
    }
    return true;
}

void TUnARJ::ExtractVolume(TStream32& stream, std::unique_ptr<TStream32>& base) {
    for (const TArjHeader& h : headers_) {
        if (GetCancel()) break;
        SetEntryFacts({.method = h.Method,
                       .flags = h.Flags,
                       .packed = h.PackedSize,
                       .unpacked = h.UnpackedSize,
                       .crc = h.Crc,
                       .attr = ArjDosAttr(h),
                       .date = FileDateToDateTime(Integer(h.DosDateTime))});
        // A Unix host's access mode is the file's mode; zero would say
        // nobody may read it, which no real file written that way meant.
        if (ArjHostIsUnix(h.HostOs) && (h.AccessMode & 0777) != 0) EntryUnixMode = h.AccessMode & 0777;
        else EntryUnixMode.reset();
        if (!SetEntryName(ArjNameToUtf8(h.Name, TranslateOemChar, OemCodePage()))) {
            SkipEntryProgress(EntryInfo);
            continue;
        }
        ExtractArjEntry(stream, base, h);
    }
}

bool TUnARJ::ExtractArjEntry(TStream32& stream, std::unique_ptr<TStream32>& base, const TArjHeader& h) {
    const bool garbled = h.Garbled();
    EntryEncrypted = garbled;
    DecryptFailed = false;
    TEntryJob job;
    job.attr = ArjDosAttr(h);
    job.dosDate = Integer(h.DosDateTime);
    job.crcWidth = 32;
    job.storedCrc = h.Crc;
    // The next part of a file split over volumes continues the file made
    // for its first part; anything else opens a normal output.
    job.append = WritesToFiles() && h.ContinuedFromPrevious() && !splitFile_.empty() && EntryFileName == splitFile_;
    if (job.append) {
        if (GetCancel()) return false;
        ++FileCount;
        job.begun = true;
    } else if (WritesToFiles() && h.ContinuedFromPrevious() && HasData(h)) {
        // The later part of a file whose first part this run did not write:
        // on its own it would replace a file of that name with a fragment.
        splitFile_.clear();
        SkipEntryProgress(EntryInfo);
        BeginEntryCrc();
        FailEntryCrc();
        return CheckEntryCRC(32, h.Crc);
    }
    job.silent = h.FileType == arj_type::kFolder || h.FileType == arj_type::kLabel;
    if (!HasData(h)) {
        job.settle = [this, &h] {
            if (h.FileType == arj_type::kFolder) return MakeFolderEntry(kAttrFolder);
            // A volume label names the disk; there is nothing to write.
            if (h.FileType == arj_type::kLabel) return true;
            ReportArchiveError(CurrentEntryName(), "", VolumeName, kUnknownFileType);
            if (FileCount > 0) --FileCount;
            return false;
        };
    }
    std::string key;
    job.refusal = [&]() -> Integer {
        if (!garbled) return 0;
        bool found = false;
        if (!passwordGivenUp_) {
            TZipTimerPause pause(&Timer);
            found = FindPassword(stream, h, key);
            if (!found) passwordGivenUp_ = true;
        }
        if (found) return 0;
        DecryptFailed = true;
        return kRefuseQuietly;
    };
    String written;
    job.decode = [&](TStream32* out) {
        const TWriteFn write = [this, out](const uint8_t* buf, uint32_t count) -> uint32_t {
            const Integer n = WriteProc(out, const_cast<uint8_t*>(buf), false, 32, Integer(count), 1);
            return n > 0 ? uint32_t(n) : 0;
        };
        const bool ok = EntryStatusOk(DecodeData(stream, h, key, write, false));
        written = EntryFileName;
        return ok;
    };
    const TEntryStep step = RunEntry(base, job);
    if (step == TEntryStep::Skipped) return false;
    // Begun: the split file waits no longer for a part of its own.
    splitFile_.clear();
    const bool passed = EntryPassed();
    if (step == TEntryStep::Decoded && passed && WritesToFiles() && h.ContinuedOnNext()) splitFile_ = written;
    return passed;
}

int TUnARJ::DecodeData(TStream32& stream, const TArjHeader& h, const std::string& key, const TWriteFn& write,
                       bool trial) {
    if (stream.Seek(h.DataStart, TSeekOrigin::soBeginning) != h.DataStart) return kEntryInputEnded;
    // The decoders see this entry's data bytes and nothing behind them.
    Int64 left = h.PackedSize;
    size_t keyPos = 0;
    bool inputEnded = false;
    Int64 afterEnd = 0;
    Int64 trialLeft = 0;
    EntryDecodeCallbacks cb = EntryCallbacks();
    if (trial) {
        cb.progress = nullptr;
        cb.bytesLeft = &trialLeft;
    }
    cb.read = [this, &stream, &left, &inputEnded, &key, &keyPos](uint8_t* buf, uint32_t count,
                                                                  bool decrypt) -> uint32_t {
        const Integer want = Integer(std::min<Int64>(left, Int64(count)));
        const Integer n = want > 0 ? ReadProc(&stream, buf, false, 0, want) : 0;
        if (n <= 0) {
            inputEnded = true;
            return 0;
        }
        left -= n;
        // Garbling: each byte XOR the next byte of the key, the key cycling
        // from the entry's first data byte.
        if (decrypt && !key.empty())
            for (Integer i = 0; i < n; ++i, keyPos = (keyPos + 1) % key.size()) buf[i] ^= uint8_t(key[keyPos]);
        return uint32_t(n);
    };
    cb.write = [&write, &inputEnded, &afterEnd](const uint8_t* buf, uint32_t count) -> uint32_t {
        if (inputEnded && (afterEnd += count) > kOutputAfterInputEnd) return 0;
        return write(buf, count);
    };
    EntryRecord rec;
    rec.Flags = h.Garbled() ? 1 : 0;
    rec.PackedSize = h.PackedSize;
    rec.UnpackedSize = h.UnpackedSize;
    int status = kEntryOk;
    switch (h.Method) {
        case 0: {
            // Stored data is its own unpacked form: sizes that disagree mean
            // a damaged or forged header.
            if (h.PackedSize != h.UnpackedSize) return kEntryPackedLeft;
            std::vector<uint8_t> buf(size_t(std::clamp<Int64>(h.UnpackedSize, 1, kCopyBlock)));
            Int64 remaining = h.UnpackedSize, done = 0;
            while (remaining > 0) {
                if (GetCancel()) return kEntryCancelled;
                const uint32_t got =
                    cb.read(buf.data(), uint32_t(std::min<Int64>(remaining, Int64(buf.size()))), h.Garbled());
                if (got == 0) return kEntryInputEnded;
                const uint32_t put = write(buf.data(), got);
                remaining -= got;
                done += got;
                if (!trial) {
                    BytesLeft -= got;
                    ReportProgress(done, h.UnpackedSize, BytesTotal);
                    platform::ProcessMessages();
                }
                if (put < got) return kEntryWriteFailed;
            }
            return kEntryOk;
        }
        case 1:
        case 2:
        case 3: {
            // One byte more than there is: the decoder's last request tells
            // the read callback that the data has run dry.
            rec.PackedSize = h.PackedSize + 1;
            const StaticLzhParams params = StaticLzhCallerParams(StaticLzhCaller::Arj, h.Garbled());
            DecodeStaticLzhEntry(params, cb, rec, &status);
            break;
        }
        case 4:
            DecodeArjMethod4(cb, rec, &status);
            break;
        default:
            ReportArchiveError(CurrentEntryName(), "", VolumeName, kUnknownFileType);
            return kEntryInvalidData;
    }
    // The declared size was produced with packed data never read: the
    // header's size and CRC describe a prefix of a longer stream.
    if (status == kEntryOk && PackedDataLeftOver(left)) return kEntryPackedLeft;
    return status;
}

bool TUnARJ::KeyDecodes(TStream32& stream, const TArjHeader& h, const std::string& key) {
    uint32_t crc = 0xFFFFFFFFu;
    const TWriteFn write = [&crc](const uint8_t* buf, uint32_t count) -> uint32_t {
        UpdateCrc32(buf, count, crc);
        return count;
    };
    return DecodeData(stream, h, key, write, true) == kEntryOk && (crc ^ 0xFFFFFFFFu) == h.Crc;
}

bool TUnARJ::FindPassword(TStream32& stream, const TArjHeader& h, std::string& key) {
    const String name = CurrentEntryName();
    for (Integer attempt = 0; attempt < PasswordAttempts && !GetCancel(); ++attempt) {
        // The password set is tried first; then the user is asked.
        String typed = attempt == 0 ? Password : String();
        if (typed.empty()) {
            if (!OnGetPassword) {
                ReportRequiredEvent("OnGetPassword");
                return false;
            }
            bool tryAgain = true;
            OnGetPassword(this, name, typed, ZipCryptKeys(ZipCryptSet::Header).Saved,
                          ZipCryptKeys(ZipCryptSet::Data).Saved, tryAgain);
            if (!tryAgain) return false;
            if (typed.empty()) continue;
        }
        key = ShiftChars(false, typed, h.PasswordModifier);
        if (KeyDecodes(stream, h, key)) {
            Password = typed;
            return true;
        }
        ReportArchiveError(name, "", VolumeName, errors::kInvalidPassword);
    }
    return false;
}

}  // namespace vornix
