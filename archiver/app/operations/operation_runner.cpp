/*
 * Runs one extract, test, add or delete at a time and reports its course to a TOperationSink. A
 * run has a fixed order: TRunningScope marks the runner busy, Begin resets run_, a component is
 * chosen, TBinding puts the run's handlers on it, and the engine call does the work while the
 * handlers keep the outcome in run_ and pass events to the sink. Passwords, cancel flags and
 * handlers are put back at the end, also when an exception passes through. The caller gets a
 * reference to run_, which the next run on the same runner overwrites.
 */
#include "archiver/app/operations/operation_runner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "archiver/app/file_routines.h"
#include "archiver/app/language_texts.h"
#include "archiver/app/operations/operation_log.h"
#include "archiver/app/system_routines.h"
#include "archiver/app/text_ids.h"
#include "archiver/engine/component/engine_errors.h"
#include "archiver/engine/crypto/trad_cipher.h"
#include "archiver/engine/reader/reader_base.h"
#include "archiver/engine/scan/file_scan.h"
#include "archiver/engine/writer/writer_base.h"
#include "archiver/formats/ace/unace.h"
#include "archiver/formats/arc/unarc.h"
#include "archiver/formats/arj/unarj.h"
#include "archiver/formats/bh/bh_writer.h"
#include "archiver/formats/bh/unbh.h"
#include "archiver/formats/cab/make_cab.h"
#include "archiver/formats/cab/uncab.h"
#include "archiver/formats/format_registry.h"
#include "archiver/formats/gzip/gzip_writer.h"
#include "archiver/formats/gzip/ungzip.h"
#include "archiver/formats/lha/lha_writer.h"
#include "archiver/formats/lha/unlha.h"
#include "archiver/formats/lister/lister.h"
#include "archiver/formats/rar/unrar.h"
#include "archiver/formats/tar/tar_writer.h"
#include "archiver/formats/tar/untar.h"
#include "archiver/formats/tester/zip_check.h"
#include "archiver/formats/zip/unzip.h"
#include "archiver/formats/zip/zip_writer.h"
#include "archiver/formats/zoo/unzoo.h"
#include "platform/hooks.h"
#include "rtl/sysutils.h"

