/*
 * Packs source files one by one into gzip files of their own, each holding one member, rather than
 * gathering them into one archive. Compress scans the file specs, picks a target name for each
 * file, settles overwriting through events and passes the pair to CompressFile, which has
 * WriteMember fill a temporary file and then moves it onto the target. The cancel flag, byte
 * progress and entry results are component state shared by these steps. A file that fails to
 * compress does not stop the files after it, while a cancel or a refused unwriteable target ends
 * the loop.
 */
#include "archiver/formats/gzip/gzip_writer.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "archiver/codecs/percent.h"
#include "archiver/engine/component/arc_time.h"
#include "archiver/engine/component/engine_errors.h"
#include "archiver/engine/files/pack_files.h"
#include "archiver/engine/scan/file_scan.h"
#include "archiver/engine/streams/code_streams.h"
#include "archiver/engine/streams/file_streams.h"
#include "archiver/engine/streams/temp_streams.h"
#include "platform/hooks.h"
#include "platform/trash.h"
#include "rtl/datetime.h"
#include "rtl/le.h"
#include "rtl/sysutils.h"

namespace vornix {

namespace {

constexpr uint8_t kFlagName = 0x08;
constexpr uint8_t kOsUnix = 3;
constexpr Integer kAttrFolder = 0x10;

String FileNameOf(const String& path) {
    const size_t slash = path.rfind('/');
    return slash == String::npos ? path : path.substr(slash + 1);
}

String FolderOf(const String& path) {
    const size_t slash = path.rfind('/');
    return slash == String::npos ? String() : path.substr(0, slash + 1);
}

// `path` with its extension (after the last dot of the file name) replaced.
String ChangeExt(const String& path, const String& ext) {
    // A dot counts only inside the file name and not as its first character: with ".gz", notes.txt
    // becomes notes.gz, while a.d/file and .profile have no extension to replace and get .gz added
    // at the end.
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == String::npos || (slash != String::npos && dot < slash) || dot == (slash == String::npos ? 0 : slash + 1))
        return path + ext;
    return path.substr(0, dot) + ext;
}

bool Exists(const String& path) {
    // lstat looks at the link itself, so a symbolic link whose destination is gone still counts as
    // existing.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

TGZip::TGZip(rtl::TComponent* owner) : TCompBase(owner) { SetClassDefaultExt(".gz"); }

String TGZip::MethodText(Integer method) {
    if (method == 0) return "Stored";
    if (method == 8) return "DFLT-N";
    return "Unknown";
}

String TGZip::TargetName(const String& source, const String& outFolder) const {
    String target = outFolder + FileNameOf(source);
    switch (Extension) {
        case TExtension::exAppendGZ:
            target = ChangeExt(target, DefaultExt());
            break;
        case TExtension::exUnderScore:
            // Replaces the last character instead of adding one: notes.txt becomes notes.tx_.
            if (!target.empty()) target.back() = '_';
            break;
        case TExtension::exNone:
            if (target == source) target = ChangeExt(target, DefaultExt());
            break;
    }
    return target;
}

bool TGZip::TargetWriteable(const String& target) {
    if (GetCancel()) return false;
    if (IsWriteableFile(target)) return true;
    if (!OnNonWriteableArchive) {
        ReportRequiredEvent("OnNonWriteableArchive");
        return false;
    }
    // Starts false, so a handler that leaves it alone refuses the target; consent counts only if
    // the attribute change also succeeds.
    bool writeToFile = false;
    OnNonWriteableArchive(this, target, writeToFile);
    return writeToFile && SetFileAttr(target, 0);
}

Integer TGZip::Compress() {
    FilesAdded = 0;
    FileCount = 0;
    SetCancel(false);
    // Targets need a folder, which comes from DefaultDir or else the archive path; of the latter
    // only the folder part enters the target names.
    if ((GetArchiveFile().empty() && DefaultDir.empty()) || FileSpec.Count() == 0) return 0;
    if (Switch == TSwitch::swDelete) {
        ReportArchiveError(GetArchiveFile(), "", "0", errors::kUnsupportedType);
        return 0;
    }
    if (Switch == TSwitch::swRead) return 0;

    if (OnActivate) OnActivate(this);
    // Pairs OnDeactivate with the OnActivate above on every way out from here, exceptions
    // included; the early returns above fire neither.
    struct Deactivate {
        TGZip& z;
        ~Deactivate() {
            if (z.OnDeactivate) z.OnDeactivate(&z);
        }
    } deactivate{*this};

    TkqvFileScan scan;
    scan.SetFileSpec(FileSpec);
    scan.Attributes = Attributes;
    scan.AttributesEx = AttributesEx;
    scan.RecurseDirs = RecurseDirs;
    scan.IncludeHiddenDirs = IncludeHiddenDirs;
    scan.CancelFlag = CancelTarget ? CancelTarget : &CancelFlag;
    scan.OnScanFile = OnFileScanStatus;
    scan.OnRecurseDir = OnRecurseDir;
    for (const String& f : OwnFiles) scan.SkipFile(f);
    scan.Scan();
    BytesTotal = scan.FilesSize();
    BytesLeft = BytesTotal;

    String outFolder = !DefaultDir.empty() ? DefaultDir : FolderOf(GetArchiveFile());
    if (outFolder.empty()) outFolder = std::filesystem::current_path().string();
    if (!outFolder.empty() && outFolder.back() != '/') outFolder += '/';

    TCompressHeaderObj list;
    const TFilesList& files = scan.FilesList();
    Integer written = 0;
    // What this run wrote: a listed file that has since become one of them
    // is no source.
    std::vector<TFileIdentity> outputs;
    for (Integer i = 0; i < files.Count(); ++i) {
        platform::ProcessMessages();
        if (GetCancel()) break;
        const TFileObject& rec = files.Items(i);
        if (rec.FileName.empty() || (rec.Attributes & kAttrFolder)) continue;
        const String source = rec.Path + rec.FileName;
        TFileIdentity sourceId;
        // Compared by identity rather than by path. With a.txt and a.gz both listed, a.txt may
        // have just been packed to a.gz, which must then not be packed again as a source.
        if (!outputs.empty() && FileIdentityOf(source, sourceId) &&
            std::find(outputs.begin(), outputs.end(), sourceId) != outputs.end())
            continue;
        String name = source;
        CurCompressItem = nullptr;
        if (!BeginEntry(name, i + 1, list)) {
            if (OnEnd) OnEnd(this, source, true);
            continue;
        }
        const String target = TargetName(source, outFolder);
        // Happens for a source x.gz whose own folder is the output folder when the extension is
        // set to .gz: the name maps to itself, and committing would replace the source.
        if (target == source) {
            ReportArchiveError(source, "", "0", errors::kSameInputOutput);
            continue;
        }
        // This default stands when nobody needs asking; another answer from OnFileExists skips the
        // file, which still ends with `pass` true but is not counted as written.
        TOverwriteMode mode = TOverwriteMode::omOverwrite;
        if (ConfirmOverwrites && Exists(target)) {
            if (!OnFileExists) {
                ReportRequiredEvent("OnFileExists");
                break;
            }
            OnFileExists(this, target, FileDateToDateTime(Integer(rec.DosDateTime)), mode);
            if (mode == TOverwriteMode::omOverwrite && !TargetWriteable(target)) break;
        }
        bool pass = true;
        if (mode == TOverwriteMode::omOverwrite) {
            bool cancelled = false;
            if (CompressFile(source, target, rec, cancelled)) {
                ++written;
                TFileIdentity targetId;
                // Taken after the commit, which puts a new file at this path; an identity read
                // earlier would be that of the old one.
                if (FileIdentityOf(target, targetId)) outputs.push_back(targetId);
                // The source goes only after its gzip file is in place. A failed removal is
                // reported, yet the file stays counted as written.
                if (Switch == TSwitch::swMove) {
                    const bool gone = DeleteOptions == TDeleteOptions::doAllowUndo ? platform::MoveToTrash(source)
                                                                                    : std::remove(source.c_str()) == 0;
                    if (!gone) ReportArchiveError(source, "", "0", errors::kDeleteError);
                }
            } else {
                // A file that failed is reported and the loop goes on.
                pass = false;
            }
        }
        if (OnEnd) OnEnd(this, target, pass);
    }
    FilesAdded = written;
    return written;
}

bool TGZip::CompressFile(const String& source, const String& target, const TFileObject& rec, bool& cancelled) {
    cancelled = false;
    std::unique_ptr<TFileStream32> in;
    try {
        in = std::make_unique<TFileStream32>(source, file_mode::kOpenRead | file_mode::kShareDenyNone);
    } catch (...) {
        ReportArchiveError(source, "", "0", errors::kOpenError);
        return false;
    }
    // Deflated straight into a temporary file beside the target; the
    // stream deletes it unless committed.
    TTempFileStream out(this, file_mode::kCreate, target, FolderOf(target).empty() ? "./" : FolderOf(target));
    if (out.Handle() < 0) {
        ReportArchiveError(target, "", "0", errors::kOpenError);
        return false;
    }
    const Integer dosDate = ApplyDateAttribute(Integer(rec.DosDateTime));
    const auto date = rtl::DosToDateTime(uint32_t(dosDate));
    // A DOS date that does not convert gives 0, which in a gzip header means that no time stamp is
    // available.
    const Int64 unixTime = date ? DateTimeToUnixTime(*date) : 0;
    uint32_t crc = 0;
    const bool ok = WriteMember(*in, out, FileNameOf(source), uint32_t(std::max<Int64>(unixTime, 0)), crc, cancelled);
    in.reset();
    if (!ok || GetCancel()) {
        if (!cancelled) ReportArchiveError(target, "", "0", errors::kWriteError);
        return false;
    }
    const Int64 packed = out.Size();
    // The old target goes only now, when its replacement is complete.
    if (Exists(target) && DeleteOptions == TDeleteOptions::doAllowUndo && !platform::MoveToTrash(target)) {
        ReportArchiveError(target, "", "0", errors::kDeleteError);
        return false;
    }
    try {
        out.Commit();
    } catch (...) {
        // The move keeps both files when it fails; the half that is ours
        // goes.
        std::remove(out.TempName.c_str());
        ReportArchiveError(target, "", "0", errors::kCreateError);
        return false;
    }
    // UTIME_OMIT leaves the access time alone; the modification time comes from the same date as
    // the header's, in whole seconds.
    struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(unixTime), 0}};
    ::utimensat(AT_FDCWD, target.c_str(), times, 0);

