// Binds the engine events of the window's components to the handlers of
// main_window_events.cpp, each component to the handlers of its role.
#include <algorithm>
#include <initializer_list>

#include "archiver/app/main_window/main_window.h"
#include "archiver/app/prompts/last_actions.h"
#include "archiver/app/watcher/espiao.h"
#include "archiver/engine/reader/reader_base.h"
#include "archiver/engine/scan/file_scan.h"
#include "archiver/engine/writer/writer_base.h"
#include "archiver/formats/format_registry.h"
#include "archiver/formats/gzip/gzip_writer.h"
#include "archiver/formats/lister/lister.h"
#include "archiver/formats/gzip/ungzip.h"
#include "archiver/formats/lha/unlha.h"
#include "archiver/formats/tester/zip_check.h"
#include "archiver/formats/zip/archive_splitter.h"
#include "archiver/formats/zip/unzip.h"
#include "archiver/formats/zip/zip_writer.h"

namespace vornix {

// Creates the window's two helper objects, sorts the archive components into lists by role, and
// gives each one lambdas that forward its events to this window's methods. Readers come from the
// registered format descriptors and compressors from Writers(); each list gets its shared handlers
// in a loop, and settings for single components stand between and after the loops. Callbacks that
// several components need are built once as constants. Every lambda captures this, so no event may
// fire once the window is gone. Quarvo1, UnGZIP1, Zip1, Jar1, GZip1 and kqvScanner2 are used
// without a null test and must exist before the call.
void TFormPrincipal::BindOperationEvents() {
    FrmUltimasAcoes = new TFrmUltimasAcoes(this);
    Espiao1 = new TEspiao(this);

    // The components by role, as the format descriptors describe them.
    std::vector<TCustomDClass*> extractors;
    std::vector<TCustomDClass*> askPasswords;
    std::vector<TCustomDClass*> askDisks;
    for (const TFormatDescriptor* d : RegisteredFormats()) {
        // A descriptor without NewReader, a format without a component and a component that is not
        // a TCustomDClass all end as null here, and the next line skips them.
        auto* r = d->NewReader ? dynamic_cast<TCustomDClass*>(ComponentOfFormat(d->ReaderName)) : nullptr;
        if (!r) continue;
        extractors.push_back(r);
        // The two flags are independent, so a reader can be in both lists, one or neither. Both
        // lists hold only pointers that are also in extractors, which lets the loop below look
        // them up by address.
        if (d->AsksPasswords) askPasswords.push_back(r);
        if (d->AsksDisks) askDisks.push_back(r);
    }
    auto listed = [](const std::vector<TCustomDClass*>& list, TCustomDClass* r) {
        return std::find(list.begin(), list.end(), r) != list.end();
    };
    std::vector<TCustomCClass*> compressors;
    for (TZipCommon* c : Writers())
        if (auto* w = dynamic_cast<TCustomCClass*>(c)) compressors.push_back(w);

    const TOnError onError = [this](rtl::TObject* s, const rtl::String& f, const rtl::String& m, const rtl::String& v,
                                    rtl::Integer e) { Quarvo1Error(s, f, m, v, e); };
    const TOnProgress onProgress = [this](rtl::TObject* s, rtl::Byte f, rtl::Byte a) { UnZip1Progress(s, f, a); };
    const TOnProgress onTmpProgress = [this](rtl::TObject* s, rtl::Byte f, rtl::Byte a) {
        // The old value is kept instead of assuming false, so a nested call does not lower the
        // flag too early: the outer call saves false, the inner one saves and restores true, and
        // only the outer one puts false back.
        const bool was = TmpFileCopying;
        TmpFileCopying = true;
        try {
            UnZip1Progress(s, f, a);
        } catch (...) {
            // Without this restore, an exception from the progress handler would leave the flag up
            // for later progress calls that have nothing to do with the temporary file.
            TmpFileCopying = was;
            throw;
        }
        TmpFileCopying = was;
    };
    // The handler answers through x, so it has to stay a reference in the lambda; taken by value,
    // the answer would be lost on return. The same holds for the other non-const reference
    // parameters below.
    const TOnBegin onUnBegin = [this](rtl::TObject* s, const rtl::String& f, rtl::Integer n, bool& x) {
        UnZip1Begin(s, f, n, x);
    };
    const TOnGetPassword onPassword = [this](rtl::TObject* s, const rtl::String& f, rtl::String& p,
                                             TSeedKeyRecord& h, TSeedKeyRecord& d, bool& t) {
        UnZip1GetPassword(s, f, p, h, d, t);
    };
    const TOnGetZipDisk onFirst = [this](rtl::TObject* s, bool& c) { Quarvo1GetZipFirstDisk(s, c); };
    const TOnGetZipDisk onLast = [this](rtl::TObject* s, bool& c) { Quarvo1GetZipLastDisk(s, c); };
    const TOnInsertDisk onNext = [this](rtl::TObject* s, const rtl::String& v, bool& c) {
        Quarvo1GetZipNextDisk(s, v, c);
    };
    const TOnCorruptZipHeader onCorrupt = [this](rtl::TObject* s, THeaderTypeState h, bool& c) {
        UnZip1CorruptZipHeader(s, h, c);
    };

    Quarvo1->OnError = onError;
    // The casts give the list one element type, without which the braces would not compile. Either
    // component may be null, hence the test.
    for (TZipCommon* c : {static_cast<TZipCommon*>(ZipCheck1), static_cast<TZipCommon*>(ArchiveSplitter1)})
        if (c) c->OnError = onError;

    const TOnLimitedUser onLimitedUser = [this](rtl::TObject* s, const rtl::String& d, rtl::String& u, bool& c) {
        Zip1LimitedUser(s, d, u, c);
    };
    const TOnNextVolume onNextVolume = [this](rtl::TObject* s, rtl::String& v, rtl::Integer id, bool e, bool& c) {
        UnZip1NextVolume(s, v, id, e, c);
    };
    for (TCustomDClass* r : extractors) {
        r->OnError = onError;
        r->OnLimitedUser = onLimitedUser;
        // UnBH1 keeps whatever OnActivate it already has but does get OnDeactivate, so
        // UnZip1Deactivate can run for it with no UnZip1Activate bound here before it.
        if (r != UnBH1) r->OnActivate = [this](rtl::TObject* s) { UnZip1Activate(s); };
        r->OnDeactivate = [this](rtl::TObject* s) { UnZip1Deactivate(s); };
        r->OnBegin = onUnBegin;
        r->OnEnd = [this](rtl::TObject* s, const rtl::String& f, bool p) { UnZip1End(s, f, p); };
        r->OnFileExists = [this](rtl::TObject* s, const rtl::String& f, rtl::String& n, TOverwriteMode& m) {
            UnZip1FileExists(s, f, n, m);
        };
        r->OnProgress = onProgress;
        // A reader outside askPasswords keeps its OnGetPassword untouched; nothing is cleared
        // here.
        if (listed(askPasswords, r)) r->OnGetPassword = onPassword;
        // Every reader may meet a part of a set; one that asks has an answer.
        r->OnNextVolume = onNextVolume;
        if (listed(askDisks, r)) {
            r->OnGetZipFirstDisk = onFirst;
            r->OnGetZipLastDisk = onLast;
            r->OnGetZipNextDisk = onNext;
            r->OnCorruptZipHeader = onCorrupt;
        }
    }
    const TOnNestedTarFile onNestedTar = [this](rtl::TObject* s, const rtl::String& f, bool& d) {
        UnGZIP1NestedTarFile(s, f, d);
    };
    UnGZIP1->OnNestedTarFile = onNestedTar;
    if (ZipCheck1) {
        // The tester's own sender is dropped and Quarvo1 passed instead. Quarvo1Activate goes by
        // Quarvo1->Tag, so a test shows the wait cursor and status text only if the lister's Tag
        // was set before the tester starts.
        ZipCheck1->OnActivate = [this](rtl::TObject*) { Quarvo1Activate(Quarvo1); };
        ZipCheck1->OnDeactivate = [this](rtl::TObject*) { Quarvo1Deactivate(Quarvo1); };
        ZipCheck1->OnStatus = [this](rtl::TObject* s, const rtl::String& f, bool p) { ZipCheck1Status(s, f, p); };
        ZipCheck1->OnNestedTarFile = onNestedTar;
        ZipCheck1->OnBegin = onUnBegin;
        ZipCheck1->OnProgress = onProgress;
        ZipCheck1->OnGetPassword = onPassword;
        ZipCheck1->OnGetZipFirstDisk = onFirst;
        ZipCheck1->OnGetZipLastDisk = onLast;
        ZipCheck1->OnGetZipNextDisk = onNext;
        ZipCheck1->OnCorruptZipHeader = onCorrupt;
    }

    for (TCustomCClass* w : compressors) {
        w->OnError = onError;
        w->OnLimitedUser = onLimitedUser;
        w->OnActivate = [this](rtl::TObject* s) { Zip1Activate(s); };
        w->OnDeactivate = [this](rtl::TObject* s) { Zip1Deactivate(s); };
        w->OnBegin = [this](rtl::TObject* s, const rtl::String& f, rtl::Integer n, bool& x) { Zip1Begin(s, f, n, x); };
        w->OnEnd = [this](rtl::TObject* s, const rtl::String& f, bool p) { Zip1End(s, f, p); };
        w->OnNonWriteableArchive = [this](rtl::TObject* s, const rtl::String& a, bool& x) {
            Zip1NonWriteableArchive(s, a, x);
        };
        w->OnProgress = onProgress;
        // GZip1 leaves the loop here, so an event meant for every compressor must be bound above
        // this line. Its question about an existing file is bound separately further down.
        if (w == GZip1) continue;
        w->OnRecurseDir = [this](rtl::TObject* s, const rtl::String& d) { Zip1RecurseDir(s, d); };
        w->OnRenameFile = [this](rtl::TObject* s, const rtl::String& f, rtl::String& n) { Zip1RenameFile(s, f, n); };
        w->OnReplaceFile = [this](rtl::TObject* s, rtl::String& f, const rtl::String& n, rtl::TDateTime d,
                                  rtl::TDateTime nd, rtl::Int64 z, rtl::Int64 nz, rtl::Integer a, rtl::Integer na,
                                  bool& r) { Zip1ReplaceFile(s, f, n, d, nd, z, nz, a, na, r); };
        // Every writer that keeps a duplicate asks; the answer is the same.
        w->OnRenameDupeFile = [this](rtl::TObject* s, const rtl::String& f, rtl::String& n, bool& r) {
            Zip1RenameDupeFile(s, f, n, r);
        };
        // OnProgress and this event end in the same UnZip1Progress; the flag TmpFileCopying raised
        // by onTmpProgress is what tells the two apart. MakeCAB1 and, through the continue above,
        // GZip1 go without it.
        if (w != MakeCAB1) w->OnTmpFileProgress = onTmpProgress;
    }
    for (TZipBase* z : {static_cast<TZipBase*>(Zip1), static_cast<TZipBase*>(Jar1)}) {
        // Updating a zip set reads its parts.
        z->OnNextVolume = onNextVolume;
        z->OnInsertDisk = [this](rtl::TObject* s, const rtl::String& v, bool& c) { Zip1InsertDisk(s, v, c); };
        z->OnDiskInDrvErr = [this](rtl::TObject* s, bool& a) { Zip1DiskInDrvErr(s, a); };
        z->OnDiskWriteProtectErr = [this](rtl::TObject* s, bool& a) { Zip1DiskWriteProtectErr(s, a); };
        z->OnDiskSpanFileExists = [this](rtl::TObject* s, const rtl::String& f, rtl::TDateTime d, TOverwriteMode& m) {
            Zip1DiskSpanFileExists(s, f, d, m);
        };
    }
    Zip1->OnFileScanStatus = [this](rtl::TObject* s, const rtl::String& f, rtl::Integer n, rtl::Int64 z,
                                    rtl::Int64 t, rtl::Int64 d) { Zip1FileScanStatus(s, f, n, z, t, d); };
    Zip1->OnTmpFileMoveBegin = [this](rtl::TObject* s, const rtl::String& a, const rtl::String& t, bool& c) {
        Zip1TmpFileMoveBegin(s, a, t, c);
    };
    // This event passes the date of a file and no replacement name, unlike the readers'
    // OnFileExists, so the two cannot share one lambda.
    GZip1->OnFileExists = [this](rtl::TObject* s, const rtl::String& f, rtl::TDateTime d, TOverwriteMode& m) {
        GZip1FileExists(s, f, d, m);
    };

    // The lister asks for volumes through a handler of its own, not the shared onNextVolume, while
    // its disk and damaged-header events use the same callbacks as the readers.
    Quarvo1->OnNextVolume = [this](rtl::TObject* s, rtl::String& v, rtl::Integer id, bool e, bool& c) {
        Quarvo1NextVolume(s, v, id, e, c);
    };
    Quarvo1->OnGetZipFirstDisk = onFirst;
    Quarvo1->OnGetZipLastDisk = onLast;
    Quarvo1->OnGetZipNextDisk = onNext;
    Quarvo1->OnInsertDisk = [this](rtl::TObject* s, const rtl::String& v, bool& c) { Zip1InsertDisk(s, v, c); };
    Quarvo1->OnCorruptZipHeader = onCorrupt;

    kqvScanner2->OnScanFile = [this](rtl::TObject* s, const rtl::String& f, rtl::Integer n, rtl::Int64 z,
                                     rtl::Int64 t, rtl::Int64 d) { kqvScanner2ScanFile(s, f, n, z, t, d); };
}

}  // namespace vornix