namespace vornix {

namespace fs = std::filesystem;

// ---- Components -------------------------------------------------------------------------------

namespace {

// Walks the enumeration by number from 0 to fsEncrypted inclusive, so it relies on the values
// being contiguous. An attribute added after fsEncrypted would not be in the set until the loop's
// end is moved.
TkqvFileAttributes AllAttributes() {
    TkqvFileAttributes a;
    for (int k = 0; k <= int(TkqvFileAttribute::fsEncrypted); ++k) a.Include(TkqvFileAttribute(k));
    return a;
}

// Stored without compression by the writers: files that are archives or
// compressed already.
rtl::TStringList WriterStoredExtensions() {
    rtl::TStringList list;
    for (const char* e : {".ACE", ".ARC", ".ARJ", ".BH", ".CAB", ".ENC", ".GZ", ".HA", ".JAR", ".LHA", ".LZH",
                          ".PAK", ".PK3", ".PK_", ".RAR", ".TAR", ".TGZ", ".UUE", ".UU", ".WAR", ".XXE", ".Z",
                          ".ZIP", ".ZOO"})
        list.Add(e);
    return list;
}

// Hands the component back with its concrete type, so that a caller can go on to set fields the
// base class lacks. The name is more than a label: Cached compares names to find out that two
// archive types share one component.
template <class T>
T* Named(T* c, const char* name) {
    c->Name = name;
    return c;
}

// Returns the base pointer, which is enough for a branch that returns at once. A branch with
// settings of its own keeps the pointer from Named and calls this as a plain statement.
TUnBase* ReaderSetUp(TUnBase* r) {
    r->ConfirmOverwrites = true;
    r->CreateStoredDirs = true;
    r->CpuType = TCpuType::cptAuto;
    return r;
}

// Has to run before the settings of a particular format, because it assigns the whole attribute
// set and the switch: a narrower set chosen earlier would be overwritten. The CAB and GZip
// branches and the formats added at run time do not pass through here.
TCompBase* WriterSetUp(TCompBase* w) {
    w->Attributes = AllAttributes();
    w->AttributesEx = {};
    w->SetStoreFilesOfType(WriterStoredExtensions());
    w->Switch = TSwitch::swAdd;
    w->DeleteOptions = TDeleteOptions::doFinal;
    return w;
}

}  // namespace

// Makes a new component at each call and leaves it to `owner`. Several types can lead to the same
// class and name, as atArj and atArjExe do; Cached relies on that to merge them. A null result
// means that no reader exists for the type, and Extract turns it into a refusal.
TZipCommon* CreateRunReader(TArcType type, rtl::TComponent* owner) {
    switch (type) {
    case TArcType::atAce: return Named(ReaderSetUp(new TUnACE(owner)), "UnACE1");
    case TArcType::atArc:
    case TArcType::atArcExe: return Named(ReaderSetUp(new TUnArc(owner)), "UnARC1");
    case TArcType::atArj:
    case TArcType::atArjExe: return Named(ReaderSetUp(new TUnARJ(owner)), "UnARJ1");
    case TArcType::atBh:
    case TArcType::atBhExe: {
        auto* r = Named(new TUnBh(owner), "UnBH1");
        // Its file-exists handler is bound: without the flag an existing
        // file would be replaced without the question ever being asked.
        r->ConfirmOverwrites = true;
        if (r->SeedDataKeys) r->SeedDataKeys->SetKeys(0, 0, 0);
        return r;
    }
    case TArcType::atCab: {
        auto* r = Named(new TUnCab(owner), "UnCAB1");
        r->ConfirmOverwrites = true;
        return r;
    }
    case TArcType::atGZip: {
        auto* r = Named(new TUnGZip(owner), "UnGZIP1");
        ReaderSetUp(r);
        r->GzTarDeleteOptions = TDeleteOptions::doFinal;
        return r;
    }
    case TArcType::atJar: {
        auto* r = Named(new TUnJar(owner), "UnJar1");
        ReaderSetUp(r);
        if (r->SeedDataKeys) r->SeedDataKeys->SetKeys(0, 0, 0);
        return r;
    }
    case TArcType::atLha:
    case TArcType::atLhaExe:
    case TArcType::atLzh:
    case TArcType::atLzhExe: return Named(ReaderSetUp(new TUnLha(owner)), "UnLHA1");
    case TArcType::atRar:
    case TArcType::atRarExe: return Named(ReaderSetUp(new TUnRar(owner)), "UnRAR1");
    case TArcType::atTar: return Named(ReaderSetUp(new TUnTar(owner)), "UnTAR1");
    case TArcType::atZip:
    case TArcType::atZipDS:
    case TArcType::atZipMV: {
        auto* r = Named(new TUnZip(owner), "UnZip1");
        ReaderSetUp(r);
        r->PasswordAttempts = 1000;
        if (r->SeedDataKeys) r->SeedDataKeys->SetKeys(0, 0, 0);
        return r;
    }
    case TArcType::atZoo: return Named(ReaderSetUp(new TUnZoo(owner)), "UnZOO1");
    default: {
        // A format added at run time: its descriptor makes the reader.
        const TFormatDescriptor* f = ExtractFormatOf(type);
        if (!f || !f->NewReader) return nullptr;
        TUnBase* r = f->NewReader(owner);
        r->Name = f->ReaderName;
        return ReaderSetUp(r);
    }
    }
}

// The counterpart of CreateRunReader, with fewer types: one that can be read but has no case and
// no writer descriptor gives null. Add and Delete ask CanCompressArcType before they come here,
// and refuse the archive when the answer is no.
TZipCommon* CreateRunWriter(TArcType type, rtl::TComponent* owner) {
    switch (type) {
    case TArcType::atZip:
    case TArcType::atZipMV: {
        auto* w = Named(new TZip(owner), "Zip1");
        WriterSetUp(w);
        w->SetDefaultExt(".zip");
        w->StoredDirNames = TStoredDirNames::sdAbsoluteNoRoot;
        w->RecurseDirs = false;
        w->IncludeHiddenDirs = true;
        w->StoreEmptySubDirs = true;
        w->VerifyBeforeDelete = true;
        // Each disk of a spanned set gets the set's label, which the reader
        // checks disk by disk.
        w->VolumeLabelWriter = TZipBase::WriteVolumeLabel;
        if (w->SeedDataKeys) w->SeedDataKeys->SetKeys(0, 0, 0);
        return w;
    }
    case TArcType::atJar: {
        auto* w = Named(new TJar(owner), "Jar1");
        WriterSetUp(w);
        // Replaces the full set that WriterSetUp has just assigned, so the order of the two
        // matters. The same narrower set is used for the LHA writer below.
        w->Attributes = {TkqvFileAttribute::fsZeroAttr, TkqvFileAttribute::fsReadOnly, TkqvFileAttribute::fsArchive,
                         TkqvFileAttribute::fsCompressed, TkqvFileAttribute::fsEncrypted};
        w->RecurseDirs = false;
        w->IncludeHiddenDirs = true;
        w->StoreEmptySubDirs = true;
        w->VerifyBeforeDelete = true;
        if (w->SeedDataKeys) w->SeedDataKeys->SetKeys(0, 0, 0);
        return w;
    }
    case TArcType::atLha:
    case TArcType::atLzh: {
        auto* w = Named(new TLha(owner), "Lha1");
        WriterSetUp(w);
        w->Attributes = {TkqvFileAttribute::fsZeroAttr, TkqvFileAttribute::fsReadOnly, TkqvFileAttribute::fsArchive,
                         TkqvFileAttribute::fsCompressed, TkqvFileAttribute::fsEncrypted};
        w->SetCompressMethod(TCompressMethod::cmFrozen5);
        w->SetDefaultExt(".lzh");
        return w;
    }
    case TArcType::atBh: {
        auto* w = Named(new TBlakHole(owner), "BlakHole1");
        WriterSetUp(w);
        // Takes one attribute out of the full set from WriterSetUp; on a set not filled yet this
        // would have no effect.
        w->Attributes.Exclude(TkqvFileAttribute::fsVolumeID);
        w->SetCompressMethod(TCompressMethod::cmFuse);
        w->VerifyBeforeDelete = true;
        if (w->SeedDataKeys) w->SeedDataKeys->SetKeys(0, 0, 0);
        return w;
    }
    case TArcType::atCab: {
        auto* w = Named(new TMakeCab(owner), "MakeCAB1");
        // WriterSetUp is not called here, so the switch is set by hand.
        w->Switch = TSwitch::swAdd;
        w->SetCompressMethod(TCompressMethod::cmMsZip);
        return w;
    }
    case TArcType::atGZip: {
        auto* w = Named(new TGZip(owner), "GZip1");
        w->ConfirmOverwrites = true;
        return w;
    }
    case TArcType::atTar: {
        auto* w = Named(new TTar(owner), "Tar1");
        WriterSetUp(w);
        w->SetCompressMethod(TCompressMethod::cmTarred);
        w->UnixUName = "root";
        w->UnixGName = "root";
        w->StoreEmptySubDirs = true;
        return w;
    }
    default: {
        const TFormatDescriptor* f = WriterFormatOf(type);
        if (!f || !f->NewWriter) return nullptr;
        // The new writer keeps the defaults its descriptor gave it. This differs from the readers
        // added at run time, which still go through ReaderSetUp.
        TZipCommon* w = f->NewWriter(owner);
        w->Name = f->WriterName;
        return w;
    }
    }
}

TZipCheck* CreateRunTester(rtl::TComponent* owner) {
    auto* t = Named(new TZipCheck(owner), "ZipCheck1");
    t->CpuType = TCpuType::cptAuto;
    t->SeedDataKeys->SetKeys(0, 0, 0);
    return t;
}

// Components are created on first request and belong to owner_. The lister, the tester and the two
// caches hold plain pointers to them, so none of these may be used after owner_ is gone.
TOwnRunComponents::TOwnRunComponents() : owner_(std::make_unique<rtl::TComponent>()) {}
TOwnRunComponents::~TOwnRunComponents() = default;

// The instance keeps the archive it was last given. Extract depends on this: Detect points the
// lister at the archive, and the comment buffer size is read from it later without setting the
// archive again.
TQuarvo& TOwnRunComponents::Lister() {
    if (!lister_) {
        lister_ = Named(new TQuarvo(owner_.get()), "Quarvo1");
        lister_->RecurseDirs = true;
        lister_->ShowEmptyDirs = true;
    }
    return *lister_;
}

namespace {

// The one component of a kind: types that share a reader share the instance.
TZipCommon* Cached(std::vector<std::pair<TArcType, TZipCommon*>>& cache, TArcType type, rtl::TComponent* owner,
                   TZipCommon* (*make)(TArcType, rtl::TComponent*)) {
    for (auto& [t, c] : cache)
        if (t == type) return c;
    // The name is known only once a component exists, so a shared kind is found out after making a
    // second one. Asking for atArj and then atArjExe makes two components named "UnARJ1"; the
    // second request gets the first instance, and the cache then holds both types with that one
    // pointer. Later requests for either type return from the loop above.
    TZipCommon* c = make(type, owner);
    if (c)
        for (auto& [t, other] : cache)
            if (other->Name == c->Name) {
                // Freed with the owner; the kind's first instance serves.
                c = other;
                break;
            }
    cache.emplace_back(type, c);
    return c;
}

}  // namespace

TZipCommon* TOwnRunComponents::ReaderOfType(TArcType type) {
    return Cached(readers_, type, owner_.get(), &CreateRunReader);
}

TZipCommon* TOwnRunComponents::WriterOfType(TArcType type) {
    return Cached(writers_, type, owner_.get(), &CreateRunWriter);
}

// One tester serves all tests made through this set of components, so what a test leaves in it
// would still be there for the next. Test clears the passwords and the cancel flag for that
// reason.
TZipCheck* TOwnRunComponents::Tester() {
    if (!tester_) tester_ = CreateRunTester(owner_.get());
    return tester_;
}

// ---- Nested tar files -----------------------------------------------------------------------------

namespace {

// Whether the file at `path` is a tar archive, by what it holds.
bool IsTarFile(const std::string& path) {
    // A lister of its own, not the one from Components(): that one stays on the archive being
    // worked on while a file just extracted from it is examined.
    TQuarvo probe;
    probe.SetArchiveFile(path);
    return probe.ArcType() == TArcType::atTar;
}

}  // namespace

// Gives false when `to` exists already, and both files then stay as they were. The kernel checks
// and renames in one step, so no other process can create the name between a test and the rename,
// as it could with a separate exists check.
bool RenameWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // EINVAL and ENOSYS mean that the flag or the call is not supported, and lead to the hard
    // link. Other errors are final, among them EEXIST for a name that is taken. In the fallback
    // the new name is made before the old one is removed, so the data has a name throughout.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the no-replace rename: a hard link fails on an
    // existing name just the same.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

// ---- The runs in progress ------------------------------------------------------------------------

namespace {

// The runners of this thread that are running, the innermost last: only for
// a cancel that comes from outside every run (an Abort button, a signal).
thread_local std::vector<TOperationRunner*> tRunning;

// Marks a runner as busy for as long as the scope lives. Being tied to a local variable, the mark
// goes away on an early return and on an exception too, which the refusals in Extract, Add and
// Delete rely on.
class TRunningScope {
public:
    TRunningScope(TOperationRunner* runner, bool& flag) : runner_(runner), flag_(flag), previous_(flag) {
        // One runner runs one operation at a time; a second one inside its
        // events takes a runner of its own.
        if (flag_) throw rtl::Exception("The operation runner is already running an operation");
        // Reached only with the flag down. When the constructor throws instead, the object was
        // never complete and its destructor does not run, so the outer run keeps both its flag and
        // its place in tRunning.
        flag_ = true;
        tRunning.push_back(runner_);
    }
    ~TRunningScope() {
        flag_ = previous_;
        for (auto it = tRunning.rbegin(); it != tRunning.rend(); ++it)
            if (*it == runner_) {
                // A reverse iterator refers to the element before its base, and erase needs a
                // forward one. With {A, B} and `it` at B, it.base() is the end and
                // std::next(it).base() points at B. Searching from the back finds the innermost
                // entry first.
                tRunning.erase(std::next(it).base());
                break;
            }
    }
    TRunningScope(const TRunningScope&) = delete;
    TRunningScope& operator=(const TRunningScope&) = delete;

private:
    TOperationRunner* runner_;
    bool& flag_;
    bool previous_;
};

}  // namespace

void TOperationRunner::CancelAll() {
    // Works on a copy, so that a change to tRunning while the loop is under way cannot invalidate
    // the iterators. The innermost run is told first. The list is per thread: a call from another
    // thread sees that thread's runs, and AnyRunning has the same limit.
    const std::vector<TOperationRunner*> running = tRunning;
    for (auto it = running.rbegin(); it != running.rend(); ++it) (*it)->Cancel();
}

bool TOperationRunner::AnyRunning() { return !tRunning.empty(); }

// ---- Event binding ---------------------------------------------------------------------------------

// The component's handlers for the length of one run: the run's own in
// place, the previous ones back at the end (also after an error).
class TOperationRunner::TBinding {
public:
    // The old handlers are saved while the members are initialised, before the body binds the new
    // ones; the other way round the run's own handlers would be saved and put back. The new
    // handlers hold a pointer to the runner, so leaving them on a component supplied by the caller
    // could outlive it.
    TBinding(TOperationRunner& runner, TZipCommon& c) : c_(c), saved_(Save(c)) { Bind(runner); }
    ~TBinding() { Restore(); }
    TBinding(const TBinding&) = delete;
    TBinding& operator=(const TBinding&) = delete;

private:
    struct TSaved {
        rtl::TNotifyEvent OnActivate, OnDeactivate;
        TOnBegin OnBegin;
        TOnEnd OnEnd;
        TOnError OnError;
        TOnProgress OnProgress, OnTmpFileProgress;
        TOnGetPassword OnGetPassword;
        TOnNextVolume OnNextVolume;
        TOnGetZipDisk OnGetZipFirstDisk, OnGetZipLastDisk;
        TOnInsertDisk OnGetZipNextDisk, OnInsertDisk;
        TOnCorruptZipHeader OnCorruptZipHeader;
        TOnNestedTarFile OnNestedTarFile;
        TOnLimitedUser OnLimitedUser;
        TOnRenameFile OnRenameFile;
        TOnUnFileExists OnUnFileExists;
        TOnReplaceFile OnReplaceFile;
        TOnNonWriteableArchive OnNonWriteableArchive;
        TOnRecurseDir OnRecurseDir;
        TOnIntegrityStatus OnStatus;
        TOnIntegrityEnd OnCheckEnd;
    };
    static TSaved Save(TZipCommon& c) {
        // Values go in by position and must follow the declaration order of TSaved. The first 17
        // are read from TZipCommon; the six empty ones belong to derived classes and are filled
        // below when the cast succeeds. A field added to TSaved needs its value at the same place
        // here, and a line in Restore.
        TSaved s{c.OnActivate,        c.OnDeactivate,      c.OnBegin,          c.OnEnd,
                 c.OnError,           c.OnProgress,        c.OnTmpFileProgress, c.OnGetPassword,
                 c.OnNextVolume,      c.OnGetZipFirstDisk, c.OnGetZipLastDisk, c.OnGetZipNextDisk,
                 c.OnInsertDisk,      c.OnCorruptZipHeader, c.OnNestedTarFile, c.OnLimitedUser,   c.OnRenameFile,
                 {},                  {},                  {},                 {},
                 {},                  {}};
        if (auto* r = dynamic_cast<TCustomDClass*>(&c)) s.OnUnFileExists = r->OnFileExists;
        if (auto* w = dynamic_cast<TCustomCClass*>(&c)) {
            s.OnReplaceFile = w->OnReplaceFile;
            s.OnNonWriteableArchive = w->OnNonWriteableArchive;
            s.OnRecurseDir = w->OnRecurseDir;
        }
        if (auto* t = dynamic_cast<TZipCheck*>(&c)) {
            s.OnStatus = t->OnStatus;
            // Through TZipCheck the name OnEnd means the tester's own event, with a type of its
            // own, and not the OnEnd of TZipCommon saved above. Both are kept and both are
            // restored.
            s.OnCheckEnd = t->OnEnd;
        }
        return s;
    }
    void Restore() {
        TZipCommon& c = c_;
        const TSaved& s = saved_;
        c.OnActivate = s.OnActivate;
        c.OnDeactivate = s.OnDeactivate;
        c.OnBegin = s.OnBegin;
        c.OnEnd = s.OnEnd;
        c.OnError = s.OnError;
        c.OnProgress = s.OnProgress;
        c.OnTmpFileProgress = s.OnTmpFileProgress;
        c.OnGetPassword = s.OnGetPassword;
        c.OnNextVolume = s.OnNextVolume;
        c.OnGetZipFirstDisk = s.OnGetZipFirstDisk;
        c.OnGetZipLastDisk = s.OnGetZipLastDisk;
        c.OnGetZipNextDisk = s.OnGetZipNextDisk;
        c.OnInsertDisk = s.OnInsertDisk;
        c.OnCorruptZipHeader = s.OnCorruptZipHeader;
        c.OnNestedTarFile = s.OnNestedTarFile;
        c.OnLimitedUser = s.OnLimitedUser;
        c.OnRenameFile = s.OnRenameFile;
        // The casts mirror those in Save. A component that is not of the class had nothing saved
        // for it, and nothing is written back.
        if (auto* r = dynamic_cast<TCustomDClass*>(&c)) r->OnFileExists = s.OnUnFileExists;
        if (auto* w = dynamic_cast<TCustomCClass*>(&c)) {
            w->OnReplaceFile = s.OnReplaceFile;
            w->OnNonWriteableArchive = s.OnNonWriteableArchive;
            w->OnRecurseDir = s.OnRecurseDir;
        }
        if (auto* t = dynamic_cast<TZipCheck*>(&c)) {
            t->OnStatus = s.OnStatus;
            t->OnEnd = s.OnCheckEnd;
        }
    }
    void Bind(TOperationRunner& runner);

