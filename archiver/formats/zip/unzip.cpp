// The run driver of the zip reader: construction, the two passes, the
// traditional-cipher password check, names, and the parts of split and
// spanned sets.
#include "archiver/formats/zip/unzip.h"

#include <algorithm>
#include <limits>
#include <typeinfo>

#include "archiver/engine/crypto/aes_cipher.h"
#include "archiver/engine/files/oem_codepage.h"
#include "archiver/engine/component/pack_globals.h"
#include "archiver/engine/files/pack_paths.h"
#include "archiver/engine/streams/file_streams.h"
#include "archiver/engine/zip/zip_names.h"

namespace vornix {

namespace {

constexpr size_t kAesStrengthOffset = 8;

// Far beyond any part: DiskMatches then judges a further disk by its label,
// since the bytes that continue an entry start no header.
constexpr Int64 kContinuationOffset = std::numeric_limits<Int64>::max() / 4;

}  // namespace

// ---- The set input ---------------------------------------------------------------------

TStream32* TZipSetInput::Part() {
    TStream32* part = owner_.archive_ ? owner_.archive_->get() : nullptr;
    if (!part) return nullptr;
    if (generation_ != owner_.partGeneration_ || part != part_) {
        // Another part (or the first one seen): reading goes on where its
        // opener left it.
        generation_ = owner_.partGeneration_;
        part_ = part;
        bufLen_ = 0;
        // Only a plain file is read by position; a stream that adds to its
        // reads (the temporary output) is read through them.
        const auto& type = typeid(*part);
        handle_ = type == typeid(TFileStream32) || type == typeid(THandleStream32)
                      ? static_cast<THandleStream32*>(part)
                      : nullptr;
        pos_ = std::max<Int64>(part->Seek(0, TSeekOrigin::soCurrent), 0);
    }
    return part;
}

int64_t TZipSetInput::ReadPart(TStream32* part, Int64 at, void* buffer, int64_t count) {
    if (handle_) return handle_->ReadAtPosition(at, buffer, count);
    if (part->Seek(at, TSeekOrigin::soBeginning) != at) return 0;
    return part->Read(buffer, count);
}

int64_t TZipSetInput::Read(void* buffer, int64_t count) {
    if (count <= 0) return 0;
    if (left_ >= 0) count = std::min<int64_t>(count, left_);
    auto* p = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        TStream32* part = Part();
        if (!part) break;
        if (bufLen_ > 0 && pos_ >= bufStart_ && pos_ < bufStart_ + Int64(bufLen_)) {
            const size_t from = size_t(pos_ - bufStart_);
            const size_t n = size_t(std::min<int64_t>(int64_t(bufLen_ - from), count - done));
            std::copy_n(buf_.data() + from, n, p + done);
            pos_ += Int64(n);
            done += int64_t(n);
            continue;
        }
        int64_t n;
        if (count - done >= int64_t(readAhead_)) {
            // Entry data in big blocks goes straight to the caller.
            n = ReadPart(part, pos_, p + done, count - done);
            if (n > 0) {
                pos_ += n;
                done += n;
            }
        } else {
            if (buf_.size() < readAhead_) buf_.resize(readAhead_);
            n = ReadPart(part, pos_, buf_.data(), int64_t(readAhead_));
            bufStart_ = pos_;
            bufLen_ = n > 0 ? size_t(n) : 0;
        }
        if (n > 0) continue;
        // This part has ended; a split or spanned set goes on in the next.
        bufLen_ = 0;
        if (!owner_.NextDisk()) break;
    }
    if (left_ >= 0) left_ -= done;
    return done;
}

bool TZipSetInput::Skip(Int64 count) {
    uint8_t scratch[4096];
    while (count > 0) {
        const int64_t want = std::min<int64_t>(count, int64_t(sizeof scratch));
        const int64_t got = Read(scratch, want);
        if (got <= 0) return false;
        count -= got;
    }
    return true;
}

int64_t TZipSetInput::Seek(int64_t offset, TSeekOrigin origin) {
    TStream32* part = Part();
    if (!part) return -1;
    const int64_t before = pos_;
    int64_t target = offset;
    if (origin == TSeekOrigin::soCurrent) target = before + offset;
    else if (origin == TSeekOrigin::soEnd) target = part->Size() + offset;
    // As a file refuses a position before its start.
    if (target < 0) return -1;
    pos_ = target;
    // Going back (the AES coder returning to the salt) makes those bytes
    // readable again.
    if (left_ >= 0) left_ = std::max<Int64>(0, left_ + (before - target));
    return target;
}

int64_t TZipSetInput::Size() {
    TStream32* part = Part();
    return part ? part->Size() : 0;
}

// ---- Component -----------------------------------------------------------------------------

TUnZip::TUnZip(rtl::TComponent* owner) : TUnBase(owner) {
    DiskSpann = std::make_unique<TDiskSpannObj>();
    SeedDataKeys = std::make_unique<TSeedKeys>(ZipKeys, ZipCryptSet::Data);
    SeedHeaderKeys = std::make_unique<TSeedKeys>(ZipKeys, ZipCryptSet::Header);
}

TUnZip::~TUnZip() = default;

