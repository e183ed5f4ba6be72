// The update driver: the new archive is built in a temporary output (the
// self-extractor stub and the kept old entries copied, dropped entries left
// out, renamed ones copied under their new names, new files compressed) and
// moved over the old archive only when the run produced something complete.
// Whatever goes wrong before that leaves the old archive as it was.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "archiver/engine/streams/file_streams.h"
#include "archiver/engine/files/pack_files.h"
#include "archiver/engine/files/pack_paths.h"
#include "archiver/engine/writer/writer_base.h"
#include "archiver/engine/zip/zip_records.h"

namespace vornix {

namespace {

// A buffer passed to WalkOldEntry must hold at least this many bytes, because reads of up to this
// size go into it without a check.
constexpr Int64 kCopyBlock = 32768;

// Links are followed, and whatever exists and isn't a directory counts, not just plain files.
bool RegularFileExists(const String& name) {
    struct stat st {};
    return !name.empty() && ::stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The self-extractors whose stub is the bytes in front of ArchiveStart.
constexpr TArcTypeSet kStubTypes{TArcType::atAceExe, TArcType::atArcExe, TArcType::atArjExe,
                                 TArcType::atBhExe,  TArcType::atCabExe, TArcType::atLhaExe,
                                 TArcType::atLzhExe, TArcType::atPakExe,
                                 TArcType::atRarExe};
// The formats whose archive ends with one 0 byte.
constexpr TArcTypeSet kEndByteTypes{TArcType::atLha, TArcType::atLhaExe, TArcType::atLzh, TArcType::atLzhExe};

// A failed seek, a short read, a read error and a wrong signature all give false, and `header` may
// then be partly overwritten. An encrypted directory record is accepted too, so a caller that
// needs readable offsets has to check the signature itself.
bool ReadCentralHeaderAt(TStream32& stream, Int64 offset, TCentralHeaderRec& header) {
    try {
        if (offset < 0 || stream.Seek(offset, TSeekOrigin::soBeginning) != offset) return false;
        if (stream.Read(header.bytes, Int64(TCentralHeaderRec::Size)) != Int64(TCentralHeaderRec::Size)) return false;
    } catch (const rtl::EReadError&) {
        return false;
    }
    return header.Signature() == zip_sig::kCentral || header.Signature() == zip_sig::kCentralEncrypted;
}

}  // namespace

void TCustomCClass::DoTmpFileMoveBegin(const String& archive, const String& tempFileName, bool& cancel) {
    TZipCommon::DoTmpFileMoveBegin(archive, tempFileName, cancel);
    // The answer is kept because CommitOutput needs it once Commit has returned: a refused move is
    // not an exception.
    moveRefused_ = cancel;
}

void TCustomCClass::DiscardOutput() {
    if (!output_) return;
    // Mode 0: nothing is moved; the temporary file goes with the stream.
    output_->Mode = 0;
    // The name has to be copied out before the reset destroys the stream that holds it.
    OutputFileName = output_->TempName;
    output_.reset();
}

// Ends with two separate results. outputFinished_ says the output is complete and the move was not
// refused; committed_ also says it took the archive's place. With KeepTempOutput or a tar.gz run
// the first can be true while the second stays false. output_ must exist on entry.
void TCustomCClass::CommitOutput(bool cancelled) {
    const bool tarGzip = ArcType() == TArcType::atTarGZip;
    output_->Finished = true;
    // The tar of a tar.gz run is kept as a temporary file because FinishTarGzip still has to
    // compress it.
    output_->KeepTempFile = KeepTempOutput || tarGzip;
    // A cancelled run still ends the archive with the entries completed so
    // far; the temporary output takes a raised cancel flag as a refusal.
    const bool raised = CancelTarget && *CancelTarget;
    if (cancelled && raised) *CancelTarget = false;
    moveRefused_ = false;
    try {
        output_->Commit();
    } catch (...) {
        // The flag is raised again on the failing path too, so the caller still sees the cancel
        // after the exception.
        if (cancelled && raised) *CancelTarget = true;
        output_.reset();
        throw;
    }
    if (cancelled && raised) *CancelTarget = true;
    OutputFileName = output_->TempName;
    output_.reset();
    // moveRefused_ was cleared before Commit, so a refusal from an earlier run can't count here.
    outputFinished_ = !moveRefused_;
    committed_ = !moveRefused_ && !(KeepTempOutput || tarGzip);
}

// CommitOutput must have run first, as it leaves the path of the finished tar in OutputFileName.
// The archive name is switched to the .tar.gz before FinishArchive is called.
void TCustomCClass::FinishTarGzip() {
    const String tar = OutputFileName;
    archiveFile_ = tarGzipName_;
    // A failing gzip step reports and raises; an older .tar.gz of the name
    // is then no result of this run.
    bool failed = false;
    try {
        FinishArchive();
    } catch (const rtl::Exception&) {
        failed = true;
    }
    // The tar is removed whether or not compression succeeded, unless KeepTempOutput asks for it.
    if (!KeepTempOutput && !tar.empty()) ::unlink(tar.c_str());
    // Both tests are needed: a file of that name may be left from an earlier run, and a call that
    // didn't raise is no proof that one was written.
    committed_ = !failed && RegularFileExists(archiveFile_);
    outputFinished_ = committed_;
}

// Files are remembered by identity rather than by the text of the path, so another spelling of the
// same file is still recognised. A path whose identity can't be read, such as a missing file, is
// left out, and duplicates are dropped.
void TCustomCClass::NoteOwnFile(const String& path) {
    TFileIdentity id;
    if (FileIdentityOf(path, id) && std::find(ownFiles_.begin(), ownFiles_.end(), id) == ownFiles_.end())
        ownFiles_.push_back(id);
}

void TCustomCClass::NoteOwnFiles() {
    // A .tar.gz run names the tar, which it never writes; it writes the .gz.
    const String archive = GetArchiveFile();
    NoteOwnFile(ArcType() == TArcType::atTarGZip ? tarGzipName_ : archive);
    for (const String& f : OwnFiles) NoteOwnFile(f);
}

bool TCustomCClass::IsOwnFile(const String& path) const {
    if (ownFiles_.empty()) return false;
    TFileIdentity id;
    return FileIdentityOf(path, id) && std::find(ownFiles_.begin(), ownFiles_.end(), id) != ownFiles_.end();
}

// After the early checks the steps depend on their order: open the temporary output, copy the
// stub, read the old entries into the list, collect and write, then add the trailer and commit.
// Steps that fail set runFailed_, which leads to DiscardOutput instead. Once OnActivate has been
// called, each return also calls OnDeactivate.
void TCustomCClass::UpdateArchive(TCompressHeaderObj& list) {
    const String archive = GetArchiveFile();
    if (Switch == TSwitch::swRead) {
        if (RegularFileExists(archive)) ListArchive();
        return;
    }
    // Taken before anything is written: the archive as it stands now.
    NoteOwnFiles();
    // An archive that doesn't exist yet has no entries to delete or refresh, so the run ends
    // before an output is created.
    if (IsNewArchive && (Switch == TSwitch::swDelete || Switch == TSwitch::swRefresh)) {
        ReportArchiveError(archive, "", VolumeName, errors::kNothingToDo);
        return;
    }
    if (!IsNewArchive && !CheckArchiveWriteable()) return;
    if (OnActivate) OnActivate(this);

    output_ = std::make_unique<TTempFileStream>(this, file_mode::kCreate, archive, TempDir());
    if (output_->Handle() < 0) {
        ReportArchiveError(archive, TempDir(), VolumeName, errors::kCreateError);
        output_.reset();
        runFailed_ = true;
        if (OnDeactivate) OnDeactivate(this);
        return;
    }
    OutputFileName = output_->TempName;
    TFileIdentity outputId;
    // The temporary output is noted as well, or a scan of the folder it lies in could pack the
    // archive into itself.
    if (FileIdentityOfHandle(output_->Handle(), outputId)) ownFiles_.push_back(outputId);

    TStream32* old = nullptr;
    if (!IsNewArchive) {
        auto file = std::make_unique<TFileStream32>(archive, file_mode::kOpenRead | file_mode::kShareDenyNone);
        if (file->Handle() < 0) {
            ReportArchiveError(archive, "", VolumeName, errors::kOpenError);
            runFailed_ = true;
            DiscardOutput();
            if (OnDeactivate) OnDeactivate(this);
            return;
        }
        oldStream_ = std::move(file);
        old = oldStream_.get();
        // For zip archives the type found in the file replaces the expected one, but only within
        // the zip family. ArcType() can therefore change here, and the stub and split-set tests
        // below use the new value.
        if (IsZipFamily(ArcType())) {
            const TArcType detected = DetectArchiveType(*old);
            if (IsZipFamily(detected)) arcType_ = detected;
        } else {
            ArchiveSize = old->Size();
        }
        if (ArchiveSize > 0) {
            // The stub has to be written before any entry, since it stands at the front of the new
            // archive too.
            CopySfxStub(*old, *output_);
            if (Switch == TSwitch::swDelete) ExcludeSpec.Clear();
            if (!runFailed_) {
                // A negative ArchiveStart is read as the beginning of the file.
                old->Seek(ArchiveStart < 0 ? 0 : ArchiveStart, TSeekOrigin::soBeginning);
                ReadArchiveEntries(*old, list);
                if (ArcType() == TArcType::atZipMV && ZipDirFlags.Contains(THeaderType::htCentral)) {
                    OpenFirstEntryVolumeMV();
                    // Opening another volume replaces the stream in oldStream_, so the raw pointer
                    // has to be fetched again.
                    old = oldStream_.get();
                }
            }
        }
    }
    if (list.Count() == 0) ArchiveSize = 0;

    if (!runFailed_) CollectFilesAndWrite(old, *output_, list);
    // The state is taken before CommitOutput, which lowers the cancel flag for the duration of the
    // commit.
    const bool cancelled = GetCancel();

    // A run that failed, or that neither added nor deleted anything, throws its output away.
    if (!runFailed_ && (FilesAdded > 0 || FilesDeleted > 0)) {
        if (Switch == TSwitch::swDelete) {
            bool allDropped = true;
            for (Integer i = 0; i < list.Count() && allDropped; ++i)
                allDropped = list.GetItem(i)->Action == compress_action::kDrop;
            // With every entry dropped, no entry data was written, so the format's empty archive
            // is written instead. An empty list counts as all dropped.
            if (allDropped) WriteEmptyArchive(*output_);
        }
        // The old archive is closed before the commit moves the new file over it.
        oldStream_.reset();
        if (WriteArchiveTrailer(*output_, list))
            CommitOutput(cancelled);
        else
            DiscardOutput();
    } else {
        DiscardOutput();
        oldStream_.reset();
    }
    ReportEntries(list);
    // Compression waits for outputFinished_, so a discarded or refused tar doesn't get that far.
    if (outputFinished_ && ArcType() == TArcType::atTarGZip) FinishTarGzip();
    if (OnDeactivate) OnDeactivate(this);
    // From here on FoundFile deletes moved sources instead of queueing files, so this must not be
    // set before the result is known.
    ArchiveReplaced = committed_;
}

// The stub's length is either ArchiveStart itself or, for zip and jar, the position of the first
// entry. If neither gives a positive length, nothing is copied and that is not an error; a failing
// copy sets runFailed_.
void TCustomCClass::CopySfxStub(TStream32& oldStream, TStream32& output) {
    Int64 length = 0;
    if (kStubTypes.Contains(ArcType())) {
        length = ArchiveStart;
    } else if (ArcType() == TArcType::atJarExe || ArcType() == TArcType::atZipExe || ArcType() == TArcType::atZip ||
               ArcType() == TArcType::atJar) {
        // Whatever stands in front of the first entry stays: on Linux that is
        // unzipsfx or a shell script making the archive self-extracting. Only
        // a plain directory record tells where that entry starts (a "PL"
        // directory's offsets are ciphered), and only a local header found
        // there, in front of the directory, proves it.
        TCentralHeaderRec first;
        if (ReadCentralHeaderAt(oldStream, ArchiveStart, first) && first.Signature() == zip_sig::kCentral) {
            // The stored offset is corrected by ArchiveShift. An offset of 0 with a shift of 20000
            // gives 20000, so bytes 0 to 19999 are copied if a local header starts there. A result
            // of 0 means nothing stands in front.
            const Int64 at = Int64(first.LocalHeaderOffset()) + ArchiveShift;
            uint8_t sig[4] = {};
            try {
                if (at > 0 && at < ArchiveStart && oldStream.Seek(at, TSeekOrigin::soBeginning) == at &&
                    oldStream.Read(sig, 4) == 4) {
                    const uint32_t value = rtl::GetLE32(sig);
                    if (value == zip_sig::kLocal || value == zip_sig::kLocalEncrypted) length = at;
                }
            } catch (const rtl::EReadError&) {
                length = 0;
            }
        }
    }
    if (length <= 0) return;
    std::vector<uint8_t> buffer(static_cast<size_t>(kCopyBlock));
    TStream32* old = &oldStream;
    if (!CopyOldEntry(old, output, 0, length, buffer)) {
        ReportArchiveError(GetArchiveFile(), "", VolumeName, errors::kReadError);
        runFailed_ = true;
    }
}

// In a split set the directory is read from the last volume, while the first entry may lie on an
// earlier one. The first directory record names that disk, and copying has to start there.
void TCustomCClass::OpenFirstEntryVolumeMV() {
    TCentralHeaderRec first;
    if (!oldStream_ || !ReadCentralHeaderAt(*oldStream_, ArchiveStart, first)) return;
    const Integer disk = first.DiskNumberStart();
    if (disk == EndRecord.DiskNumber()) return;
    Integer number = disk;
    // Disk numbers count from 0, so adding 1 gives the number of volumes. A failure sets
    // runFailed_, which UpdateArchive checks before it writes entries.
    if (!OpenNextVolume(oldStream_, number, EndRecord.DiskNumber() + 1) || !oldStream_) {
        runFailed_ = true;
        return;
    }
    oldStream_->Seek(first.LocalHeaderOffset(), TSeekOrigin::soBeginning);
}

// Works only on the stream held in oldStream_, because opening the next volume replaces that one.
// The caller's pointer is updated through the reference; a plain copy of it made earlier would be
// left dangling.
bool TCustomCClass::NextOldVolume(TStream32*& oldStream) {
    if (oldStream != oldStream_.get()) return false;
    Integer number = *VolumeCounter;
    if (!OpenNextVolume(oldStream_, number, EndRecord.DiskNumber() + 1) || !oldStream_) return false;
    oldStream = oldStream_.get();
    // Entry data that crosses a volume border goes on at the first byte of the next volume.
    oldStream->Seek(0, TSeekOrigin::soBeginning);
    return true;
}

bool TCustomCClass::CopyOldEntry(TStream32*& oldStream, TStream32& output, Int64 offset, Int64 length,
                                 std::vector<uint8_t>& buffer) {
    return WalkOldEntry(oldStream, &output, offset, length, buffer);
}

// The same walk as CopyOldEntry without an output. In a split set a dropped entry must still be
// walked through, so that the volume holding the following entry is open when its offset is used.
bool TCustomCClass::PassOldEntryMV(TStream32*& oldStream, Int64 offset, Int64 length, std::vector<uint8_t>& buffer) {
    return WalkOldEntry(oldStream, nullptr, offset, length, buffer);
}

// Returns false for a missing stream, a negative length, a failed seek, a read error or data that
// ends too soon. Blocks written before the failure stay in the output, so the caller has to
// discard it. A length of 0 succeeds after the seek.
bool TCustomCClass::WalkOldEntry(TStream32*& oldStream, TStream32* output, Int64 offset, Int64 length,
                                 std::vector<uint8_t>& buffer) {
    if (!oldStream || length < 0) return false;
    if (oldStream->Seek(offset, TSeekOrigin::soBeginning) != offset) return false;
    Int64 left = length;
    while (left > 0) {
        const Int64 want = std::min(left, kCopyBlock);
        Int64 got = 0;
        try {
            got = oldStream->Read(buffer.data(), want);
        } catch (const rtl::EReadError&) {
            return false;
        }
        // A partial block is written and counted before the volume changes. With 50000 bytes to go
        // and 10000 left on this volume, 40000 remain for the next.
        if (got > 0) {
            if (output) output->WriteBuffer(buffer.data(), got);
            left -= got;
        }
        if (got < want && left > 0) {
            // A split set continues on the next volume; anything else is
            // an archive that ends too soon.
            if (ArcType() != TArcType::atZipMV || !NextOldVolume(oldStream)) return false;
        }
    }
    return true;
}

void TCustomCClass::CollectFilesAndWrite(TStream32* oldStream, TStream32& output, TCompressHeaderObj& list) {
    // swDelete needs no files from disk; it works on the entries already in the list.
    if (Switch != TSwitch::swDelete) {
        if (UseScanner) {
            TkqvFileScan scan;
            scan.SetFileSpec(FileSpec);
            scan.Attributes = Attributes;
            scan.AttributesEx = AttributesEx;
            scan.ScanOptions = TfsScanOptions::soScanDir;
            scan.RecurseDirs = RecurseDirs;
            scan.IncludeHiddenDirs = IncludeHiddenDirs;
            // The scanner watches the caller's flag if one is given, otherwise the object's own.
            scan.CancelFlag = CancelTarget ? CancelTarget : &CancelFlag;
            // Without this attribute the scanner would not be asked for directories, and FoundFile
            // could not store the empty ones.
            if (StoreEmptySubDirs) scan.Attributes.Include(TkqvFileAttribute::fsDirectory);
            scan.OnScanFile = OnFileScanStatus;
            scan.OnRecurseDir = OnRecurseDir;
            // RootDir must follow the scanner, because StoredNameOf and the root length noted in
            // QueueFile are worked out from it for each file.
            scan.OnRootDirChange = [this](rtl::TObject*, const String& dir) { RootDir = AddTrailingBackslash(dir); };
            scan.FoundFileProc = [this](rtl::TComponent* owner, TkqvFileScan* scanner, const String& folder,
                                        void* headerList, const platform::DirEntry& data) {
                return FoundFile(owner, scanner, folder, headerList, data);
            };
            scan.HeaderList = &list;
            // The list must be complete by now; it holds the old archive, the files in OwnFiles
            // and the temporary output.
            scan.SkipFiles = ownFiles_;
            scan.WriterMode = true;
            scan.Scan();
            BytesTotal = scan.FilesSize();
            BytesLeft = BytesTotal;
        } else {
            CollectWithoutScanner(list);
        }
        // Counted from the list and not from the files found, because excluded files, duplicates
        // and refreshes that changed nothing are not compressed.
        Int64 queued = 0;
        for (Integer i = 0; i < list.Count(); ++i)
            if (list.GetItem(i)->Action == compress_action::kCompress) ++queued;
        SelectedFileCount = queued;
        PackedTotal = list.Count();
    }
    if (GetCancel() || (Switch != TSwitch::swDelete && !SomethingToDo)) {
        if (!SomethingToDo && Switch != TSwitch::swDelete) ReportArchiveError(GetArchiveFile(), "", VolumeName, errors::kNoFilesFound);
        if (Switch != TSwitch::swMove) list.Clear();
        return;
    }
    WriteEntries(oldStream, output, list);
}

// Entries are written in list order, and in a split set that order also decides which old volume
// is open. Each item's action picks the step: copy, leave out, copy under a new name, or compress.
void TCustomCClass::WriteEntries(TStream32* oldStream, TStream32& output, TCompressHeaderObj& list) {
    const bool timed = bool(OnElapsedTime);
    if (timed) Timer.Start();
    // Taken before the loop, since a cancel or a failed file turns more items into kDrop, and
    // those were not asked to be deleted.
    Integer deleteTotal = 0;
    for (Integer i = 0; i < list.Count(); ++i)
        if (list.GetItem(i)->Action == compress_action::kDrop) ++deleteTotal;
    Integer deleteCount = 0;
    std::vector<uint8_t> buffer(static_cast<size_t>(kCopyBlock));
    FileCount = 0;
    // A local pointer passed by reference: copying may move on to another volume, and the later
    // steps must see the new stream.
    TStream32* old = oldStream;

    // Runs at the end of a normal pass and also when an exception leaves the loop, so the timer is
    // stopped either way.
    auto finish = [&]() {
        if (kEndByteTypes.Contains(ArcType())) {
            const uint8_t end = 0;
            output.Seek(0, TSeekOrigin::soEnd);
            output.WriteBuffer(&end, 1);
        }
        if (timed) {
            Timer.Stop();
            OnElapsedTime(this, Timer.ElapsedTime());
        }
    };

    // The old entry a refresh meant to replace goes back into the list and
    // is copied as it was.
    auto keepRefreshed = [&](Integer pos, TCompressFileInfo* item, auto backup) {
        // The saved fields go back before the copy, because the length is worked out from the
        // restored header and the data is read from the restored offset.
        item->Action = compress_action::kKeep;
        item->Offset = backup->second.offset;
        list.Extras(pos) = backup->second.header;
        list.SetName(pos, backup->second.name);
        list.SetRootLength(pos, backup->second.rootLength);
        HeaderToFileInfo(list.Extras(pos), *item, FileInfo);
        if (!CopyOldEntry(old, output, item->Offset, GetEntryLength(list.Extras(pos), *item), buffer)) {
            ReportArchiveError(GetArchiveFile(), list.Names(pos), VolumeName, errors::kReadError);
            runFailed_ = true;
        }
    };

    // A cancel stops adding files, never keeping: once it is seen, new
    // files are left out, but the old entries still to come (kept, renamed,
    // or refreshed by a file not yet added) are copied, so the archive that
    // is committed holds every entry that was meant to stay.
    bool cut = false;
    try {
        for (Integer pos = 0; pos < list.Count(); ++pos) {
            if (!cut && GetCancel()) cut = true;
            TCompressFileInfo* item = list.GetItem(pos);
            CurCompressItem = item;
            // A refreshed entry still has its old version in the archive and gets it back; a file
            // that is merely new has nothing to fall back on and is dropped.
            if (cut && item->Action == compress_action::kCompress) {
                const auto backup = refreshed_.find(pos);
                if (backup != refreshed_.end()) {
                    keepRefreshed(pos, item, backup);
                    if (runFailed_) break;
                } else {
                    item->Action = compress_action::kDrop;
                }
                continue;
            }
            if (cut && item->Action == compress_action::kDrop) {
                // Asked to go before the cancel: it stays out, silently.
                if (ArcType() == TArcType::atZipMV && old &&
                    !PassOldEntryMV(old, item->Offset, GetEntryLength(list.Extras(pos), *item), buffer)) {
                    runFailed_ = true;
                    break;
                }
                continue;
            }
            FileCount = pos + 1;
            HeaderToFileInfo(list.Extras(pos), *item, FileInfo);
            // The size before this entry is the point the output is cut back to if compression
            // fails.
            const Int64 noted = output.Size();
            switch (item->Action) {
                case compress_action::kKeep: {
                    const Int64 length = GetEntryLength(list.Extras(pos), *item);
                    if (!CopyOldEntry(old, output, item->Offset, length, buffer)) {
                        // The old archive ends too soon or cannot be read: the
                        // new one would lose this entry.
                        ReportArchiveError(GetArchiveFile(), list.Names(pos), VolumeName, errors::kReadError);
                        runFailed_ = true;
                    }
                    break;
                }
                case compress_action::kDrop: {
                    ++deleteCount;
                    if (OnDeleteFile) OnDeleteFile(this, list.Names(pos), deleteTotal, deleteCount);
                    if (ArcType() == TArcType::atZipMV && old &&
                        !PassOldEntryMV(old, item->Offset, GetEntryLength(list.Extras(pos), *item), buffer))
                        runFailed_ = true;
                    break;
                }
                case compress_action::kRename: {
                    // The data to rename comes from the old archive, so without one the run fails.
                    if (!old) {
                        runFailed_ = true;
                        break;
                    }
                    old->Seek(item->Offset, TSeekOrigin::soBeginning);
                    RenameEntry(*old, output, list, pos);
                    break;
                }
                case compress_action::kCompress: {
                    const auto backup = refreshed_.find(pos);
                    // The replaced entry is passed over in the old volumes first, using the saved
                    // offset and header, since the item itself already describes the new file.
                    if (ArcType() == TArcType::atZipMV && Switch == TSwitch::swRefresh && old &&
                        backup != refreshed_.end()) {
                        std::vector<uint8_t> oldHeader = backup->second.header;
                        if (!PassOldEntryMV(old, backup->second.offset, GetEntryLength(oldHeader, *item), buffer)) {
                            runFailed_ = true;
                            break;
                        }
                    }
                    bool ok = false;
                    CompressEntry(output, pos, ok, list);
                    if (ok) {
                        ++FilesAdded;
                        // The source is noted for deletion before the lines below replace its path
                        // in the list with the stored name. The deletion itself waits for
                        // FoundFile after the commit.
                        if (Switch == TSwitch::swMove && (FileInfo.Attr & 0x10) == 0)
                            sourcesToDelete_.push_back({list.Names(pos), EntryFileName});
                        list.IndexName(EntryFileName, pos, true);
                        list.SetName(pos, EntryFileName);
                        break;
                    }
                    // A failed entry never stays in the output.
                    output.SetSize(noted);
                    output.Seek(noted, TSeekOrigin::soBeginning);
                    // The output has been cut back by now. If a cancel caused the failure, the
                    // entry is taken out of FileCount and the rest of the loop goes on in keeping
                    // mode.
                    if (GetCancel()) {
                        --FileCount;
                        cut = true;
                    }
                    if (backup != refreshed_.end()) {
                        // The newer file did not make it: the old entry stays.
                        keepRefreshed(pos, item, backup);
                    }
                    // A restored entry is already marked kKeep, so this affects just the new files
                    // that have no old version.
                    if (item->Action == compress_action::kCompress) item->Action = compress_action::kDrop;
                    break;
                }
                default:
                    break;
            }
            // The loop stops at the first such failure, and UpdateArchive then discards the whole
            // output.
            if (runFailed_) break;
        }
    } catch (...) {
        // An error while finishing is swallowed so that the original exception reaches the caller.
        try {
            finish();
        } catch (...) {
        }
        throw;
    }
    finish();
}

}  // namespace vornix
