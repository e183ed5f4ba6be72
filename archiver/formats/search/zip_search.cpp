#include "archiver/formats/search/zip_search.h"

#include <algorithm>
#include <cstring>

#include "archiver/engine/streams/file_streams.h"
#include "archiver/engine/streams/memory_streams.h"
#include "archiver/formats/format_registry.h"
#include "archiver/formats/tester/reader_factory.h"
#include "platform/file_attributes.h"
#include "platform/hooks.h"
#include "rtl/sysutils.h"

namespace vornix {

namespace {

// Plain files are read in blocks of this size.
constexpr Integer kPlainBlock = 1000001;
// Files up to this size are read whole, once, for detection and the scan.
constexpr Int64 kWholeFileLimit = 256 * 1024;
constexpr uint32_t kAttrFolder = 0x10;
constexpr Integer kPasswordFailed = 26522;  // "Password failed"

String LowerExt(const String& name) { return rtl::LowerCase(rtl::ExtractFileExt(name)); }

// Bytes already in memory, read as a stream; nothing is written through it.
class TMemoryView : public TCustomMemoryStream32 {
public:
    TMemoryView(uint8_t* data, int64_t size) {
        memory_ = data;
        size_ = size;
    }
    int64_t Write(const void*, int64_t) override { return 0; }
    void SetSize(int64_t) override {}
};

}  // namespace

TZipSearch::TZipSearch(rtl::TComponent* owner) : TUnBase(owner) {
    SeedDataKeys = std::make_unique<TSeedKeys>(ZipKeys, ZipCryptSet::Data);
    SeedHeaderKeys = std::make_unique<TSeedKeys>(ZipKeys, ZipCryptSet::Header);
    // Every member of an archive unless the caller narrows it.
    FileSpec.Add("*.*");
}

TZipSearch::~TZipSearch() = default;

void TZipSearch::SetExcludeExts(const rtl::TStrings& value) {
    rtl::TStringList exts;
    for (int i = 0; i < value.Count(); ++i) {
        String ext = rtl::LowerCase(rtl::Trim(value[i]));
        if (ext.empty()) continue;
        if (ext[0] != '.') ext.insert(ext.begin(), '.');
        exts.Add(ext);
    }
    TUnBase::SetExcludeExts(exts);
}

void TZipSearch::SetSearchTypeFlag(TkqvSearchTypes member, bool include) {
    if (include) SearchType.Include(member);
    else SearchType.Exclude(member);
}

// ---- The search -------------------------------------------------------------------------

bool TZipSearch::PrepareSearchText() {
    converted_ = ConvertSearchText(SearchText, SearchMode);
    if (converted_.empty()) return false;
    // Text is looked for in every encoding a file may hold it in; numbers
    // name bytes and are matched as they are.
    const bool text = SearchMode == TkqvSearchMode::smAsc;
    if (SearchFind == TkqvSearchFind::sfAll) findAll_.InitFindAll(converted_, text, CaseSensitive, OemCodePage());
    else findFirst_.Init(converted_, text, CaseSensitive, OemCodePage());
    return true;
}

void TZipSearch::FinishSearchText() {
    findAll_.Done();
    findFirst_.Done();
}

void TZipSearch::Search() {
    if (SearchType.Empty()) return;
    SetCancel(false);
    filesSearched_ = 0;
    bytesSearched_ = 0;
    matches_ = 0;
    lastMatchOffset_ = -1;
    if (!PrepareSearchText()) return;

    if (OnElapsedTime) Timer.Start();
    if (OnActivate) OnActivate(this);
    tail_.clear();
    const String archive = archiveFile_;
    const TArcType savedType = arcType_;
    // Run after the walk, also when it ended by an exception (the handlers
    // below may raise in turn, so this is no destructor's work).
    const auto finish = [this, &archive, savedType] {
        Timer.Stop();
        tail_.clear();
        tail_.shrink_to_fit();
        FinishSearchText();
        reader_ = nullptr;
        archiveFile_ = archive;
        arcType_ = savedType;
        if (OnFinish) OnFinish(this, filesSearched_, matches_, bytesSearched_);
        if (OnDeactivate) OnDeactivate(this);
        if (OnElapsedTime && filesSearched_ > 0 && bytesSearched_ > 0) OnElapsedTime(this, Timer.ElapsedTime());
    };
    try {
        ScanFiles(archive);
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

void TZipSearch::SearchEntry(const String& folder, const platform::DirEntry& entry) {
    archiveFile_ = rtl::IncludeTrailingPathDelimiter(folder) + entry.name;
    knownEntry_ = &entry;
    struct Forget {
        const platform::DirEntry*& entry;
        ~Forget() { entry = nullptr; }
    } forget{knownEntry_};
    Search();
}

void TZipSearch::ScanFiles(const String& archive) {
    if (knownEntry_ && rtl::ExtractFileName(archive) == knownEntry_->name) {
        // The caller's walk listed it: the same admission a walk gives.
        const platform::DirEntry& entry = *knownEntry_;
        if (entry.linkToFolder || !FileScanAdmits(Attributes, entry.attributes) ||
            FileScanExcludes(AttributesEx, entry.attributes))
            return;
        ScanFilter(rtl::ExtractFilePath(archive), entry);
        return;
    }
    TkqvFileScan scan;
    scan.Attributes = Attributes;
    scan.AttributesEx = AttributesEx;
    scan.IncludeHiddenDirs = IncludeHiddenDirs;
    scan.RecurseDirs = RecurseDirs;
    scan.SetRootDir(rtl::ExtractFilePath(archive));
    rtl::TStringList spec;
    spec.Add(archive);
    scan.SetFileSpec(spec);
    scan.CancelFlag = CancelTarget ? CancelTarget : &CancelFlag;
    scan.OnRecurseDir = [this](rtl::TObject*, const String& dir) {
        if (OnChangeDir) OnChangeDir(this, dir);
    };
    // A name without wildcards is the one file it names, and paths compare
    // exactly: a.zip never brings A.ZIP along, so a walk that hands over
    // each of them searches each once. Masks still match without regard to
    // case, and the scan offers every file once.
    const String named = rtl::ExtractFileName(archive);
    const bool literal = named.find_first_of("*?") == String::npos;
    scan.FoundFileProc = [this, literal, named](rtl::TComponent*, TkqvFileScan*, const String& folder, void*,
                                                const platform::DirEntry& entry) {
        if (literal && entry.name != named) return false;
        return ScanFilter(folder, entry);
    };
    scan.Scan();
}

bool TZipSearch::ScanFilter(const String& folder, const platform::DirEntry& entry) {
    if ((entry.attributes & kAttrFolder) != 0 || entry.linkToFolder || GetCancel()) return false;
    const String ext = LowerExt(entry.name);
    if (ExcludeExts().Count() > 0 && !ext.empty() && ExcludeExts().IndexOf(ext) >= 0) {
        if (SearchType.Contains(TkqvSearchTypes::stNonArchive) && OnExcludeFile) {
            arcType_ = TArcType::atNA;
            archiveFile_.clear();
            OnExcludeFile(this, rtl::IncludeTrailingPathDelimiter(folder) + entry.name);
        }
        return false;
    }
    SearchFile(rtl::IncludeTrailingPathDelimiter(folder), entry.name);
    return false;
}

std::unique_ptr<TUnBase> TZipSearch::CreateReader(TArcType type) {
    return CreateReaderForType(type, TReaderTable::rtSearch);
}

void TZipSearch::SearchFile(const String& folder, const String& name) {
    tail_.clear();
    archiveFile_ = folder + name;
    if (name.empty()) {
        ReportArchiveError(archiveFile_, "", archiveFile_, errors::kUnsupportedType);
        return;
    }
    if (!OnMatch) {
        ReportArchiveError(archiveFile_, "OnMatch", archiveFile_, errors::kRequiredEvent);
        return;
    }
    if (SearchText.empty()) return;

    const bool decompress = SearchType.Contains(TkqvSearchTypes::stDecompress);
    // An archive the search is not to open: its raw bytes are compressed and
    // say nothing, so the file is not even opened.
    if (!decompress && IsStoredExtension(rtl::ExtractFileExt(name)) >= 0) return;
    // One open serves detection and the scan of a plain file, and a small file
    // is read once, whole: most files a search meets are small plain files,
    // and their cost is the system calls, not the scan.
    TFileStream32 file(archiveFile_, file_mode::kOpenRead | file_mode::kShareDenyWrite);
    const bool opened = file.Handle() >= 0;
    if (decompress && !opened) {
        ReportArchiveError(archiveFile_, "", archiveFile_, errors::kOpenError);
        return;
    }
    const Int64 size = opened ? file.Size() : 0;
    rangeStart_ = std::min(std::max<Int64>(OffsetBegin, 0), size);
    const bool whole = opened && size <= kWholeFileLimit && ReadWhole(file, size);
    if (decompress) {
        if (whole) {
            TMemoryView view(wholeFile_.data(), size);
            arcType_ = DetectArchiveType(view);
        } else {
            arcType_ = DetectArchiveType(file);
        }
    } else {
        arcType_ = TArcType::atNA;
    }

    const TArcType type = arcType_;
    if (decompress && FormatCanSearch(type)) {
        rangeEnd_ = OffsetEnd > 0 ? OffsetEnd : -1;
        std::unique_ptr<TUnBase> reader = CreateReader(type);
        if (reader) {
            reader->SetArchiveFile(archiveFile_);
            if (IsValidArcType(reader->ArcType())) {
                arcType_ = reader->ArcType();
                RunReader(*reader);
                return;
            }
        }
    } else if (IsStoredExtension(rtl::ExtractFileExt(name)) >= 0) {
        // An archive the search cannot (or is not to) open: its raw bytes
        // are compressed and say nothing.
        return;
    }
    rangeEnd_ = (OffsetEnd == 0 || OffsetEnd < OffsetBegin || OffsetEnd > size) ? size : OffsetEnd;
    arcType_ = TArcType::atNA;
    if (!SearchType.Contains(TkqvSearchTypes::stNonArchive)) return;
    if (!opened) {
        ReportArchiveError(archiveFile_, "", archiveFile_, errors::kOpenError);
        return;
    }
    SearchPlainFile(file, size, whole);
}

bool TZipSearch::ReadWhole(TStream32& file, Int64 size) {
    wholeFile_.resize(size_t(size));
    Int64 got = 0;
    while (got < size) {
        Int64 n = 0;
        try {
            n = file.Read(wholeFile_.data() + got, size - got);
        } catch (const rtl::EReadError&) {
            n = 0;
        }
        if (n <= 0) break;
        got += n;
    }
    // A file that shrank under us is read again the ordinary way.
    if (got != size) wholeFile_.clear();
    return got == size;
}

void TZipSearch::RunReader(TUnBase& reader) {
    reader.CancelTarget = CancelTarget ? CancelTarget : &CancelFlag;
    reader.OnFileExists = [](rtl::TObject*, const String&, String&, TOverwriteMode& mode) {
        mode = TOverwriteMode::omOverwrite;
    };
    const bool decompress = SearchType.Contains(TkqvSearchTypes::stDecompress);
    reader.OnNestedTarFile = [decompress](rtl::TObject*, const String&, bool& doUnTar) { doUnTar = decompress; };
    reader.UseStoredDirs = true;
    // Masks match a member by its name wherever it is stored.
    reader.RecurseDirs = true;
    reader.FileSpec.Assign(FileSpec);
    reader.ExcludeSpec.Assign(ExcludeSpec);
    reader.Passwords.Assign(Passwords);
    reader.Password = Password;
    reader.TranslateOemChar = TranslateOemChar;
    reader.SetOemCodePage(OemCodePage());
    reader.PasswordAttempts = 2;
    if (!TempDirName.empty()) reader.SetTempDir(TempDirName);
    TCustomDClass* r = &reader;
    reader.WriteProc = [this, r](TStream32*, uint8_t* b, bool decrypt, Integer width, Integer n, Integer data) {
        return SearchBuffer(r, b, decrypt, width, n, data);
    };
    reader.OnError = [this](rtl::TObject*, const String& f, const String& x, const String& v, Integer code) {
        ForwardError(f, x, v, code);
    };
    reader.OnBegin = [this](rtl::TObject*, const String& name, Integer count, bool& accept) {
        BeginMember(name, accept, count);
    };
    reader.OnEnd = [this, r](rtl::TObject*, const String& name, bool pass) { EndMember(r, name, pass); };
    reader.OnActivate = [this](rtl::TObject*) { DoChangeSearchFile(); };
    reader.OnDeactivate = [this](rtl::TObject*) { DoDeactivate(); };
    // Without a handler of ours the reader reports 25270 and skips the
    // member: a search never waits on a question nobody can answer.
    if (OnGetPassword) {
        reader.OnGetPassword = [this](rtl::TObject*, const String& f, String& pw, TSeedKeyRecord& hk,
                                      TSeedKeyRecord& dk, bool& again) { OnGetPassword(this, f, pw, hk, dk, again); };
    }
    if (OnProgress) reader.OnProgress = [this](rtl::TObject*, Byte f, Byte a) { OnProgress(this, f, a); };
    if (OnNextVolume) {
        reader.OnNextVolume = [this](rtl::TObject*, String& name, Integer id, bool exists, bool& cancel) {
            OnNextVolume(this, name, id, exists, cancel);
            if (!cancel) archiveFile_ = name;
        };
    }
    if (OnGetZipNextDisk) {
        reader.OnGetZipFirstDisk = OnGetZipFirstDisk;
        reader.OnGetZipLastDisk = OnGetZipLastDisk;
        reader.OnGetZipNextDisk = [this](rtl::TObject* s, const String& volume, bool& cancel) {
            OnGetZipNextDisk(s, volume, cancel);
            if (!cancel) archiveFile_ = volume;
        };
    }
    if (IsZipCryptArcType(reader.ArcType())) {
        if (reader.SeedDataKeys)
            reader.SeedDataKeys->SetKeys(SeedDataKeys->Key0(), SeedDataKeys->Key1(), SeedDataKeys->Key2());
        if (reader.SeedHeaderKeys)
            reader.SeedHeaderKeys->SetKeys(SeedHeaderKeys->Key0(), SeedHeaderKeys->Key1(), SeedHeaderKeys->Key2());
    }

    reader_ = &reader;
    struct Clear {
        TCustomDClass*& r;
        ~Clear() { r = nullptr; }
    } clear{reader_};
    reader.ExtractForSearch();
    // A password typed once serves the archives that follow.
    Passwords.Assign(reader.Passwords);
    Password = reader.Password;
}

void TZipSearch::SearchPlainFile(TStream32& file, Int64 size, bool whole) {
    bytesSearched_ += size;
    DoChangeSearchFile();
    bool accept = true;
    BeginMember(archiveFile_, accept, filesSearched_ + 1);
    if (!accept) return;
    baseOffset_ = rangeStart_;
    if (whole) {
        // The whole file is in memory already; a range narrows it.
        if (rangeEnd_ > rangeStart_ && !GetCancel())
            SearchBuffer(nullptr, wholeFile_.data() + rangeStart_, false, 0, Integer(rangeEnd_ - rangeStart_), 1);
    } else if (file.Seek(rangeStart_, TSeekOrigin::soBeginning) == rangeStart_) {
        std::vector<uint8_t> block(
            size_t(std::min<Int64>(std::max<Int64>(rangeEnd_ - rangeStart_, 1), kPlainBlock)));
        Int64 left = rangeEnd_ - rangeStart_;
        while (left > 0 && !memberDone_ && !GetCancel()) {
            const Integer want = Integer(std::min<Int64>(left, Int64(block.size())));
            const Integer got = ReadBlock(&file, block.data(), false, 0, want);
            if (got <= 0) break;
            left -= got;
            SearchBuffer(nullptr, block.data(), false, 0, got, 1);
        }
    } else {
        return;
    }
    EndMember(nullptr, archiveFile_, true);
    DoDeactivate();
}

void TZipSearch::DoChangeSearchFile() {
    firstMatchPending_ = true;
    if (OnChangeSearchFile) OnChangeSearchFile(this, archiveFile_);
}

void TZipSearch::BeginMember(const String& name, bool& accept, Integer count) {
    memberMatches_ = 0;
    passwordFailReported_ = false;
    if (InArchive()) {
        const String ext = LowerExt(name);
        accept = ext.empty() || ExcludeExts().IndexOf(ext) < 0;
    }
    if (accept) {
        if (SearchType.Contains(TkqvSearchTypes::stNonArchive) ||
            (SearchType.Contains(TkqvSearchTypes::stDecompress) && IsValidArcType(arcType_))) {
            if (OnSearchBegin) OnSearchBegin(this, name, count, accept);
        }
    }
    if (accept) {
        ++filesSearched_;
        baseOffset_ = 0;
        tail_.clear();
        memberDone_ = false;
        memberName_ = name;
    } else if (OnExcludeFile) {
        OnExcludeFile(this, name);
    }
}

void TZipSearch::EndMember(TCustomDClass* reader, const String& name, bool crcPass) {
    if (!crcPass && !GetCancel()) {
        const bool encrypted = reader && (reader->EntryEncrypted || reader->DecryptFailed);
        if (encrypted) {
            if (!passwordFailReported_) {
                passwordFailReported_ = true;
                ReportArchiveError(name, "", archiveFile_, kPasswordFailed);
            }
        } else if (SearchFind == TkqvSearchFind::sfAll) {
            ReportArchiveError(name, "", archiveFile_, errors::kCrcFailed);
        }
    }
    if (OnSearchEnd) OnSearchEnd(this, memberMatches_);
}

void TZipSearch::ForwardError(const String& fileName, const String& extendedMsg, const String& volumeID,
                              Integer code) {
    if (InArchive() && !IsValidArcType(arcType_)) return;
    if (OnError) OnError(this, fileName, extendedMsg, volumeID, code);
}

// ---- Blocks ------------------------------------------------------------------------------

void TZipSearch::PrepareBlock(TCustomDClass* reader, uint8_t* buffer, bool decrypt, Integer crcWidth,
                              Integer count, Integer isEntryData) {
    // The reader's own block writer with the search's output kind decrypts
    // in place (once: readers that decrypt while reading pass no flag) and
    // keeps the member's checksum; it writes nothing.
    if (reader && count > 0) reader->WriteBlock(nullptr, buffer, decrypt, crcWidth, count, isEntryData);
}

void TZipSearch::KeepTail(std::vector<uint8_t>& tail, const uint8_t* block, size_t count, size_t keep) {
    if (keep == 0) {
        tail.clear();
        return;
    }
    if (count >= keep) {
        tail.assign(block + (count - keep), block + count);
        return;
    }
    tail.insert(tail.end(), block, block + count);
    if (tail.size() > keep) tail.erase(tail.begin(), tail.begin() + Int64(tail.size() - keep));
}

void TZipSearch::BlockDone() { platform::ProcessMessages(); }

Integer TZipSearch::SearchBuffer(TCustomDClass* reader, uint8_t* buffer, bool decrypt, Integer crcWidth,
                                 Integer count, Integer isEntryData) {
    if (count <= 0) return 0;
    PrepareBlock(reader, buffer, decrypt, crcWidth, count, isEntryData);
    if (isEntryData == 1) {
        if (InArchive()) bytesSearched_ += count;
        if (!memberDone_ && !GetCancel()) SearchBlock(buffer, size_t(count));
        baseOffset_ += count;
        const TSearchObj& finder = SearchFind == TkqvSearchFind::sfAll ? static_cast<const TSearchObj&>(findAll_)
                                                                        : static_cast<const TSearchObj&>(findFirst_);
        const size_t n = size_t(finder.PatternLength());
        KeepTail(tail_, buffer, size_t(count), n > 0 ? n - 1 : 0);
    }
    BlockDone();
    return count;
}

void TZipSearch::SearchBlock(const uint8_t* buffer, size_t count) {
    const bool all = SearchFind == TkqvSearchFind::sfAll;
    TSearchObj& finder = all ? static_cast<TSearchObj&>(findAll_) : static_cast<TSearchObj&>(findFirst_);
    const size_t n = size_t(finder.PatternLength());
    if (n == 0) return;
    const size_t t = tail_.size();
    // A match that starts in the tail ends within the block's first n - 1
    // bytes; matches wholly inside the block are the block scan's.
    std::vector<uint8_t> junction;
    if (t > 0) {
        junction.reserve(t + n - 1);
        junction.assign(tail_.begin(), tail_.end());
        junction.insert(junction.end(), buffer, buffer + std::min(count, n - 1));
    }
    const Int64 junctionBase = baseOffset_ - Int64(t);

    // Each hit in ascending order; false ends the member's reporting.
    auto take = [this, all](Int64 offset) {
        if (offset < rangeStart_) return true;
        if (!InRange(offset)) {
            memberDone_ = true;
            return false;
        }
        ++memberMatches_;
        ++matches_;
        lastMatchOffset_ = offset;
        ReportMatch(offset);
        if (!all) {
            memberDone_ = true;
            return false;
        }
        return !GetCancel();
    };

    if (all) {
        if (t > 0) {
            // A shorter form wholly inside the tail was the last block's.
            for (Int64 h = finder.FindFirst(junction.data(), junction.size()); h >= 0 && h < Int64(t);
                 h = finder.NextHit())
                if (h + finder.HitLength() > Int64(t) && !take(junctionBase + h)) return;
        }
        // Hits that start before the range are never looked at.
        const Int64 skip = std::clamp<Int64>(rangeStart_ - baseOffset_, 0, Int64(count));
        for (Int64 h = finder.FindFirst(buffer + skip, count - size_t(skip)); h >= 0; h = finder.NextHit())
            if (!take(baseOffset_ + skip + h)) return;
        finder.Done();
        return;
    }
    if (t > 0) {
        const Int64 skip = std::clamp<Int64>(rangeStart_ - junctionBase, 0, Int64(t));
        const Int64 h = finder.FindInBuffer(junction.data() + skip, junction.size() - size_t(skip));
        if (h >= 0 && skip + h < Int64(t) && !take(junctionBase + skip + h)) return;
    }
    const Int64 skip = std::clamp<Int64>(rangeStart_ - baseOffset_, 0, Int64(count));
    const Int64 h = finder.FindInBuffer(buffer + skip, count - size_t(skip));
    if (h >= 0) take(baseOffset_ + skip + h);
}

void TZipSearch::ReportMatch(Int64 offset) {
    if (firstMatchPending_) {
        firstMatchPending_ = false;
        if (OnMatchInFile) OnMatchInFile(this, archiveFile_);
    }
    if (!OnMatch) return;
    if (InArchive()) {
        String name = memberName_;
        std::replace(name.begin(), name.end(), '\\', '/');
        OnMatch(this, name, offset);
    } else {
        OnMatch(this, archiveFile_, offset);
    }
}

}  // namespace vornix
