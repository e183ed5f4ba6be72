#include "archiver/formats/tester/zip_check.h"

#include <sys/stat.h>

#include <exception>

#include "archiver/formats/format_registry.h"
#include "archiver/formats/tester/reader_factory.h"

namespace vornix {

TZipCheck::TZipCheck(rtl::TComponent* owner) : TUnBase(owner) {
    SeedDataKeys = std::make_unique<TSeedKeys>(ZipKeys, ZipCryptSet::Data);
    SeedHeaderKeys = std::make_unique<TSeedKeys>(ZipKeys, ZipCryptSet::Header);
}

TZipCheck::~TZipCheck() = default;

Integer TZipCheck::TestOutput(TZipCommon& reader, TStream32* stream, uint8_t* buffer, bool decrypt,
                              Integer crcWidth, Integer count, Integer isEntryData) {
    // The reader's own block routine deciphers with the entry's keys and
    // keeps the entry's CRC; in the test kind it writes nothing. A nested
    // run that changed the kind is held to it here all the same.
    const Byte kind = reader.OutputKind;
    reader.OutputKind = output_kind::kTest;
    struct Restore {
        TZipCommon& r;
        Byte kind;
        ~Restore() { r.OutputKind = kind; }
    } restore{reader, kind};
    return reader.WriteBlock(stream, buffer, decrypt, crcWidth, count, isEntryData);
}

void TZipCheck::EntryTested(rtl::TObject* reader, const String& fileName, bool crcPass) {
    if (OnStatus) OnStatus(reader, fileName, crcPass);
    if (OnEnd) OnEnd(reader, fileName);
}

namespace {

bool FileExists(const String& name) {
    struct stat st {};
    return !name.empty() && ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

void TZipCheck::TestArchive() {
    const String archive = GetArchiveFile();
    if (archive.empty() || !FormatCanTest(ArcType())) {
        ReportArchiveError(archive, "", archive, errors::kUnsupportedType);
        return;
    }
    if (!OnStatus) {
        ReportArchiveError(archive, "OnStatus", archive, errors::kRequiredEvent);
        return;
    }
    DecryptFailed = false;
    FileCount = 0;
    SetCancel(false);
    if (OnElapsedTime) Timer.Start();

    // The archive a gzip reader switched to (its tar), as the reader told.
    String switchedName;
    TArcType switchedType = TArcType::atNA;
    try {
        std::unique_ptr<TUnBase> reader = CreateReaderForType(ArcType(), TReaderTable::rtTester);
        if (!reader) {
            ReportArchiveError(archive, "", archive, errors::kUnsupportedType);
        } else {
            TUnBase& r = *reader;
            r.WriteProc = [this, &r](TStream32* s, uint8_t* b, bool d, Integer w, Integer n, Integer e) {
                return TestOutput(r, s, b, d, w, n, e);
            };
            r.CreateStoredDirs = false;
            r.UseStoredDirs = false;
            r.Passwords.Assign(Passwords);
            r.Password = Password;
            r.FileSpec.Assign(FileSpec);
            r.PasswordAttempts = PasswordAttempts;
            r.RecurseDirs = RecurseDirs;
            r.TranslateOemChar = TranslateOemChar;
            r.SetOemCodePage(OemCodePage());
            r.CpuType = CpuType;
            r.SetTempDir(TempDirName);
            // One cancel flag for both: a Cancel on the tester stops the run.
            r.CancelTarget = CancelTarget ? CancelTarget : &CancelFlag;
            r.OnBegin = OnBegin;
            r.OnActivate = OnActivate;
            r.OnDeactivate = OnDeactivate;
            r.OnError = OnError;
            r.OnGetPassword = OnGetPassword;
            r.OnDiskInDrvErr = OnDiskInDrvErr;
            r.OnDiskWriteProtectErr = OnDiskWriteProtectErr;
            r.OnGetZipFirstDisk = OnGetZipFirstDisk;
            r.OnGetZipNextDisk = OnGetZipNextDisk;
            r.OnGetZipLastDisk = OnGetZipLastDisk;
            r.OnProgress = OnProgress;
            r.OnCorruptZipHeader = OnCorruptZipHeader;
            r.OnNestedTarFile = OnNestedTarFile;
            r.OnFileExists = OnFileExists;
            r.TZipCommon::OnEnd = [this](rtl::TObject* sender, const String& name, bool pass) {
                EntryTested(sender, name, pass);
            };
            // The relay only where there is a handler to relay to: without
            // one the reader reports the missing handler itself.
            if (OnNextVolume)
                r.OnNextVolume = [this](rtl::TObject*, String& name, Integer id, bool exists, bool& cancel) {
                    if (OnNextVolume) OnNextVolume(this, name, id, exists, cancel);
                    else cancel = true;
                };
            if (auto* gz = dynamic_cast<TUnGZip*>(&r)) {
                gz->OnChangeArchive = [this, &switchedName, &switchedType](rtl::TObject* sender, const String& name,
                                                                         TArcType type) {
                    switchedName = name;
                    switchedType = type;
                    if (OnChangeArchive) OnChangeArchive(sender, name, type);
                };
            }
            if (IsZipCryptArcType(ArcType())) {
                if (r.SeedDataKeys)
                    r.SeedDataKeys->SetKeys(SeedDataKeys->GetKey(0), SeedDataKeys->GetKey(1), SeedDataKeys->GetKey(2));
                if (r.SeedHeaderKeys)
                    r.SeedHeaderKeys->SetKeys(SeedHeaderKeys->GetKey(0), SeedHeaderKeys->GetKey(1),
                                              SeedHeaderKeys->GetKey(2));
            }
            // The name with the disk events in place: a set on removable
            // disks may ask for one while its type is found.
            r.SetArchiveFile(archive);
            r.Test();
            FileCount = r.FileCount;
            // Passwords found while testing are kept for the next run.
            Passwords.Assign(r.Passwords);
            Password = r.Password;
        }
    } catch (const E_RAISE&) {
        // Reported where it was raised.
    } catch (const std::exception& e) {
        ReportArchiveError(archive, e.what(), archive, errors::kUnknownError);
    } catch (...) {
        ReportArchiveError(archive, "", archive, errors::kUnknownError);
    }

    // A gzip file that held a tar: the tester goes on with the tar, where
    // the run left it as a file. A test run unpacks the tar into a private
    // folder that is gone by now, and a name that leads nowhere would only
    // fail the next test, so then the gzip file stays.
    if (!switchedName.empty() && switchedType != ArcType() && FileExists(switchedName))
        SetArchiveFile(switchedName);

    Timer.Stop();
    if (OnElapsedTime) OnElapsedTime(this, Timer.ElapsedTime());
}

}  // namespace vornix
