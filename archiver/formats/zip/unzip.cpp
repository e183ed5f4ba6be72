// The run driver of the zip reader: construction, the two passes, the
// traditional-cipher password check, names, and the parts of split and
// spanned sets.
#include "archiver/formats/zip/unzip.h"

#include <algorithm>
#include <limits>

#include "archiver/engine/crypto/aes_cipher.h"
#include "archiver/engine/files/oem_codepage.h"
#include "archiver/engine/component/pack_globals.h"
#include "archiver/engine/files/pack_paths.h"
#include "archiver/engine/zip/zip_names.h"

namespace vornix {

namespace {

constexpr size_t kAesStrengthOffset = 8;

// Far beyond any part: DiskMatches then judges a further disk by its label,
// since the bytes that continue an entry start no header.
constexpr Int64 kContinuationOffset = std::numeric_limits<Int64>::max() / 4;

}  // namespace

// ---- The set input ---------------------------------------------------------------------

TStream32* TZipSetInput::Part() const { return owner_.archive_ ? owner_.archive_->get() : nullptr; }

bool TZipSetInput::Buffered() const { return bufGeneration_ == owner_.partGeneration_ && Part() != nullptr; }

int64_t TZipSetInput::Read(void* buffer, int64_t count) {
    if (count <= 0) return 0;
    if (left_ >= 0) count = std::min<int64_t>(count, left_);
    auto* p = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        TStream32* part = Part();
        if (!part) break;
        if (!Buffered()) DropBuffer();
        if (bufPos_ < bufLen_) {
            const size_t n = size_t(std::min<int64_t>(int64_t(bufLen_ - bufPos_), count - done));
            std::copy_n(buf_.data() + bufPos_, n, p + done);
            bufPos_ += n;
            done += int64_t(n);
            continue;
        }
        int64_t n;
        if (count - done >= int64_t(kReadAhead)) {
            // Entry data in big blocks goes straight to the caller. The part
            // stands where the (used up) block ended, which is where the
            // caller is.
            DropBuffer();
            n = part->Read(p + done, count - done);
            if (n > 0) done += n;
        } else {
            const Int64 start = Buffered() ? bufStart_ + Int64(bufLen_) : part->Seek(0, TSeekOrigin::soCurrent);
            if (buf_.size() < kReadAhead) buf_.resize(kReadAhead);
            n = part->Read(buf_.data(), int64_t(kReadAhead));
            bufStart_ = start;
            bufPos_ = 0;
            bufLen_ = n > 0 ? size_t(n) : 0;
            bufGeneration_ = owner_.partGeneration_;
        }
        if (n > 0) continue;
        // This part has ended; a split or spanned set goes on in the next.
        DropBuffer();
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
    const bool buffered = Buffered();
    const int64_t before = buffered ? bufStart_ + int64_t(bufPos_) : part->Seek(0, TSeekOrigin::soCurrent);
    int64_t target = offset;
    if (origin == TSeekOrigin::soCurrent) target = before + offset;
    else if (origin == TSeekOrigin::soEnd) target = part->Size() + offset;
    int64_t after;
    if (buffered && target >= bufStart_ && target <= bufStart_ + int64_t(bufLen_)) {
        bufPos_ = size_t(target - bufStart_);
        after = target;
    } else {
        DropBuffer();
        after = target == before && origin == TSeekOrigin::soCurrent ? before
                                                                      : part->Seek(target, TSeekOrigin::soBeginning);
    }
    // Going back (the AES coder returning to the salt) makes those bytes
    // readable again.
    if (left_ >= 0 && before >= 0 && after >= 0) left_ = std::max<Int64>(0, left_ + (before - after));
    return after;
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
                if (ListFromLocalHeaders(input) > 0) ExtractLocalList(base);
            } else if (ListFromDirectory(input) > 0) {
                ExtractDirectoryList(base);
            }
        }
    } catch (const E_RAISE&) {
        // Reported where it was raised. Anything else goes on to the run
        // driver, which reports it.
    }
}

}  // namespace vornix