TEncryptionMethod TUnZip::EntryEncryptionMethod(Word flags, bool countOverhead) {
    if ((flags & 1) == 0) return TEncryptionMethod::emNone;
    if (HasStrongCryptExtra) return TEncryptionMethod::emUnsupported;
    if (HasAesExtra) {
        const int strength = AesExtra.U8(kAesStrengthOffset);
        if (countOverhead && AesValidStrength(strength))
            PackedTotal -= Int64(AesSaltLength(strength) + AesVerifierLength);
        switch (strength) {
            case 1: return TEncryptionMethod::emAes2_128;
            case 2: return TEncryptionMethod::emAes2_192;
            case 3: return TEncryptionMethod::emAes2_256;
            default: return TEncryptionMethod::emUnsupported;
        }
    }
    if (countOverhead) PackedTotal -= Int64(ZipCryptHeaderSize);
    return TEncryptionMethod::emZip_V2;
}

bool TUnZip::CheckPassword(std::span<uint8_t, 2 * ZipCryptHeaderSize> header) {
    return CheckZipCryptHeader(ZipCryptKeys(ZipCryptSet::Data), header, LocalHeader.Flags(), localCrc_, Password, LocalHeader.Time());
}

String TUnZip::ConvertName(const String& raw, Word flags, int host) const {
    // The extra field just parsed may hold a Unicode Path for these bytes.
    return BackslashToSlash(DecodeZipEntryName(raw, flags, host, ExtraField, TranslateOemChar ? OemCodePage() : 0));
}

// ---- Parts of split and spanned sets -------------------------------------------------------

bool TUnZip::IsSplitSet() const { return ArcType() == TArcType::atZipMV || ArcType() == TArcType::atZipDS; }

bool TUnZip::OpenDisk(Integer disk) {
    if (!archive_) return false;
    if (disk == currentDisk_ && *archive_) return true;
    if (disk < 0 || disk >= diskCount_) return false;
    // Whatever happens below, the stream in *archive_ is another one now.
    ++partGeneration_;
    if (ArcType() == TArcType::atZipMV) {
        // The parts are a.z01, a.z02 ... and the archive itself last.
        if (!OpenNextExtractVolume(*archive_, disk, diskCount_)) return false;
        currentDisk_ = disk;
        return true;
    }
    if (ArcType() != TArcType::atZipDS) return false;
    // Removable disks come in the order the prompts ask for them: the first
    // one, then each next one; a disk already passed cannot come back.
    for (Integer attempts = 0; attempts <= diskCount_; ++attempts) {
        ++partGeneration_;
        const Int64 offset = disk == currentDisk_ + 1 ? kContinuationOffset : 0;
        if (!DiskSpann->ChangeDisk(*archive_, offset)) return false;
        currentDisk_ = DiskSpann->DiskIndex <= 1 ? diskCount_ - 1 : Integer(DiskSpann->DiskIndex) - 2;
        if (currentDisk_ == disk) return true;
        if (currentDisk_ > disk && DiskSpann->DiskIndex > 1) return false;
    }
    return false;
}

bool TUnZip::NextDisk() {
    if (!IsSplitSet() || GetCancel() || currentDisk_ + 1 >= diskCount_) return false;
    return OpenDisk(currentDisk_ + 1);
}

// ---- The run ---------------------------------------------------------------------------------

void TUnZip::ExtractEntries(std::unique_ptr<TStream32>& stream, std::unique_ptr<TStream32>& base) {
    archive_ = &stream;
    list_.Init();
    listed_.clear();
    displacement_ = 0;
    ++partGeneration_;
    // The part holding the end record is the last; its number counts them.
    auto countDisks = [this] {
        Integer lastDisk = EndRecord.DiskNumber();
        if (IsLargeEndRecordSig(ZipEndSignature)) lastDisk = LargeEndRecord.DiskNumber();
        else if (ZipDirFlags.Contains(THeaderType::htEnding64) && lastDisk == 0xFFFF)
            lastDisk = Integer(std::min<uint32_t>(Zip64EndRecord.DiskNumber(), 0xFFFF));
        diskCount_ = IsSplitSet() ? lastDisk + 1 : 1;
        currentDisk_ = diskCount_ - 1;
    };
    countDisks();
    // The list and the stream variable belong to this run, however it ends.
    struct RunEnd {
        TUnZip& z;
        ~RunEnd() {
            z.list_.Clear();
            z.listed_.clear();
            z.archive_ = nullptr;
        }
    } runEnd{*this};

    try {
        if (ArcType() == TArcType::atZipDS) {
            auto report = [this](const String& fileName, const String& ext, const String& volume, Integer code) {
                ReportArchiveError(fileName, ext, volume, code);
            };
            DiskSpann->Init(this, CancelTarget, OnDiskInDrvErr, OnDiskWriteProtectErr, report, report);
            if (!DiskSpann->ChangeDisk(stream, 0)) return;
            ++partGeneration_;
            // The run may have started from another disk of the set, which
            // holds no end record; only the last disk's counts the disks.
            countDisks();
        }
        if (stream) {
            TZipSetInput input(*this);
            if (ZipDirFlags == THeaderTypeState{THeaderType::htLocal}) {
                if (ListFromLocalHeaders(input) > 0) ExtractLocalList(input, base);
            } else if (ListFromDirectory(input) > 0) {
                ExtractDirectoryList(input, base);
            }
        }
    } catch (const E_RAISE&) {
        // Reported where it was raised. Anything else goes on to the run
        // driver, which reports it.
    }
}

}  // namespace vornix
