// The actions of a library object, each over one engine component made for
// the run: XzZip and XzRemoveFiles over the zip writer, XzUnzip over the zip
// extractor, XzPreviewFiles over the scanner, XzConvertA over the repair.
// Everything a run learns lives in the run's own locals and the object of
// its handle; engine events become library events here.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "archiver/engine/component/engine_errors.h"
#include "archiver/engine/scan/file_masks.h"
#include "archiver/engine/scan/file_scan.h"
#include "archiver/formats/vendorzip/vendor_zip_instance.h"
#include "archiver/formats/vendorzip/zip_repair.h"
#include "archiver/formats/zip/unzip.h"
#include "archiver/formats/zip/zip_writer.h"
#include "archiver/formats/vendorzip/zip_prefix.h"
#include "platform/file_attributes.h"
#include "platform/replace_file.h"
#include "platform/temp_files.h"
#include "platform/volumes.h"

namespace vornix::vendorzip {

namespace {

namespace fs = std::filesystem;

bool IsFolder(const String& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A line naming a folder takes everything in it.
String SpecLine(const String& line) {
    if (IsFolder(line)) return line.back() == '/' ? line + "*" : line + "/*";
    return line;
}

// What a run collects from the engine's error reports.
struct ErrorState {
    Integer fatal = 0;    // the first action-level result
    Integer skipped = 0;  // files skipped or warned about
};

// Errors about one file (it is skipped) rather than about the whole action.
Integer PerFileStatus(Integer code) {
    switch (code) {
        case errors::kOpenError:
        case errors::kFileNotFound:
        case errors::kNotAccessible: return xz::kSkippedOpen;
        case errors::kReadError: return xz::kSkippedRead;
        case errors::kCreateError:
        case errors::kInvalidFileName: return xz::kSkippedFolder;
        case errors::kCrcFailed: return xz::kSkippedCrc;
        case errors::kInvalidPassword: return xz::kSkippedPassword;
        case errors::kUnsupportedMethod:
        case errors::kUnsupportedCipher:
        case errors::kBadBlock: return xz::kSkippedCorrupt;
        default: return 0;
    }
}

// The end result of a run.
Integer Finish(TXceedZip& x, const ErrorState& err, bool nothingMatched) {
    if (x.Abort) return xz::kAborted;
    if (err.fatal) return err.fatal;
    if (nothingMatched) return xz::kNothingToDo;
    if (err.skipped) return xz::kFilesSkipped;
    return xz::kSuccess;
}

// Wires the error path: a per-file error becomes event `fileEvent`, the
// rest the action's result. Errors about the archive itself are never
// per-file.
void WireErrors(TXceedZip& x, TZipCommon& c, ErrorState& err, Integer fileEvent) {
    c.OnError = [&x, &c, &err, fileEvent](rtl::TObject*, const String& name, const String&, const String&,
                                         Integer code) {
        if (code == errors::kUserCanceled || x.Abort) return;
        // Each wrong password is reported; whether the file was skipped in
        // the end is the entry's verdict (OnEnd).
        if (code == errors::kInvalidPassword) return;
        const Integer status = PerFileStatus(code);
        if (status && !name.empty() && name != c.GetArchiveFile()) {
            ++err.skipped;
            TXzFileWarning ev;
            ev.Name = name;
            ev.Status = status;
            x.Fire(fileEvent, ev);
            return;
        }
        if (code == errors::kLabelWriteError) return;  // the set goes on without labels
        if (!err.fatal) err.fatal = ResultOfEngineError(code);
    };
}

void WireCancel(TXceedZip& x, TZipCommon& c) {
    x.CancelRunning = [&c] { c.SetCancel(true); };
    if (x.Abort) c.SetCancel(true);
}

void FireName(TXceedZip& x, Integer event, const String& name) {
    TXzNameEvent ev;
    ev.Name = name;
    x.Fire(event, ev);
}

void FireProgress(TXceedZip& x, Integer files, Integer index, Int64 read, Byte percent, Int64 written) {
    TXzGlobalStatus ev;
    ev.FileCount = files;
    ev.FileIndex = index;
    ev.BytesRead = read;
    ev.Percent = percent;
    ev.BytesWritten = written;
    ev.Ratio = read > 0 && written <= read ? Word(100 - written * 100 / read) : 0;
    x.Fire(xz_event::kGlobalStatus, ev);
}

Int64 FileSize(const String& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? Int64(st.st_size) : 0;
}

String FolderOf(const String& path) {
    const size_t slash = path.rfind('/');
    return slash == String::npos ? String(".") : slash == 0 ? String("/") : path.substr(0, slash);
}

// A new empty file beside `path`; "" when none could be made.
String TempBeside(const String& path) {
    String temp;
    const int fd = platform::CreateTempFile(FolderOf(path), temp);
    if (fd < 0) return {};
    ::close(fd);
    return temp;
}

// The writer keeps only the stubs it recognises as programs; any other data
// in front of a zip (`zip -A` output of any stub) would be lost. So the
// writer works on the bare zip, and the stub goes back in front, byte for
// byte, with the offsets counting it again as they did before.
Integer WithBareZip(TXceedZip& x, const std::function<Integer(const String&)>& action) {
    int64_t prefix = 0;
    bool adjusted = false;
    if (!fs::exists(x.ZipFile) || !FindZipPrefix(x.ZipFile, prefix, adjusted)) return action(x.ZipFile);
    const String bare = TempBeside(x.ZipFile);
    if (bare.empty()) return xz::kTempFile;
    if (!WriteZipWithShift(x.ZipFile, prefix, {}, 0, adjusted ? -prefix : 0, bare)) {
        ::unlink(bare.c_str());
        return xz::kTempFile;
    }
    Integer result = action(bare);
    if (result == xz::kSuccess || result == xz::kFilesSkipped) {
        const String joined = TempBeside(x.ZipFile);
        if (joined.empty() || !WriteZipWithShift(bare, 0, x.ZipFile, prefix, adjusted ? prefix : 0, joined) ||
            !platform::ReplaceFile(joined, x.ZipFile)) {
            if (!joined.empty()) ::unlink(joined.c_str());
            result = xz::kWriteError;
        }
    }
    ::unlink(bare.c_str());
    return result;
}

bool CheckLevelAndMethod(const TXceedZip& x) {
    if (x.Level < 0 || x.Level > 9) return false;
    return x.Method == 0 || x.Method == 8 || x.Method == 18;
}

}  // namespace

// ---- XzZip ----------------------------------------------------------------------------

namespace {

Integer ZipInto(TXceedZip& x, const String& archive, const std::vector<String>& lines) {
    TZip z;
    ErrorState err;
    WireErrors(x, z, err, xz_event::kFileWarning);
    WireCancel(x, z);
    if (!x.TempFolder.empty()) z.SetTempDir(x.TempFolder);
    z.SetArchiveFile(archive);
    // The writer may work on a bare copy; the zip itself is still no source.
    z.OwnFiles = {x.ZipFile};
    z.Switch = TSwitch::swAdd;
    for (const String& l : lines) z.FileSpec.Add(SpecLine(l));
    for (const String& l : SplitLines(x.FilesToExclude)) z.ExcludeSpec.Add(l);
    z.RecurseDirs = x.ProcessSubfolders;
    z.StoredDirNames = x.PreservePaths ? TStoredDirNames::sdRelative : TStoredDirNames::sdNone;
    // Method 18 (asked for by self-extractor builds) is written as deflate.
    if (x.Level == 0 || x.Method == 0) {
        z.SetCompressMethod(TCompressMethod::cmStore);
    } else {
        z.SetCompressMethod(TCompressMethod::cmDeflate);
        z.DeflateType = x.Level <= 3 ? TDeflateType::dtDeflateF
                        : x.Level <= 7 ? TDeflateType::dtDeflateN
                                       : TDeflateType::dtDeflateX;
    }
    if (!x.Password.empty()) {
        z.SetEncryptionMethod(TEncryptionMethod::emZip_V2);
        z.Password = x.Password;
    }
    z.StoreEmptySubDirs = !(x.ExcludedAttributes & platform::kAttrDirectory);
    if (x.ExcludedAttributes & platform::kAttrHidden) z.SetAttributeEx(TkqvFileAttribute::fsHidden, true);
    if (x.ExcludedAttributes & platform::kAttrSystem) z.SetAttributeEx(TkqvFileAttribute::fsSysFile, true);
    if (x.ExcludedAttributes & platform::kAttrReadOnly) z.SetAttributeEx(TkqvFileAttribute::fsReadOnly, true);

    // Event 4 offers each stored name while the files are collected; the
    // writer also asks about names of old entries later, which are not ours
    // to rename.
    bool writing = false;
    z.OnRenameFile = [&](rtl::TObject*, const String& name, String& newName) {
        if (writing) return;
        TXzNameEvent ev;
        ev.Name = name;
        x.Fire(xz_event::kStoredName, ev);
        if (!ev.Name.empty()) newName = ev.Name;
    };
    Integer index = 0;
    Int64 bytesDone = 0, currentSize = 0;
    z.OnBegin = [&](rtl::TObject*, const String& name, Integer, bool&) {
        writing = true;
        bytesDone += currentSize;
        currentSize = FileSize(name);
        FireName(x, xz_event::kCurrentFile, name);
        FireName(x, xz_event::kFileStatus, name);
        ++index;
    };
    z.OnProgress = [&](rtl::TObject*, Byte byFile, Byte byArchive) {
        FireProgress(x, Integer(z.SelectedFileCount), std::max(index - 1, 0),
                     bytesDone + currentSize * byFile / 100, byArchive, 0);
    };
    z.OnReplaceFile = [&](rtl::TObject*, String& fileName, const String&, rtl::TDateTime date,
                          rtl::TDateTime newDate, Int64 size, Int64 newSize, Integer, Integer, bool& replace) {
        TXzReplaceFile ev;
        ev.Name = fileName;
        ev.ExistingSize = size;
        ev.ExistingTime = date.Value;
        ev.OfferedSize = newSize;
        ev.OfferedTime = newDate.Value;
        x.Fire(xz_event::kReplaceFile, ev);
        replace = ev.Reply == 1;
        if (!replace && !x.Abort) {
            TXzFileWarning w;
            w.Name = fileName;
            w.Status = xz::kNotOverwritten;
            x.Fire(xz_event::kFileWarning, w);
        }
    };
    // Disks of a spanned set: event 3, a refusal aborts.
    z.OnInsertDisk = [&](rtl::TObject*, const String& volume, bool& cancel) {
        TXzInsertDisk ev;
        ev.DiskNumber = std::atoi(volume.c_str());
        x.Fire(xz_event::kInsertDisk, ev);
        cancel = ev.Reply == 0 || x.Abort;
        if (cancel) x.Abort = true;
    };
    // The disks of a set carry its labels, so the set reads back whole.
    if (x.LabelWriter) z.VolumeLabelWriter = x.LabelWriter;
    else z.VolumeLabelWriter = TZipBase::WriteVolumeLabel;
    // Without spanning a removable disk takes the zip whole, and no disk is
    // asked for.
    z.SpanRemovableDisks = x.SpanMultipleDisks;
    // The totals of the files this run wrote: the writer reports each of
    // them once the archive is finished (and stops reporting, its totals
    // cut short, when nobody listens).
    Int64 sizeWritten = 0;
    z.OnRead = [&](rtl::TObject*, Integer, Integer) { sizeWritten += z.UnpackedSize; };
    // A file whose stored name is taken by an equal entry: the entry stays.
    z.OnRenameDupeFile = [](rtl::TObject*, const String&, String&, bool& rename) { rename = false; };
    z.OnDiskSpanFileExists = [](rtl::TObject*, const String&, rtl::TDateTime, TOverwriteMode& mode) {
        mode = TOverwriteMode::omOverwrite;
    };

    z.Compress();
    if (!x.Abort && !err.fatal && z.SelectedFileCount > 0) {
        TXzPreviewTotals totals;
        totals.TotalSize = sizeWritten;
        totals.TotalCompressed = FileSize(archive);
        FireProgress(x, Integer(z.SelectedFileCount), std::max(index - 1, 0), sizeWritten, 100,
                     totals.TotalCompressed);
        x.Fire(xz_event::kPreviewTotals, totals);
    }
    return Finish(x, err, z.SelectedFileCount == 0 && !z.ArchiveReplaced);
}

}  // namespace

Integer RunZip(TXceedZip& x) {
    const std::vector<String> lines = SplitLines(x.FilesToProcess);
    if (x.ZipFile.empty() || !CheckLevelAndMethod(x) || x.SplitSize < 0) return xz::kInvalidSettings;
    // Nothing is written when the parts could not be made afterwards.
    if (x.SplitSize > 0 && !x.Splitter) return xz::kInvalidSettings;
    if (lines.empty()) return xz::kNothingToDo;
    // With a stub module the zip becomes a self-extractor once written. The
    // stub cannot go in front of the first disk of a spanned set yet, and a
    // plain set is not what the caller asked for: nothing is written.
    const TXzSfxWriter sfxWriter = x.SfxWriter ? x.SfxWriter : XzRegisteredSfxWriter();
    const bool selfExtracting = !x.Sfx.BinaryModule.empty();
    if (selfExtracting && (!sfxWriter || x.SpanMultipleDisks || x.SplitSize > 0)) return xz::kNoBinary;
    Integer result = WithBareZip(x, [&](const String& archive) { return ZipInto(x, archive, lines); });
    if (selfExtracting && (result == xz::kSuccess || result == xz::kFilesSkipped)) {
        const Integer written = sfxWriter(x.Sfx, x.ZipFile, x.ZipFile);
        if (written != xz::kSuccess) result = written;
    }
    if ((result == xz::kSuccess || result == xz::kFilesSkipped) && x.SplitSize > 0) {
        const Integer split = x.Splitter(x.ZipFile, x.SplitSize);
        if (split != 0) result = split;
    }
    return result;
}

// ---- XzUnzip --------------------------------------------------------------------------

Integer RunUnzip(TXceedZip& x) {
    if (x.ZipFile.empty() || x.UnzipFolder.empty()) return xz::kInvalidSettings;
    if (!fs::exists(x.ZipFile)) return xz::kReadError;
    TUnZip u;
    ErrorState err;
    WireErrors(x, u, err, xz_event::kWarning);
    WireCancel(x, u);
    u.SetArchiveFile(x.ZipFile);
    if (!IsZipFamily(u.ArcType())) return xz::kNotAZip;
    if (!x.TempFolder.empty()) u.SetTempDir(x.TempFolder);
    u.SetExtractDir(x.UnzipFolder.back() == '/' ? x.UnzipFolder : x.UnzipFolder + "/");
    const std::vector<String> lines = SplitLines(x.FilesToProcess);
    if (lines.empty()) u.FileSpec.Add("*");
    for (const String& l : lines) u.FileSpec.Add(l);
    for (const String& l : SplitLines(x.FilesToExclude)) u.ExcludeSpec.Add(l);
    u.RecurseDirs = x.ProcessSubfolders || lines.empty();
    u.UseStoredDirs = x.PreservePaths;
    u.CreateStoredDirs = x.PreservePaths;
    u.Password = x.Password;
    u.PasswordAttempts = 1000;
    u.ConfirmOverwrites = true;

    Integer begun = 0, index = 0;
    bool passwordRefused = false;
    String lastName;
    u.OnBegin = [&](rtl::TObject*, const String& name, Integer, bool&) {
        ++begun;
        ++index;
        lastName = name;
        passwordRefused = false;
        FireName(x, xz_event::kCurrentFile, name);
        FireName(x, xz_event::kFileStatus, name);
    };
    u.OnProgress = [&](rtl::TObject*, Byte, Byte byArchive) {
        FireProgress(x, 0, std::max(index - 1, 0), 0, byArchive, 0);
    };
    u.OnGetPassword = [&](rtl::TObject*, const String& name, String& password, TSeedKeyRecord&, TSeedKeyRecord&,
                          bool& tryAgain) {
        TXzPassword ev;
        ev.Name = name;
        ev.Password = password;
        x.Fire(xz_event::kPassword, ev);
        tryAgain = ev.Reply == 1 && !x.Abort;
        if (tryAgain) password = ev.Password;
        else passwordRefused = true;
    };
    u.OnFileExists = [&](rtl::TObject*, const String& name, String&, TOverwriteMode& mode) {
        TXzReplaceFile ev;
        ev.Name = name;
        ev.OfferedSize = u.UnpackedSize;
        ev.OfferedTime = u.EntryDate.Value;
        struct stat st {};
        if (::stat(name.c_str(), &st) == 0) {
            ev.ExistingSize = Int64(st.st_size);
            ev.ExistingTime = rtl::kUnixEpochDays + double(st.st_mtime) / rtl::kSecondsPerDay;
        }
        x.Fire(xz_event::kReplaceFile, ev);
        mode = ev.Reply == 1 && !x.Abort ? TOverwriteMode::omOverwrite : TOverwriteMode::omSkip;
    };
    u.OnEnd = [&](rtl::TObject*, const String& name, bool pass) {
        if (pass || x.Abort) return;
        ++err.skipped;
        TXzFileWarning ev;
        ev.Name = name;
        ev.Status = u.DecryptFailed || passwordRefused ? xz::kSkippedPassword : xz::kSkippedCrc;
        x.Fire(xz_event::kWarning, ev);
    };
    // Disks of a spanned set: 0 is the one with the end of the archive.
    auto ask = [&](Integer disk, bool& cancel) {
        TXzInsertDisk ev;
        ev.DiskNumber = disk;
        x.Fire(xz_event::kInsertDisk, ev);
        cancel = ev.Reply == 0 || x.Abort;
        if (cancel) x.Abort = true;
    };
    // Parts of a split set: a missing part is asked for like a disk.
    u.OnNextVolume = [&](rtl::TObject*, String& volume, Integer number, bool exists, bool& cancel) {
        cancel = false;
        while (!exists && !cancel) {
            ask(number, cancel);
            exists = fs::exists(volume);
        }
    };
    u.OnGetZipLastDisk = [&](rtl::TObject*, bool& cancel) { ask(0, cancel); };
    u.OnGetZipFirstDisk = [&](rtl::TObject*, bool& cancel) { ask(1, cancel); };
    u.OnGetZipNextDisk = [&](rtl::TObject*, const String& volume, bool& cancel) {
        ask(std::atoi(volume.c_str()), cancel);
    };

    u.Extract();
    return Finish(x, err, begun == 0);
}

// ---- XzRemoveFiles -----------------------------------------------------------------------

Integer RunRemove(TXceedZip& x) {
    const std::vector<String> lines = SplitLines(x.FilesToProcess);
    if (x.ZipFile.empty()) return xz::kInvalidSettings;
    if (!fs::exists(x.ZipFile)) return xz::kReadError;
    if (lines.empty()) return xz::kNothingToDo;
    {
        TZip probe;
        probe.SetArchiveFile(x.ZipFile);
        if (probe.ArcType() == TArcType::atZipDS) return xz::kMultidisk;
        if (!IsZipFamily(probe.ArcType())) return xz::kNotAZip;
    }
    return WithBareZip(x, [&](const String& archive) {
        TZip z;
        ErrorState err;
        WireErrors(x, z, err, xz_event::kFileWarning);
        WireCancel(x, z);
        if (!x.TempFolder.empty()) z.SetTempDir(x.TempFolder);
        z.SetArchiveFile(archive);
        z.Switch = TSwitch::swDelete;
        z.SpanRemovableDisks = x.SpanMultipleDisks;
        for (const String& l : lines) z.FileSpec.Add(l);
        for (const String& l : SplitLines(x.FilesToExclude)) z.ExcludeSpec.Add(l);
        z.RecurseDirs = x.ProcessSubfolders;
        z.OnDeleteFile = [&](rtl::TObject*, const String& name, Integer count, Integer maxCount) {
            FireName(x, xz_event::kDeletingFile, name);
            FireName(x, xz_event::kFileStatus, name);
            FireProgress(x, maxCount, std::max(count - 1, 0), 0, Byte(maxCount ? count * 100 / maxCount : 100), 0);
        };
        z.Compress();
        return Finish(x, err, z.FilesDeleted == 0);
    });
}

// ---- XzPreviewFiles ------------------------------------------------------------------------

Integer RunPreview(TXceedZip& x) {
    const std::vector<String> lines = SplitLines(x.FilesToProcess);
    if (lines.empty()) return xz::kNothingToDo;
    const std::vector<String> excludes = SplitLines(x.FilesToExclude);
    TkqvFileScan scan;
    bool cancel = false;
    scan.CancelFlag = &cancel;
    x.CancelRunning = [&cancel] { cancel = true; };
    cancel = x.Abort;
    rtl::TStringList spec;
    for (const String& l : lines) spec.Add(SpecLine(l));
    scan.SetFileSpec(spec);
    // What a run would add: the zip itself never.
    scan.SkipFile(x.ZipFile);
    scan.RecurseDirs = x.ProcessSubfolders;
    if (x.ExcludedAttributes & platform::kAttrHidden) scan.SetAttributeEx(Integer(TkqvFileAttribute::fsHidden), true);
    if (x.ExcludedAttributes & platform::kAttrSystem) scan.SetAttributeEx(Integer(TkqvFileAttribute::fsSysFile), true);
    if (x.ExcludedAttributes & platform::kAttrReadOnly)
        scan.SetAttributeEx(Integer(TkqvFileAttribute::fsReadOnly), true);
    Int64 total = 0;
    Integer count = 0;
    std::set<String> seen;
    scan.FoundFileProc = [&](rtl::TComponent*, TkqvFileScan*, const String& folder, void*,
                             const platform::DirEntry& data) {
        if (data.attributes & platform::kAttrDirectory) return false;
        const String full = (folder.empty() || folder.back() == '/' ? folder : folder + "/") + data.name;
        for (const String& e : excludes)
            if (MatchesMask(data.name, e) || MatchesMask(full, e)) return false;
        if (!seen.insert(full).second) return false;
        TXzListingEntry ev;
        ev.Name = full;
        ev.Size = Int64(data.size);
        ev.CompressedSize = Int64(data.size);
        x.Fire(xz_event::kListingEntry, ev);
        if (!ev.Ignore) total += Int64(data.size), ++count;
        return false;
    };
    scan.Scan();
    if (x.Abort) return xz::kAborted;
    TXzPreviewTotals totals;
    totals.TotalSize = total;
    totals.TotalCompressed = total;
    x.Fire(xz_event::kPreviewTotals, totals);
    return count == 0 ? xz::kNothingToDo : xz::kSuccess;
}

// ---- XzConvertA ---------------------------------------------------------------------------

Integer RunConvert(TXceedZip& x, const String& target) {
    if (x.ZipFile.empty() || target.empty()) return xz::kInvalidSettings;
    if (!x.Sfx.BinaryModule.empty()) {
        // Self-extractor: the writer hook gets everything, the default
        // password included, and nobody else does.
        const TXzSfxWriter writer = x.SfxWriter ? x.SfxWriter : XzRegisteredSfxWriter();
        if (!writer) return xz::kNoBinary;
        return writer(x.Sfx, x.ZipFile, target);
    }
    if (!fs::exists(x.ZipFile)) return xz::kReadError;
    Integer index = 0;
    const TRepairResult r = RepairZipFile(
        x.ZipFile, target, [&x] { return x.Abort; },
        [&](const TRepairEntry& e) {
            ++index;
            FireName(x, xz_event::kFileStatus, e.Name);
            if (!e.Kept) {
                TXzFileWarning ev;
                ev.Name = e.Name;
                ev.Status = e.Status == xz::kCorrupted ? xz::kSkippedCorrupt : e.Status;
                x.Fire(xz_event::kWarning, ev);
            }
        });
    if (x.Abort) return xz::kAborted;
    if (r.Code != 0) return r.Code;
    const bool dropped = std::any_of(r.Entries.begin(), r.Entries.end(), [](const TRepairEntry& e) { return !e.Kept; });
    return dropped ? xz::kFilesSkipped : xz::kSuccess;
}

}  // namespace vornix::vendorzip