    if (OnRead) {
        EntryFileName = target;
        EntryDate = date ? *date : rtl::TDateTime(0);
        PackedSize = packed;
        UnpackedSize = rec.Size();
        EntryCrc = crc;
        MethodCode = 8;
        MethodName = MethodText(8);
        EntryRatio = CompressRatio64(UnpackedSize, PackedSize);
        OnRead(this, 0, 1);
    }
    return true;
}

bool TGZip::WriteMember(TStream32& source, TStream32& target, const String& name, uint32_t mtime, uint32_t& crc,
                        bool& cancelled) {
    try {
        uint8_t header[10] = {0x1F, 0x8B, 8, kFlagName, 0, 0, 0, 0, 0, kOsUnix};
        rtl::PutLE32(header + 4, mtime);
        // Byte 8 tells readers how the data was packed: 2 for the strongest setting, 4 for the
        // fastest; other deflate types leave it 0.
        if (DeflateType == TDeflateType::dtDeflateX) header[8] = 2;
        else if (DeflateType == TDeflateType::dtDeflateF || DeflateType == TDeflateType::dtDeflateS) header[8] = 4;
        if (target.Write(header, 10) != 10) return false;
        // The extra byte is the string's terminating zero, which ends the name field in the
        // header: notes.txt takes 10 bytes.
        if (target.Write(name.c_str(), int64_t(name.size()) + 1) != int64_t(name.size()) + 1) return false;
        const Int64 size = source.Size();
        TStreamCodeParams params;
        params.BytesLeftRef = &BytesLeft;
        params.CancelRef = CancelTarget ? CancelTarget : &CancelFlag;
        source.SetPosition(0);
        // A false here is taken as a cancel, so CompressFile reports nothing; an exception or a
        // short write leaves `cancelled` false and is reported as a write error.
        if (!DeflateStream(source, target, params, crc, DeflateType, nullptr, -15)) {
            cancelled = true;
            return false;
        }
        uint8_t trailer[8];
        rtl::PutLE32(trailer, crc);
        // gzip keeps the size modulo 2^32: a source of 5368709120 bytes is stored as 1073741824.
        rtl::PutLE32(trailer + 4, uint32_t(size));
        return target.Write(trailer, 8) == 8;
    } catch (...) {
        return false;
    }
}

}  // namespace vornix
