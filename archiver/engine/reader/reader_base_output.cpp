// Opening and finishing the output of one entry, by output kind.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "archiver/engine/streams/file_streams.h"
#include "archiver/engine/files/pack_files.h"
#include "archiver/engine/files/pack_paths.h"
#include "archiver/engine/reader/reader_base.h"
#include "archiver/engine/files/safe_paths.h"
#include "platform/file_attributes.h"
#include "platform/os_error.h"
#include "rtl/datetime.h"
#include "rtl/sysutils.h"

namespace vornix {

namespace {

constexpr Integer kArchiveBitOnly = 0x20;

// The modification (and access) time an entry's file gets from its DOS date.
struct timespec EntryTimes(Integer dosDate, const rtl::TLocalZone& zone) {
    const rtl::TDateTime local = DosDateTimeToDateTime(rtl::Cardinal(dosDate));
    struct timespec t {};
    t.tv_sec = time_t(zone.LocalToUnix(local));
    return t;
}

}  // namespace

void TIndexedOutputStream::AddIndexRecord(rtl::Cardinal attr, Int64 size, std::string_view storedName,
                                          Int64 position) {
    TIndexRecord r;
    r.SetU32(0, attr);
    r.SetU64(4, uint64_t(size));
    const size_t n = std::min<size_t>(storedName.size(), 255);
    r.SetU8(12, uint8_t(n));
    if (n > 0) std::memcpy(r.data() + 13, storedName.data(), n);
    r.SetU64(268, uint64_t(position));
    records_.push_back(r);
}

bool TCustomDClass::OpenOutput(std::unique_ptr<TStream32>& stream, const String& fileName,
                               const String& storedName) {
    stream.reset();
    // Nothing is opened for data that cannot be decrypted: an existing file
    // of that name stays as it was.
    if (EntryEncrypted && DecryptFailed) return true;
    if (fileName.empty()) return false;
    switch (OutputKind) {
        case output_kind::kFile: return OpenFileOutput(stream, fileName);
        case output_kind::kAppend: return OpenAppendOutput(stream, fileName);
        case output_kind::kStream1: {
            auto* indexed = dynamic_cast<TIndexedOutputStream*>(OutputStream1);
            if (!indexed) return false;
            indexed->AddIndexRecord(rtl::Cardinal(EntryAttr), EntryInfo.UnpackedSize, storedName,
                                    indexed->Position());
            return true;
        }
        case output_kind::kStream2: return OutputStream2 != nullptr;
        case output_kind::kMemory:
        case output_kind::kSearch2:
        case output_kind::kTest: return true;
        default: return false;
    }
}

void TCustomDClass::BeginOutputRun() {
    // Whatever a run before left waiting (it cannot, but an exception may
    // have come between) is discarded, never committed.
    DiscardEntryOutput();
    outputFolder_.reset();
    handlerFolder_.reset();
    localZone_.reset();
    runFiles_.clear();
    runUmask_.reset();
    EntryUnixMode.reset();
}

void TCustomDClass::EndOutputRun() { BeginOutputRun(); }

bool TCustomDClass::CommitEntryOutput() {
    // Only a passing entry carries its date: stamped through our own
    // descriptor, so it is the file we wrote whatever became of its name.
    if (stamp_.fd >= 0) {
        ::futimens(stamp_.fd, stamp_.times);
        ::close(stamp_.fd);
        stamp_.fd = -1;
    }
    if (appendUndo_.fd >= 0) {
        ::close(appendUndo_.fd);
        appendUndo_.fd = -1;
    }
    bool ok = true;
    for (TSafeOutputFolder* folder : {outputFolder_.get(), handlerFolder_.get()})
        if (folder && !folder->CommitFile()) ok = false;
    if (!ok) ReportArchiveError(EntryFileName, "", VolumeName, errors::kCloseError);
    return ok;
}

void TCustomDClass::KeepFailedEntryOutput() {
    if (stamp_.fd >= 0) {
        ::close(stamp_.fd);
        stamp_.fd = -1;
    }
    // What a damaged entry decoded stays where it costs nobody a file, for
    // recovery, but with the time it was written, never the entry's date.
    // A cancelled entry, or one whose output could not be written whole,
    // leaves nothing.
    if (GetCancel() || outputBroken_ || EntryWriteFailed() || appendUndo_.fd >= 0) {
        DiscardEntryOutput();
        return;
    }
    for (TSafeOutputFolder* folder : {outputFolder_.get(), handlerFolder_.get()})
        if (folder) folder->CommitIfFree();
}

void TCustomDClass::DiscardEntryOutput() {
    if (stamp_.fd >= 0) {
        ::close(stamp_.fd);
        stamp_.fd = -1;
    }
    if (appendUndo_.fd >= 0) {
        // The file as it was before this entry: its length, mode and dates.
        if (::ftruncate(appendUndo_.fd, appendUndo_.size) == 0) {
            ::fchmod(appendUndo_.fd, appendUndo_.mode);
            ::futimens(appendUndo_.fd, appendUndo_.times);
        }
        ::close(appendUndo_.fd);
        appendUndo_.fd = -1;
    }
    if (outputFolder_) outputFolder_->DiscardFile();
    if (handlerFolder_) handlerFolder_->DiscardFile();
}

TSafeOutputFolder& TCustomDClass::RunOutputFolder() {
    // The output folder is the user's own choice; the safe join works below
    // it. Looked at once per run: the folder's descriptor is kept from then on.
    const String base = RemoveTrailingBackslash(ExtractDir());
    if (!outputFolder_ || outputFolder_->BaseDir() != base) {
        if (!base.empty() && !DirExists(base)) ForceDirPath(base);
        DiscardEntryOutput();
        outputFolder_ = std::make_unique<TSafeOutputFolder>(base);
        // A failed entry must never cost the file that stood at its name.
        outputFolder_->SetKeepExisting(true);
    }
    return *outputFolder_;
}

bool TCustomDClass::MakeEntryFolder(Integer attr) {
    bool made = false;
    const int fd = RunOutputFolder().OpenFolder(AddTrailingBackslash(EntryRelativeName()), &made);
    if (fd < 0) return false;
    if (RestoreFileAttr && attr != kArchiveBitOnly) platform::SetHandleAttributes(fd, uint32_t(attr), made);
    FinishUnixOutput(fd, true);
    return true;
}

bool TCustomDClass::OpenFileOutput(std::unique_ptr<TStream32>& stream, const String& fileName) {
    // Whatever still waits for a verdict is not this entry's.
    DiscardEntryOutput();
    TSafeOutputFolder& folder = RunOutputFolder();
    if (!joinedEntryName_.empty() && fileName == joinedEntryName_) {
        stream = CreateEntryOutput(&folder);
        return stream != nullptr;
    }

    // A name a handler chose (OnRenameFile, OnFileExists): its folder is
    // made as asked, and the file is still never written through a symlink.
    String dir = rtl::ExtractFileDir(fileName);
    const String name = rtl::ExtractFileName(fileName);
    if (name.empty()) {
        ReportArchiveError(fileName, "", GetArchiveFile(), errors::kInvalidFileName);
        return false;
    }
    if (dir.empty()) dir = ".";
    ForceDirPath(dir);
    handlerFolder_ = std::make_unique<TSafeOutputFolder>(dir);
    handlerFolder_->SetKeepExisting(true);
    const int fd = handlerFolder_->CreateFile(name);
    if (fd < 0) {
        const uint32_t code = platform::GetLastOsError();
        ReportArchiveError(fileName, "", GetArchiveFile(),
                           code == platform::kErrorDiskFull ? errors::kDiskFull : errors::kOpenError);
        return false;
    }
    stream = std::make_unique<THandleStream32>(fd);
    return true;
}

bool TCustomDClass::OpenAppendOutput(std::unique_ptr<TStream32>& stream, const String& fileName) {
    // Appending continues a file this run has made; a symlink standing in
    // its place is not followed.
    int fd;
    do {
        fd = ::open(fileName.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        fd = -1;
        errno = EACCES;
    }
    if (fd < 0) {
        platform::SetLastOsErrorFromErrno(errno);
        ReportArchiveError(fileName, "", GetArchiveFile(), errors::kOpenError);
        return false;
    }
    // Kept to take the appended part back should the entry fail. (A file
    // replacement still waiting stays so: appending continues a file whose
    // first part had its own verdict.)
    if (appendUndo_.fd >= 0) ::close(appendUndo_.fd);
    appendUndo_.fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    appendUndo_.size = st.st_size;
    appendUndo_.times[0] = st.st_atim;
    appendUndo_.times[1] = st.st_mtim;
    appendUndo_.mode = unsigned(st.st_mode & 07777);
    auto out = std::make_unique<THandleStream32>(fd);
    out->Seek(0, TSeekOrigin::soEnd);
    stream = std::move(out);
    return true;
}

void TCustomDClass::CloseOutput(std::unique_ptr<TStream32>& stream, const String& fileName, Integer attr,
                                Integer dosDate) {
    // Kept for the verdict: the entry's blocks are forgotten here.
    if (EntryWriteFailed()) outputBroken_ = true;
    ResetEntryOutput();
    if (OutputKind != output_kind::kFile && OutputKind != output_kind::kAppend) {
        if (!StoredName.empty()) EntryFileName = StoredName;
        return;
    }
    // No output was opened (undecryptable data): the file on disk, if any,
    // is not ours to touch.
    if (!stream) return;
    // Date and attributes go through the descriptor before it is closed, so
    // they land on the file written even if its name now stands for
    // something else (a symlink put there meanwhile is never followed).
    if (auto* handle = dynamic_cast<THandleStream32*>(stream.get()); handle && handle->Handle() >= 0) {
        // The date waits for the entry's verdict (CommitEntryOutput).
        if (!localZone_) localZone_.emplace();
        if (stamp_.fd >= 0) ::close(stamp_.fd);
        stamp_.fd = ::fcntl(handle->Handle(), F_DUPFD_CLOEXEC, 0);
        stamp_.times[0] = stamp_.times[1] = EntryTimes(ApplyDateAttribute(dosDate), *localZone_);
        // File output always makes a new file (perhaps under a temporary
        // name); appending continues an old one.
        if (RestoreFileAttr && attr != kArchiveBitOnly)
            platform::SetHandleAttributes(handle->Handle(), uint32_t(attr), OutputKind == output_kind::kFile);
        FinishUnixOutput(handle->Handle(), false);
    }
    bool closed = true;
    try {
        stream->Finish();
    } catch (...) {
        closed = false;
    }
    stream.reset();
    if (!closed) {
        // Data that may not have reached the disk never replaces a file.
        outputBroken_ = true;
        FailEntryCrc();
        ReportArchiveError(fileName, "", VolumeName, errors::kCloseError);
    }
}

}  // namespace vornix
