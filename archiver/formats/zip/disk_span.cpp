/*
 * Copies the entries of a finished archive from a seekable stream to one disk after another, then
 * lets the record source write the directory and end records through the same object as sink.
 * WriteSet drives the run, and its output goes through Put, which calls NextDisk when FreeSpace is
 * used up. NextDisk closes the current file and PrepareDisk gets the next disk accepted and opens
 * a file on it. DiskNumber, FreeSpace, writtenHere_ and file_ describe the current disk and change
 * together, so a position is only valid after EnsureRoom has had its chance to change disks.
 * Failures travel up as false, and a user's refusal also sets the owner's cancel flag.
 */
#include "archiver/formats/zip/disk_span.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "archiver/engine/component/engine_errors.h"
#include "archiver/engine/crypto/header_cipher.h"
#include "archiver/engine/component/pack_globals.h"
#include "archiver/formats/zip/zip_writer.h"
#include "platform/hooks.h"

namespace vornix {

namespace {

constexpr Int64 kCopyBlock = 65536;

// A directory or a path that cannot be queried counts as no file; date is set only when the result
// is true.
bool FileExists(const String& path, rtl::TDateTime& date) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    date = DosDateTimeToDateTime(FileTimeToDosTime(int64_t(st.st_mtime)));
    return true;
}

}  // namespace

TDiskSpanObj::TDiskSpanObj(TZipBase& owner, TZipRecordSource& source) : owner_(owner), source_(source) {
    Sender = &owner;
    ReportProc = [this](const String& fileName, const String& ext, const String& volume, Integer code) {
        owner_.ReportArchiveError(fileName, ext, volume, code);
    };
    RaiseProc = ReportProc;
    NotReadyHandler = owner.OnDiskInDrvErr;
    WriteProtectHandler = owner.OnDiskWriteProtectErr;
    path_ = owner.GetArchiveFile();
    existingArchive_ = !owner.IsNewArchive;
}

TDiskSpanObj::~TDiskSpanObj() = default;

bool TDiskSpanObj::Cancelled() const { return owner_.GetCancel(); }

void TDiskSpanObj::Fail(Integer code, const String& extended) {
    owner_.ReportArchiveError(path_, extended, owner_.VolumeName, code);
}

String TDiskSpanObj::SpanLabel() const { return fmt::format("PKBACK# {:03d}", DiskNumber); }

bool TDiskSpanObj::WriteSet(TStream32& temp, TCompressHeaderObj& list) {
    DiskNumber = 1;
    previousSerial_ = 0;
    // The first disk must also cover the space kept free on it: with 50000 to leave, it needs more
    // than 60000 bytes free.
    requiredSpace_ = Int64(owner_.LeaveSpaceOnFirstDisk) + kReserve;
    if (!PrepareDisk(true)) return false;

    // A set that needs more than this disk says so in its first bytes.
    const Int64 whole = temp.Size() + source_.DirectorySize(list);
    // The reserve counts here too, so an archive of 95000 bytes on a disk with 100000 free gets
    // the marker (105000 > 100000). It has to precede the entries because their offsets include
    // its 4 bytes.
    if (whole + kReserve > FreeSpace) {
        uint8_t marker[4];
        rtl::PutLE32(marker, zip_sig::kSpanMarker);
        if (!Put(marker, 4)) return false;
    }

    std::vector<uint8_t> buffer(static_cast<size_t>(kCopyBlock));
    for (Integer pos = 0; pos < list.Count(); ++pos) {
        if (Cancelled()) return false;
        TCompressFileInfo* item = list.GetItem(pos);
        if (item->Action == compress_action::kDrop) continue;
        const Int64 length = source_.EntryLength(pos);
        std::vector<uint8_t>& copy = list.Extras(pos);
        // An unknown length (-1) fails this test as well, and the stored central record must be
        // whole because it is patched in place below.
        if (length < Int64(zip_size::kLocal) || copy.size() < zip_size::kCentral) return false;
        TLocalHeaderRec local;
        if (temp.Seek(item->Offset, TSeekOrigin::soBeginning) != item->Offset ||
            temp.Read(local.bytes, Int64(zip_size::kLocal)) != Int64(zip_size::kLocal))
            return false;
        bool enc = false;
        if (GetHeaderType(local.Signature(), 0, enc) != THeaderType::htLocal) return false;
        // Only this copy is deciphered, to learn the lengths; the entry is read again from temp
        // below, so its header reaches the disk still enciphered.
        if (enc) {
            // The lengths are in the enciphered part.
            DecryptHeaderRecord(owner_.ZipCryptKeys(ZipCryptSet::Header), local.bytes, local.Signature());
        }
        const Int64 head = Int64(zip_size::kLocal) + local.NameLength() + local.ExtraLength();
        // The header with its name and extra field stays on one disk.
        if (!EnsureRoom(head)) return false;
        // Disk and offset are taken after EnsureRoom, which may just have changed both. The copy
        // is a reference into the list, so the patched record is what the list holds when
        // WriteDirectoryTo receives it.
        TCentralHeaderRec c;
        std::copy_n(copy.data(), zip_size::kCentral, c.bytes);
        c.SetDiskNumberStart(Disk());
        c.SetLocalHeaderOffset(uint32_t(Position()));
        std::copy_n(c.bytes, zip_size::kCentral, copy.data());
        const Int64 from = item->Offset;
        item->Offset = Position();
        // Reading the header moved the stream, and item->Offset now means the place on the disk,
        // so the saved source offset is needed to start over.
        if (temp.Seek(from, TSeekOrigin::soBeginning) != from) return false;
        for (Int64 left = length; left > 0;) {
            if (Cancelled()) return false;
            const Int64 n = std::min<Int64>(left, kCopyBlock);
            if (temp.Read(buffer.data(), n) != n) return false;
            if (!Put(buffer.data(), n)) return false;
            left -= n;
        }
    }
    if (Cancelled()) return false;
    if (!source_.WriteDirectoryTo(*this, list) || !source_.WriteEndRecordsTo(*this)) return false;
    try {
        // Finish can throw, and the last disk counts as written only once it has returned.
        if (file_) file_->Finish();
    } catch (...) {
        Fail(errors::kWriteError, "");
        return false;
    }
    file_.reset();
    return true;
}