    TZipCommon& c_;
    TSaved saved_;
};

void TOperationRunner::TBinding::Bind(TOperationRunner& runner) {
    // The handlers capture the runner and not this binding, and they look up run_ when an event
    // arrives. run_ therefore has to be complete before the engine call starts, but not yet when
    // the handlers are bound.
    TOperationRunner* self = &runner;
    TZipCommon& c = c_;
    // Splits the four kinds in two: extract and test log with the extracting text and keep one
    // error line per entry, while add and delete share the adding text and log each error that has
    // a text.
    auto reading = [self] {
        return self->run_.Kind == TOperationKind::okExtract || self->run_.Kind == TOperationKind::okTest;
    };
    c.OnActivate = [self](rtl::TObject*) {
        TOperationRun& run = self->run_;
        std::string head;
        // The heading of an extraction reads the folder from run.Component, so that pointer has to
        // be set before the engine starts. A test leaves head empty, and then neither the heading
        // nor the blank line after it is written. RunBegin comes first, so the sink can prepare
        // its log before a line arrives.
        switch (run.Kind) {
        case TOperationKind::okExtract:
            head = LanguageText(txtExtractingFrom) + run.Archive + LanguageText(txtToWord) + run.Component->ExtractDir();
            break;
        case TOperationKind::okAdd: head = LanguageText(txtAddingFilesTo) + run.Archive; break;
        case TOperationKind::okDelete: head = LanguageText(txtDeletingFrom) + run.Archive; break;
        case TOperationKind::okTest: break;
        }
        self->sink_.RunBegin(run);
        if (!head.empty()) {
            self->sink_.LogLine(run, head, false);
            self->sink_.LogLine(run, "", false);
        }
    };
    c.OnDeactivate = [self](rtl::TObject*) { self->sink_.RunEnd(self->run_); };
    c.OnBegin = [self](rtl::TObject*, const rtl::String& name, rtl::Integer count, bool&) {
        // Starts an entry with a clean slate. An error remembered from an earlier entry with the
        // same name would otherwise make reportError_ treat the new entry's first error as logged
        // already, and a nested tar left pending would be renamed at the end of the wrong entry.
        self->run_.Outcome.EntryFound();
        self->run_.NestedTarPending = false;
        self->entryErrorFile_.clear();
        self->entryErrorCode_ = 0;
        self->sink_.EntryBegin(self->run_, name, count);
    };
    c.OnEnd = [self, reading](rtl::TObject* sender, const rtl::String& name, bool pass) {
        TOperationRun& run = self->run_;
        auto* reader = dynamic_cast<TCustomDClass*>(sender);
        const int text = reading() ? txtExtractingLog : txtAddingLog;
        // Comes before the test of `pass`, so a failed decryption counts as a failure even if the
        // reader reports success. Code 26517 lies in the range EngineErrorText knows and takes
        // text 6517; it is raised here only when no error has been noted for this entry.
        if (reader && reader->EntryEncrypted && reader->DecryptFailed) {
            // The reader may have said so itself already.
            if (!(self->entryErrorCode_ != 0 && self->entryErrorFile_ == name)) self->reportError_(name, "", 26517);
            pass = false;
        } else if (pass) {
            self->sink_.LogLine(run, OperationLogLine(LanguageText(text), name, "   OK"), false);
        } else if (!(reader && reader->GetCancel())) {
            run.Outcome.Fail();
            run.ErrorsReported = true;
            self->sink_.LogLine(run, OperationLogLine(LanguageText(text), name, "   " + LanguageText(txtCrcCheckFailed)), true);
        } else {
            // A cancelled entry makes the outcome a failure, but writes no checksum line and
            // leaves ErrorsReported alone: the user stopped it, the data was not found bad.
            run.Outcome.Fail();  // cancelled: the entry was not done
        }
        // A tar the gzip reader left as a file: without an extension of its
        // own it is named ".TAR", so that it opens as what it is.
        if (run.NestedTarPending) {
            // The flag stays up only if the entry passed, has no extension, holds a tar and could
            // be renamed. The sink reads it in EntryEnd below: for "/out/data" a raised flag means
            // that the file is now "/out/data.TAR", a lowered one that the name it is given still
            // holds. EntryEnd must therefore come after the rename.
            if (!rtl::ExtractFileExt(name).empty() || !pass) run.NestedTarPending = false;
            else if (!(IsTarFile(name) && RenameWithoutReplacing(name, name + ".TAR"))) run.NestedTarPending = false;
        }
        self->sink_.EntryEnd(run, name, pass);
    };
    // Kept as a member of the runner because two events use it: OnError passes on what the engine
    // reports, and OnEnd raises the decryption error through it.
    self->reportError_ = [self, reading](const std::string& file, const std::string& msg, rtl::Integer code) {
        TOperationRun& run = self->run_;
        // A run that found nothing to add says so itself.
        if (code != 25268) {
            run.Outcome.Fail();
            // Code 25192 makes the run a failure but does not count as reported, and no log line
            // is written for it further down. The sink's Error call is made for every code,
            // whether or not a line follows.
            if (code != 25192) run.ErrorsReported = true;
        }
        self->sink_.Error(run, file, msg, code);
        // One line per entry: what went wrong first is its outcome; what
        // follows from it (the cancel after a refused password, say) adds
        // nothing.
        const bool entryLogged = reading() && self->entryErrorCode_ != 0 && self->entryErrorFile_ == file;
        // entryLogged is worked out before the error is noted here; in the other order an entry's
        // first error would find itself and stay out of the log. If "a.txt" gets 26517 and then a
        // second error, the second reaches the sink's Error but adds no line.
        if (reading() && !entryLogged) {
            self->entryErrorFile_ = file;
            self->entryErrorCode_ = code;
        }
        const std::string text = EngineErrorText(msg, code);
        if (code == 25192 || code == 25268 || text.empty() || entryLogged) return;
        // For the archive itself this code gets no line of its own. The same code for another file
        // is logged as usual.
        if (file == run.Archive && code == 25235) return;
        self->sink_.LogLine(run, OperationLogLine(LanguageText(reading() ? txtExtractingLog : txtAddingLog), file, "   " + text), true);
    };
    c.OnError = [self](rtl::TObject*, const rtl::String& file, const rtl::String& msg, const rtl::String&,
                       rtl::Integer code) { self->reportError_(file, msg, code); };
    c.OnProgress = [self](rtl::TObject*, rtl::Byte byFile, rtl::Byte byArchive) {
        self->sink_.Progress(self->run_, byFile, byArchive, false);
    };
    c.OnTmpFileProgress = [self](rtl::TObject*, rtl::Byte byFile, rtl::Byte byArchive) {
        self->sink_.Progress(self->run_, byFile, byArchive, true);
    };
    c.OnGetPassword = [self](rtl::TObject* sender, const rtl::String& file, rtl::String& password, TSeedKeyRecord&,
                             TSeedKeyRecord& dataKeys, bool& tryAgain) {
        bool cancel = false;
        // The sink gets the engine's own password and key variables by reference, so what it
        // writes there is what the engine goes on with. A cancel is set on the sender, the
        // component that asked the question.
        const bool again = self->sink_.Password(self->run_, file, password, dataKeys, cancel);
        // A cancel leaves the reader's own choice as it was: it stops there.
        if (!cancel) tryAgain = again;
        else if (auto* z = dynamic_cast<TZipCommon*>(sender)) z->SetCancel(true);
    };
    c.OnNextVolume = [self](rtl::TObject*, rtl::String& volume, rtl::Integer id, bool exists, bool& cancel) {
        self->sink_.NextVolume(self->run_, volume, id, exists, cancel);
    };
    // The four disk events end in one sink method, told apart by TDisk. The requests for the first
    // and the last disk carry no volume name, so the sink gets an empty one.
    c.OnGetZipFirstDisk = [self](rtl::TObject*, bool& cancel) {
        self->sink_.InsertDisk(self->run_, TOperationSink::TDisk::dkFirst, "", cancel);
    };
    c.OnGetZipLastDisk = [self](rtl::TObject*, bool& cancel) {
        self->sink_.InsertDisk(self->run_, TOperationSink::TDisk::dkLast, "", cancel);
    };
    c.OnGetZipNextDisk = [self](rtl::TObject*, const rtl::String& volume, bool& cancel) {
        self->sink_.InsertDisk(self->run_, TOperationSink::TDisk::dkNext, volume, cancel);
    };
    c.OnInsertDisk = [self](rtl::TObject*, const rtl::String& volume, bool& cancel) {
        self->sink_.InsertDisk(self->run_, TOperationSink::TDisk::dkWrite, volume, cancel);
    };
    // Work goes on after a damaged header, without a question and without telling the sink.
    c.OnCorruptZipHeader = [](rtl::TObject*, THeaderTypeState, bool& cancel) { cancel = false; };
    // The inner tar is kept as a file; the end of the entry names it.
    c.OnNestedTarFile = [self](rtl::TObject*, const rtl::String& name, bool& doUnTar) {
        self->run_.NestedTarPending = true;
        doUnTar = false;
        self->sink_.NestedTar(self->run_, name);
    };
    c.OnLimitedUser = [self](rtl::TObject*, const rtl::String& dir, rtl::String&, bool& cancel) {
        // The operation stops here whatever the reason turns out to be. FolderWriteProblem is
        // asked for a precise one, and the general write-protected text fills in when it finds
        // none.
        cancel = true;
        std::string reason = FolderWriteProblem(dir);
        if (reason.empty()) reason = LanguageText(txtFolderWriteProtected);
        self->run_.Outcome.Fail();
        self->sink_.FolderNotWritable(self->run_, LanguageText(txtFolderNotWritable) + " " + dir + ": " + reason);
    };
    if (auto* r = dynamic_cast<TCustomDClass*>(&c))
        r->OnFileExists = [self](rtl::TObject*, const rtl::String& name, rtl::String& newName, TOverwriteMode& mode) {
            // newName starts as the current name, so a sink that answers with the mode alone, as
            // the default one does, leaves the file's name unchanged.
            newName = name;
            self->sink_.FileExists(self->run_, name, newName, mode);
        };
    if (auto* w = dynamic_cast<TCustomCClass*>(&c)) {
        w->OnReplaceFile = [self](rtl::TObject*, rtl::String& name, const rtl::String& newName, rtl::TDateTime date,
                                  rtl::TDateTime newDate, rtl::Int64 size, rtl::Int64 newSize, rtl::Integer,
                                  rtl::Integer, bool& replace) {
            self->sink_.ReplaceEntry(self->run_, name, newName, date, newDate, size, newSize, replace);
        };
        w->OnNonWriteableArchive = [self](rtl::TObject*, const rtl::String& archive, bool& write) {
            write = self->sink_.WriteNonWriteable(self->run_, archive);
            // Declining to write makes the run a failure even though no error was raised, since
            // the requested change was not made.
            if (!write) self->run_.Outcome.Fail();
        };
        w->OnRecurseDir = [self](rtl::TObject*, const rtl::String& dir) { self->sink_.Scanning(self->run_, dir); };
        // Only a writer asks for names: a reader that is given a handler
        // makes the folders of the name it gets.
        c.OnRenameFile = [self](rtl::TObject*, const rtl::String& name, rtl::String& newName) {
            self->sink_.StoredName(self->run_, name, newName);
        };
    }
    if (auto* t = dynamic_cast<TZipCheck*>(&c)) {
        // The tester reports each entry through its status; its readers'
        // own ends are its business.
        t->OnStatus = [self](rtl::TObject* sender, const rtl::String& name, bool pass) {
            TOperationRun& run = self->run_;
            auto* reader = dynamic_cast<TCustomDClass*>(sender);
            if (pass) {
                self->sink_.LogLine(run, OperationLogLine(LanguageText(txtExtractingLog), name, "   OK"), false);
            } else {
                // The same rule as for OnEnd: a failed entry counts in the outcome, but one that
                // was cancelled gets no checksum line and does not set ErrorsReported.
                run.Outcome.Fail();
                if (!(reader && reader->GetCancel())) {
                    run.ErrorsReported = true;
                    self->sink_.LogLine(run, OperationLogLine(LanguageText(txtExtractingLog), name, "   " + LanguageText(txtCrcCheckFailed)),
                                        true);
                }
            }
            self->sink_.EntryEnd(run, name, pass);
        };
        // OnEnd was bound above for every component. Left in place on a tester, an entry could
        // reach EntryEnd twice, once through the status and once through the end event, and be
        // counted and logged twice.
        t->OnEnd = nullptr;
        c.OnEnd = nullptr;
    }
}

// ---- The sink's default answers --------------------------------------------------------------------

void TOperationSink::FileExists(TOperationRun& Run, const std::string&, std::string&, TOverwriteMode& Mode) {
    // Nobody to ask: "replace all" replaces, anything else keeps the file.
    switch (Run.OverwriteMode) {
    case 5: Mode = TOverwriteMode::omOverwrite; break;
    // Cancels the run and then falls through to skip, so the file in question is kept as well.
    // Without the fall-through Mode would stay at whatever value the engine passed in.
    case 2:
        if (Run.Component) Run.Component->SetCancel(true);
        [[fallthrough]];
    default: Mode = TOverwriteMode::omSkip; break;
    }
}

void TOperationSink::ReplaceEntry(TOperationRun& Run, std::string&, const std::string&, rtl::TDateTime,
                                  rtl::TDateTime, int64_t, int64_t, bool& Replace) {
    // Only mode 5 replaces the entry. With 2 the entry is kept and the component is told to stop;
    // any other value keeps it and goes on.
    Replace = Run.OverwriteMode == 5;
    if (Run.OverwriteMode == 2 && Run.Component) Run.Component->SetCancel(true);
}

// ---- The runner ------------------------------------------------------------------------------------

TOperationRunner::TOperationRunner(TOperationSink& sink, TRunComponents* components, int context)
    : sink_(sink), given_(components), context_(context) {}

TOperationRunner::~TOperationRunner() = default;

TRunComponents& TOperationRunner::Components() {
    // Components supplied by the caller take precedence and live across runs. Otherwise own_ is
    // used, which is empty until Begin has made it, so this must not be called earlier in a run.
    if (given_) return *given_;
    return *own_;
}

void TOperationRunner::Cancel() {
    // run_ keeps its component after the end of a run, hence the test of running_: a late cancel
    // would otherwise mark a component that the next run may use. A cancel that comes before a
    // component has been chosen, during Detect for instance, has no effect.
    if (running_ && run_.Component) run_.Component->SetCancel(true);
}

void TOperationRunner::Begin(TOperationKind kind, const std::string& archive) {
    // Every run its own components: nothing of a run reaches the next, and
    // a run started inside this one's events has its own.
    if (!given_) own_ = std::make_unique<TOwnRunComponents>();
    // Making new components frees those of the previous run, to which the old run_ still points,
    // so run_ is replaced straight after. Results a caller wants to keep from an earlier run must
    // be copied before this.
    run_ = TOperationRun();
    run_.Kind = kind;
    run_.Context = context_;
    run_.Archive = archive;
}

// Sets run_.Type and gives true, or tells the sink why not and gives false with the outcome
// already failed. Callers can return run_ at once on false.
bool TOperationRunner::Detect(const std::string& archive) {
    std::error_code ec;
    // This form of status does not throw: a missing path comes back as a status of its own kind,
    // which the checks below turn into a message for the user.
    const fs::file_status st = fs::status(archive, ec);
    // What is not there, or is a folder, is said as such rather than as a
    // type we cannot read.
    if (fs::is_directory(st)) {
        run_.Outcome.Fail();
        sink_.Refused(run_, LanguageText(txtFolderIsNotArchive) + " " + archive);
        return false;
    }
    if (!fs::exists(st)) {
        run_.Outcome.Fail();
        sink_.Refused(run_, LanguageText(txtFileNotFound) + " " + archive);
        return false;
    }
    TQuarvo& lister = Components().Lister();
    lister.SetArchiveFile(archive);
    TArcType t = lister.ArcType();
    if (t == TArcType::atZip) {
        // A split set: the part before the last one lies beside it.
        for (const char* ext : {".z02", ".Z02"}) {
            // For "backup.zip" this looks for "backup.z02" beside it and then "backup.Z02", as
            // file names are case-sensitive on most Linux file systems. Readers and writers are
            // the same for atZip and atZipMV; what changes is the type recorded in the run.
            fs::path part(archive);
            part.replace_extension(ext);
            if (fs::exists(part, ec)) t = TArcType::atZipMV;
        }
    }
    run_.Type = t;
    return true;
}

namespace {

// A folder of its own for an extraction with no destination: the name
// carries the minutes and seconds, and mkdtemp makes it unique.
std::string NewTemporaryFolder(const std::string& base) {
    std::string temp = rtl::Trim(base);
    if (temp.empty()) temp = fs::temp_directory_path().string();
    if (temp.back() != '/') temp += '/';
    const std::time_t now = std::time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    char stamp[8];
    std::snprintf(stamp, sizeof stamp, "%02d%02d", local.tm_min, local.tm_sec);
    // With a base of "/tmp" at 5 minutes and 7 seconds past the hour, the pattern is
    // "/tmp/SZ0507XXXXXX". mkdtemp writes over the six X in place, which is why the string is not
    // const.
    std::string pattern = temp + "SZ" + stamp + "XXXXXX";
    std::error_code ec;
    // mkdtemp makes just the last folder, so the ones above it have to exist. The error code is
    // not looked at: if they could not be made, mkdtemp fails and the empty result tells the
    // caller.
    fs::create_directories(temp, ec);
    if (!::mkdtemp(pattern.data())) return {};
    return pattern + "/";
}

}  // namespace

const TOperationRun& TOperationRunner::Extract(const TExtractRequest& Request) {
    // Has to stand before Begin, here and in the other three operations. Begin frees own_ and
    // clears run_, which a run still in progress would be using; the scope throws before that can
    // happen.
    TRunningScope scope(this, running_);
    Begin(TOperationKind::okExtract, Request.Archive);
    if (!Detect(Request.Archive)) return run_;
    // The cast gives null both for a type without a reader and for a component of another class,
    // so one test covers the two.
    auto* reader = dynamic_cast<TCustomDClass*>(Components().ReaderOfType(run_.Type));
    if (!reader) {
        run_.Outcome.Fail();
        sink_.Refused(run_, LanguageText(txtFileTypeNotSupported));
        return run_;
    }
    std::string folder = Request.Destination;
    // The temporary folder is made after the archive has been recognised and a reader found, so a
    // refused request leaves no empty folder behind. The caller finds the chosen path in
    // run_.Folder.
    if (folder.empty()) {
        folder = NewTemporaryFolder(Request.TempFolder);
        if (folder.empty()) {
            run_.Outcome.Fail();
            sink_.Refused(run_, LanguageText(txtCannotCreateFolder) + "\r" + Request.TempFolder);
            return run_;
        }
    }
    run_.Folder = folder;
    // Set before the handlers can fire: OnActivate reads the component's folder, the default sink
    // cancels through it, and so does Cancel.
    run_.Component = reader;
    run_.OverwriteMode = Request.OverwriteMode;
    TBinding binding(*this, *reader);
    // Needed because the reader may belong to the caller and serve again: a cancel flag left up or
    // a password left in it would carry over to the next run. It is called on both ways out, and
    // the handlers are restored after it, when `binding` goes out of scope.
    auto cleanUp = [&] {
        reader->Password.clear();
        reader->SetCancel(false);
    };
    try {
        reader->SetArchiveFile(Request.Archive);
        reader->UseStoredDirs = Request.UseStoredDirs;
        reader->RecurseDirs = true;
        reader->VolumeName.clear();
        reader->FileSpec.Clear();
        reader->ExcludeSpec.Clear();
        // A copy, since the request is const and the masks may change. An empty list and a lone
        // "*" both become "*.*"; a "*" among several masks is passed on as it is.
        rtl::TStringList wanted = Request.FileSpecs;
        if (wanted.Count() == 0) wanted.Add("*.*");
        if (wanted.Count() == 1 && wanted[0] == "*") wanted.SetString(0, "*.*");
        reader->FileSpec.Assign(wanted);
        reader->SetExtractDir(folder);
        // An empty password in the request leaves the reader's own in place instead of clearing
        // it.
        if (!Request.Password.empty()) reader->Password = Request.Password;
        // The lister still holds the archive from Detect, so the size it gives belongs to the
        // archive being extracted.
        if (dynamic_cast<TUnZip*>(reader) || dynamic_cast<TUnJar*>(reader))
            reader->SetZipCmntBufSize(Components().Lister().ZipCmntBufSize());
        reader->Extract();
    } catch (...) {
        cleanUp();
        throw;
    }
    cleanUp();
    return run_;
}

const TOperationRun& TOperationRunner::Test(const TTestRequest& Request) {
    TRunningScope scope(this, running_);
    Begin(TOperationKind::okTest, Request.Archive);
    // The tester finds out itself what it cannot test (and says so through
    // its error event).
    TZipCheck* tester = Components().Tester();
    run_.Component = tester;
    // Bound before the archive is set, so that an error raised while it is being opened already
    // reaches the sink. Extract, Add and Delete keep the same order.
    TBinding binding(*this, *tester);
    tester->FileSpec.Clear();
    if (Request.FileSpecs.Count() == 0) tester->FileSpec.Add("*.*");
    else tester->FileSpec.Assign(Request.FileSpecs);
    tester->ExcludeSpec.Clear();
    tester->Password = Request.Password;
    try {
        tester->SetArchiveFile(Request.Archive);
        tester->TestArchive();
    } catch (...) {
        tester->Password.clear();
        // The tester holds a list of passwords besides the single one, and both have to be
        // emptied. The same three steps follow a normal end below.
        tester->Passwords.Clear();
        tester->SetCancel(false);
        throw;
    }
    // Nothing of this test's passwords reaches the next operation.
    tester->Password.clear();
    tester->Passwords.Clear();
    tester->SetCancel(false);
    return run_;
}

namespace {

// After every write: nothing of this run's secret or cipher reaches the next.
void ClearWriterSecrets(TCustomCClass& writer) {
    writer.Password.clear();
    // Add switches encryption on only when the method is emNone. A method left over from an
    // encrypted run would therefore stay active in a later run on the same writer.
    writer.SetEncryptionMethod(TEncryptionMethod::emNone);
    if (IsZipCryptArcType(writer.ArcType()) && writer.SeedDataKeys) SetDefaultSeedKeys(*writer.SeedDataKeys);
    writer.SetCancel(false);
}

}  // namespace

const TOperationRun& TOperationRunner::Add(const TAddRequest& Request) {
    TRunningScope scope(this, running_);
    Begin(TOperationKind::okAdd, Request.Archive);
    std::error_code ec;
    TArcType type = TArcType::atNA;
    // For an archive that exists, the type found in the file decides and Request.NewType is
    // ignored. NewType counts only when the archive is about to be created.
    if (fs::exists(Request.Archive, ec)) {
        if (!Detect(Request.Archive)) return run_;
        type = run_.Type;
    } else {
        type = Request.NewType;
        run_.Type = type;
    }
    // The type is asked first, so no writer is made for one that can only be read. A null writer
    // and one of another class end in the same refusal.
    auto* writer = CanCompressArcType(type) ? dynamic_cast<TCustomCClass*>(Components().WriterOfType(type)) : nullptr;
    if (!writer) {
        run_.Outcome.Fail();
        sink_.Refused(run_, LanguageText(txtNotForThisType));
        return run_;
    }
    run_.Component = writer;
    run_.OverwriteMode = Request.OverwriteMode;
    TBinding binding(*this, *writer);
    try {
        writer->SetArchiveFile(Request.Archive);
        // Set again for each run because Delete works on the same writer with swDelete; Delete
        // also puts swAdd back when it is done.
        writer->Switch = TSwitch::swAdd;
        writer->RecurseDirs = Request.Recurse;
        writer->StoredDirNames = Request.StoredDirNames;
        writer->FileSpec.Assign(Request.FileSpecs);
        writer->ExcludeSpec.Assign(Request.ExcludeSpecs);
        // A negative level leaves the compression method as it is, and so does a writer that is
        // not a TZip. Level 0 stores, 1 gives dtDeflateF, 2 gives dtDeflateN, and 3 or more gives
        // dtDeflateX.
        if (auto* zip = dynamic_cast<TZip*>(writer); zip && Request.Level >= 0) {
            if (Request.Level == 0) {
                zip->SetCompressMethod(TCompressMethod::cmStore);
            } else {
                zip->SetCompressMethod(TCompressMethod::cmDeflate);
                zip->DeflateType = Request.Level == 1   ? TDeflateType::dtDeflateF
                                   : Request.Level == 2 ? TDeflateType::dtDeflateN
                                                        : TDeflateType::dtDeflateX;
            }
        }
        if (!Request.TempDir.empty()) writer->SetTempDir(Request.TempDir);
        writer->Password = Request.Password;
        // A password alone does not choose a cipher, so one is picked here for the types that use
        // the ZIP ciphers. A method already set on the writer is respected, and its keys are then
        // left alone too.
        if (!Request.Password.empty() && writer->EncryptionMethod() == TEncryptionMethod::emNone &&
            IsZipCryptArcType(writer->ArcType())) {
            writer->SetEncryptionMethod(TEncryptionMethod::emZip_V2);
            if (writer->SeedDataKeys) SetDefaultSeedKeys(*writer->SeedDataKeys);
        }
        writer->Compress();
    } catch (...) {
        ClearWriterSecrets(*writer);
        throw;
    }
    ClearWriterSecrets(*writer);
    return run_;
}

const TOperationRun& TOperationRunner::Delete(const TDeleteRequest& Request) {
    TRunningScope scope(this, running_);
    Begin(TOperationKind::okDelete, Request.Archive);
    if (!Detect(Request.Archive)) return run_;
    auto* writer =
        CanCompressArcType(run_.Type) ? dynamic_cast<TCustomCClass*>(Components().WriterOfType(run_.Type)) : nullptr;
    if (!writer) {
        run_.Outcome.Fail();
        sink_.Refused(run_, LanguageText(txtNotForThisType));
        return run_;
    }
    // Nothing to delete is not an error: the outcome is not marked as failed, and since no
    // handlers are bound yet, the sink hears nothing of the run. An archive that cannot be changed
    // has been refused before this.
    if (Request.Names.Count() == 0) return run_;
    run_.Component = writer;
    TBinding binding(*this, *writer);
    auto cleanUp = [&] {
        // Besides the secrets, the switch goes back to swAdd, the state in which CreateRunWriter
        // delivers these writers, so that a later user does not delete by accident.
        ClearWriterSecrets(*writer);
        writer->Switch = TSwitch::swAdd;
    };
    try {
        writer->SetArchiveFile(Request.Archive);
        writer->FileSpec.Assign(Request.Names);
        // Exclusions left by an earlier Add on the same writer could hold back names that are to
        // be deleted.
        writer->ExcludeSpec.Clear();
        // Deleting goes through the same Compress call as adding; the switch decides which of the
        // two it does, with FileSpec naming the entries to remove.
        writer->Switch = TSwitch::swDelete;
        if (!Request.TempDir.empty()) writer->SetTempDir(Request.TempDir);
        writer->Compress();
    } catch (...) {
        cleanUp();
        throw;
    }
    cleanUp();
    return run_;
}

}  // namespace vornix
