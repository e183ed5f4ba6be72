/*
 * Leads a reader through the disks of a spanned set, one ChangeDisk call per disk, with DiskIndex
 * saying which disk is due. Init must come first, since it sets the owner and restarts the index.
 * For disks after the last one, ChangeDisk asks the user, DiskMatches lets PrepareOwnerDrive
 * update the archive's location and then examines the file there, and a match advances the index.
 * The archive name, type and size live in the owner, so each step changes state that the rest of
 * the reader sees.
 */
#include "archiver/engine/files/disk_spann.h"

#include <string>

#include "archiver/engine/component/engine_errors.h"
#include "archiver/engine/streams/file_streams.h"
#include "archiver/engine/component/zip_common.h"

namespace vornix {

namespace {


}  // namespace

void TDiskSpannObj::Init(TZipCommon* owner, bool* cancelFlag, TOnDiskError notReadyHandler,
                         TOnDiskError writeProtectHandler, TDiskReportProc reportProc, TDiskReportProc raiseProc) {
    Owner = owner;
    Sender = owner;
    NotReadyHandler = std::move(notReadyHandler);
    WriteProtectHandler = std::move(writeProtectHandler);
    ReportProc = std::move(reportProc);
    RaiseProc = std::move(raiseProc);
    DiskIndex = 0;
    // Only the address is kept, so the flag must stay alive as long as the owner may write through
    // it.
    if (Owner) Owner->CancelTarget = cancelFlag;
}

// The handlers are passed as copies because later disks need them again. No write access is asked
// for, so a write-protected disk is fine for reading.
bool TDiskSpannObj::PrepareOwnerDrive() {
    String path = Owner->archiveFile_;
    const bool ok = Owner->DiskManager->PrepareDrive(path, NotReadyHandler, WriteProtectHandler, ReportProc,
                                                     RaiseProc);
    // The disk may have been mounted somewhere else; the archive is there now.
    if (!path.empty()) Owner->archiveFile_ = path;
    return ok;
}

bool TDiskSpannObj::DiskMatches(rtl::Int64 offset) {
    // The result is ignored because the open below decides whether the archive is there.
    PrepareOwnerDrive();
    TFileStream32 file(Owner->archiveFile_, file_mode::kOpenRead | file_mode::kShareDenyWrite);
    if (file.Handle() < 0) {
        if (ReportProc) ReportProc(Owner->VolumeName, "0", "0", errors::kOpenError);
        return false;
    }
    // Too short for a local header at this offset, so the signature cannot decide. A spanned set
    // is then judged by its label number, and an atZipMV archive is accepted as it is.
    if (file.Size() < offset + rtl::Int64(zip_size::kLocal)) {
        if (Owner->ArcType() == TArcType::atZipDS) {
            PrepareOwnerDrive();
            return Owner->DiskManager->DiskNumber == rtl::Integer(DiskIndex);
        }
        return Owner->ArcType() == TArcType::atZipMV;
    }
    file.Seek(offset, TSeekOrigin::soBeginning);
    uint8_t sig[4] = {};
    if (file.Read(sig, 4) != 4) return false;
    // The signature bytes go into the owner's header even when the test below rejects them.
    std::copy_n(sig, 4, Owner->LocalHeader.bytes);
    // The lowest byte comes first: 50 4B 03 04 reads as 0x04034B50, the zip local header
    // signature.
    const uint32_t s = rtl::GetLE32(sig);
    return s == zip_sig::kCentral || s == zip_sig::kLocal || s == zip_sig::kSpanMarker;
}

bool TDiskSpannObj::ChangeDisk(std::unique_ptr<TStream32>& stream, rtl::Int64 offset) {
    // Closes the file on the old disk before anyone is asked to change it. On every failure below
    // the caller is left with an empty stream.
    stream.reset();
    if (!Owner) return false;
    const char* eventName = DiskIndex == 0   ? "OnGetZipLastDisk"
                            : DiskIndex == 1 ? "OnGetZipFirstDisk"
                                             : "OnGetZipNextDisk";
    const bool assigned = DiskIndex == 0   ? bool(Owner->OnGetZipLastDisk)
                          : DiskIndex == 1 ? bool(Owner->OnGetZipFirstDisk)
                                           : bool(Owner->OnGetZipNextDisk);
    if (!assigned) {
        if (ReportProc) ReportProc(Owner->GetArchiveFile(), eventName, Owner->VolumeName, errors::kRequiredEvent);
        return false;
    }

    bool ok = false;
    if (DiskIndex == 0) {
        // The last disk: the one whose directory search finds the end record.
        const String name = Owner->archiveFile_;
        for (;;) {
            // Type and flags are reset before each detection, so a result from the previous disk
            // cannot pass for this one. Detection runs before the first question, so a last disk
            // already in place causes no prompt.
            Owner->arcType_ = TArcType::atNA;
            Owner->ZipDirFlags.Clear();
            Owner->SetArchiveFile(name);
            if (Owner->ZipDirFlags.Contains(THeaderType::htEnding)) {
                // An end record with an unusable type ends the search as a failure; asking for
                // another disk is reserved for a missing end record.
                ok = IsValidArcType(Owner->ArcType());
                if (ok) DiskIndex = 1;
                break;
            }
            bool cancel = true;
            Owner->OnGetZipLastDisk(Owner, cancel);
            if (cancel) break;
        }
        // Detection clears the name of a file that is not there.
        if (Owner->archiveFile_.empty()) Owner->archiveFile_ = name;
    } else {
        // The drive holds another disk of the set, so ask first.
        for (;;) {
            // A handler has to clear this to go on. A wrong disk leads to the same question again.
            bool cancel = true;
            if (DiskIndex == 1) Owner->OnGetZipFirstDisk(Owner, cancel);
            else Owner->OnGetZipNextDisk(Owner, std::to_string(DiskIndex), cancel);
            if (cancel) break;
            if (DiskMatches(offset)) {
                ok = true;
                // Advanced only after DiskMatches, which compares the label with the current
                // index. After the first disk it goes from 1 to 2, and the next call asks for "2".
                ++DiskIndex;
                break;
            }
        }
    }
    if (!ok) {
        if (Owner->CancelTarget) *Owner->CancelTarget = true;
        return false;
    }

    auto file = std::make_unique<TFileStream32>(Owner->archiveFile_, file_mode::kOpenRead | file_mode::kShareDenyWrite);
    if (file->Handle() < 0) {
        if (ReportProc) ReportProc(Owner->archiveFile_, "0", "0", errors::kOpenError);
        return false;
    }
    // The size of the file on this disk alone, not of the whole set.
    Owner->ArchiveSize = file->Size();
    stream = std::move(file);
    return true;
}

}  // namespace vornix