Int64 TDiskSpanObj::Position() { return file_ ? file_->Size() : 0; }

// On a disk with nothing written yet, changing disks would gain nothing, so the record is let
// through and Put cuts it. Without the writtenHere_ test an oversized record would keep asking for
// disks.
bool TDiskSpanObj::EnsureRoom(Int64 length) {
    // A record longer than a fresh disk offers is cut after all.
    if (length > FreeSpace && writtenHere_ > 0) return NextDisk();
    return true;
}

bool TDiskSpanObj::Put(const void* data, Int64 length) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (length > 0) {
        if (Cancelled()) return false;
        if (FreeSpace <= 0 && !NextDisk()) return false;
        // With 20000 bytes left and a block of 65536, 20000 go here and the other 45536 follow
        // after NextDisk.
        const Int64 n = std::min(length, FreeSpace);
        if (!file_ || file_->Write(p, n) != n) {
            Fail(errors::kWriteError, "");
            return false;
        }
        FreeSpace -= n;
        writtenHere_ += n;
        p += n;
        length -= n;
    }
    return true;
}

bool TDiskSpanObj::NextDisk() {
    // The number goes up first because the prompt, the label and Disk() all derive from it.
    ++DiskNumber;
    try {
        if (file_) file_->Finish();
    } catch (...) {
        Fail(errors::kWriteError, "");
        return false;
    }
    // The file is closed before PrepareDisk asks for another disk, so the old one is no longer in
    // use when it is taken out.
    file_.reset();
    requiredSpace_ = kReserve;
    return PrepareDisk(false);
}

bool TDiskSpanObj::AskDiskIn() {
    // Starts as true, so a handler that leaves it alone cancels the set.
    bool cancel = true;
    owner_.OnInsertDisk(&owner_, std::to_string(DiskNumber), cancel);
    if (cancel) {
        owner_.SetCancel(true);
        return false;
    }
    return true;
}

// True means the path may be created: nothing was there, it is the archive being updated, or the
// old file has been deleted.
bool TDiskSpanObj::HandleExistingFile(const String& path) {
    rtl::TDateTime date;
    if (!FileExists(path, date)) return true;
    // The first disk of an update holds the archive being replaced.
    if (DiskNumber == 1 && existingArchive_) return true;
    if (!owner_.OnDiskSpanFileExists) {
        // Nobody to ask: the file is not ours to delete.
        Fail(errors::kRequiredEvent, fmt::format("OnFileExists {}", DiskNumber));
        return false;
    }
    TOverwriteMode mode = TOverwriteMode::omOverwrite;
    owner_.OnDiskSpanFileExists(&owner_, path, date, mode);
    // Only omSkip refuses, and it cancels the whole set; every other mode goes on to delete the
    // file.
    if (mode == TOverwriteMode::omSkip) {
        owner_.SetCancel(true);
        return false;
    }
    if (::unlink(path.c_str()) != 0) {
        Fail(errors::kDeleteError, path);
        return false;
    }
    return true;
}

