// What archives from Unix hosts carry beyond DOS attributes: permission bits
// and link entries.
#include <sys/stat.h>

#include "archiver/engine/component/engine_errors.h"
#include "archiver/engine/files/safe_paths.h"
#include "archiver/engine/reader/reader_base.h"
#include "platform/file_attributes.h"
#include "platform/os_error.h"

namespace vornix {

namespace {

// "Unknown file type": an entry we list but do not create.
constexpr Integer kUnknownFileType = 25328;

}  // namespace

void TCustomDClass::FinishUnixOutput(int fd, bool folder) {
    if (fd < 0) return;
    if (EntryUnixMode) {
        if (!runUmask_) runUmask_ = unsigned(platform::ProcessUmask());
        mode_t mode = mode_t(*EntryUnixMode & 0777 & ~*runUmask_);
        // Later members still have to go into the folder.
        if (folder) mode |= S_IRWXU;
        ::fchmod(fd, mode);
    }
    if (folder || OutputKind != output_kind::kFile || joinedEntryName_.empty() || EntryFileName != joinedEntryName_)
        return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        runFiles_[StoredName] = TWrittenFile{st.st_dev, st.st_ino, EntryRelativeName()};
}

bool TCustomDClass::RefuseLinkEntry(const String& target, bool begun) {
    ReportArchiveError(CurrentEntryName(), target, VolumeName, kUnknownFileType);
    if (begun && FileCount > 0) --FileCount;
    SkipEntryProgress(EntryInfo);
    BeginEntryCrc();
    FailEntryCrc();
    return CheckEntryCRC(0, 0);
}

bool TCustomDClass::ExtractLinkEntry(bool hard, const String& target) {
    if (OutputKind == output_kind::kTest) {
        // Nothing to check: a link has no data of its own.
        if (!BeginExtractEntry(false)) {
            SkipEntryProgress(EntryInfo);
            return false;
        }
        BeginEntryCrc();
        SkipEntryProgress(EntryInfo);
        PassEntryCrc();
        return CheckEntryCRC(0, 0);
    }
    if (OutputKind != output_kind::kFile) return RefuseLinkEntry(target, false);

    // Decided before anything is asked: a link we do not make never costs
    // the file standing at its name.
    const String relative = EntryRelativeName();
    const TWrittenFile* earlier = nullptr;
    if (hard) {
        const auto it = runFiles_.find(target);
        if (it == runFiles_.end()) return RefuseLinkEntry(target, false);
        earlier = &it->second;
    } else if (!SymlinkTargetBeneath(relative, target)) {
        return RefuseLinkEntry(target, false);
    }
    if (!BeginExtractEntry(false)) {
        SkipEntryProgress(EntryInfo);
        return false;
    }
    // A name a handler chose lies elsewhere; the target was judged from the
    // stored place.
    if (EntryFileName != joinedEntryName_) return RefuseLinkEntry(target, true);
    BeginEntryCrc();
    DiscardEntryOutput();
    TSafeOutputFolder& folder = RunOutputFolder();
    const int r = hard ? folder.CreateHardLink(relative, earlier->relative, earlier->dev, earlier->ino)
                       : folder.CreateSymlink(relative, target);
    if (r == kSafePathRefused) return RefuseLinkEntry(target, true);
    SkipEntryProgress(EntryInfo);
    if (r != 0) {
        const uint32_t code = platform::GetLastOsError();
        ReportArchiveError(CurrentEntryName(), "", VolumeName,
                           code == platform::kErrorDiskFull ? errors::kDiskFull : errors::kCreateError);
        FailEntryCrc();
    } else {
        if (hard) runFiles_[StoredName] = *earlier;
        PassEntryCrc();
    }
    return CheckEntryCRC(0, 0);
}

}  // namespace vornix