bool TDiskSpanObj::MakeRoom() {
    TDiskManager& disk = *owner_.DiskManager;
    if (disk.FreeSpace >= disk.TotalSpace) {
        // An empty disk that is still too small.
        if (disk.FreeSpace > requiredSpace_) return true;
        Fail(errors::kNotEnoughSpace, disk.DriveName);
        return false;
    }
    if (!owner_.OnClearDisk) {
        if (disk.FreeSpace > requiredSpace_) return true;
        Fail(errors::kRequiredEvent, "OnClearDisk");
        return false;
    }
    // Asks again until more than requiredSpace_ is free or the handler cancels; free space is read
    // anew after each answer.
    for (;;) {
        bool cancel = true;
        owner_.OnClearDisk(&owner_, disk.DriveName, requiredSpace_, disk.FreeSpace, disk.TotalSpace, cancel);
        if (cancel) {
            owner_.SetCancel(true);
            return false;
        }
        disk.ReadDiskSpace(path_);
        if (disk.FreeSpace > requiredSpace_) return true;
    }
}

bool TDiskSpanObj::PrepareDisk(bool first) {
    if (!owner_.OnInsertDisk) {
        Fail(errors::kRequiredEvent, fmt::format("OnInsertDisk {}", DiskNumber));
        return false;
    }
    TDiskManager& disk = *owner_.DiskManager;
    auto report = [this](const String& fileName, const String& ext, const String& volume, Integer code) {
        owner_.ReportArchiveError(fileName, ext, volume, code);
    };
    for (;;) {
        if (Cancelled()) return false;
        // The first disk of an update is the one the archive is on.
        const bool inPlace = first && existingArchive_ && owner_.Switch == TSwitch::swAdd;
        // An update by adding starts without a prompt, but a later disk always asks, including
        // after the same disk was found again.
        if (!inPlace && !AskDiskIn()) return false;
        String path = path_;
        if (!disk.PrepareDrive(path, owner_.OnDiskInDrvErr, owner_.OnDiskWriteProtectErr, report, report, true)) {
            owner_.SetCancel(true);
            return false;
        }
        // path_ takes the prepared path only on success. A serial number of 0 cannot identify a
        // disk, so it is accepted without comparison.
        path_ = path;
        // The same disk again is not the next one.
        if (!first && disk.SerialNumber != 0 && disk.SerialNumber == previousSerial_) continue;
        if (!HandleExistingFile(path_)) return false;
        if (!MakeRoom()) return false;
        break;
    }

    const String label = SpanLabel();
    bool relabel = false;
    if (disk.VolumeLabel != label) {
        const String current = disk.VolumeLabel.empty() ? String("(none)") : disk.VolumeLabel;
        // The question comes before the file is created. A refusal leaves the label as it is and
        // is reported below, but writing goes on.
        relabel = platform::CurrentPrompter().YesNo(
            "Vornix", fmt::format("The disk in {} (label {}) becomes disk {} of the set and is labelled \"{}\". Go on?",
                                  disk.DriveName, current, DiskNumber, label));
    }
    file_ = std::make_unique<TFileStream32>(path_, file_mode::kCreate);
    if (file_->Handle() < 0) {
        file_.reset();
        Fail(errors::kCreateError, path_);
        return false;
    }
    writtenHere_ = 0;
    if (disk.VolumeLabel != label) {
        if (!relabel || !owner_.VolumeLabelWriter || !owner_.VolumeLabelWriter(disk.DriveName, label))
            Fail(errors::kLabelWriteError, label);
    }
    // Read again now that the label and the new file may have changed the figures; the serial
    // number kept below is what the next disk is compared with.
    disk.ReadVolumeInfo(path_);
    disk.ReadDiskSpace(path_);
    FreeSpace = disk.FreeSpace;
    if (first) FreeSpace -= owner_.LeaveSpaceOnFirstDisk;
    // If the space to leave exceeds what is free, this gives 0 and the next Put moves straight to
    // another disk.
    FreeSpace = std::max<Int64>(FreeSpace, 0);
    previousSerial_ = disk.SerialNumber;
    return true;
}

}  // namespace vornix
