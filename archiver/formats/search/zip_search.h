#pragma once
// TZipSearch: searches the members of archives of every format the readers
// handle, and plain files as raw bytes, for a text. It walks the files that
// ArchiveFile (a folder and a mask) names, runs for each archive the reader of
// its type with the reader's output handed to SearchBuffer, and reports
// matches through its events.
//
// Matches that straddle two decoded blocks are found: after every block the
// last min(n - 1, bytes so far) bytes are kept and searched together with the
// start of the next block (n is the searched text's length), and each match
// is reported once, with its offset in the member. All state lives in the
// component: a search may run inside another component's events.
#include <memory>
#include <vector>

#include "archiver/engine/reader/reader_base.h"
#include "archiver/engine/scan/file_scan.h"
#include "archiver/engine/search/search_pattern.h"
#include "rtl/set.h"

namespace vornix {

enum class TkqvSearchTypes : uint8_t { stDecompress, stNonArchive };
static_assert(int(TkqvSearchTypes::stNonArchive) == 1);
using TkqvSearchType = rtl::TSet<TkqvSearchTypes, uint8_t>;

enum class TkqvSearchFind : uint8_t { sfFirst, sfAll };
static_assert(int(TkqvSearchFind::sfAll) == 1);

enum class TkqvSearchMode : uint8_t { smAsc, smBin, smDec, smHex, smOct };
static_assert(int(TkqvSearchMode::smOct) == 4);

using TOnChangeSearchFile = std::function<void(rtl::TObject* sender, const String& fileName)>;
using TOnSearchBegin =
    std::function<void(rtl::TObject* sender, const String& fileName, Integer count, bool& searchThisFile)>;
using TOnSearchEnd = std::function<void(rtl::TObject* sender, Integer matches)>;
using TOnMatch = std::function<void(rtl::TObject* sender, const String& fileName, Int64 offset)>;
using TOnMatchInFile = std::function<void(rtl::TObject* sender, const String& searchFile)>;
using TOnSearchFinish = std::function<void(rtl::TObject* sender, Integer files, Integer matches, Int64 bytes)>;

class TZipSearch : public TUnBase {
public:
    explicit TZipSearch(rtl::TComponent* owner = nullptr);
    ~TZipSearch() override;

    // ---- Published properties ----------------------------------------------
    // (ArchiveFile, RecurseDirs, Attributes, AttributesEx, FileSpec,
    // IncludeHiddenDirs, Passwords, SeedDataKeys, SeedHeaderKeys, CpuType,
    // ExcludeSpec and TranslateOemChar are the bases'.)
    String SearchText;
    TkqvSearchType SearchType{TkqvSearchTypes::stDecompress};
    // The offsets of the member (or file) searched: hits starting before
    // OffsetBegin are passed over; OffsetEnd 0 sets no end.
    Int64 OffsetBegin = 0;
    Int64 OffsetEnd = 0;
    bool CaseSensitive = false;
    TkqvSearchFind SearchFind = TkqvSearchFind::sfAll;
    TkqvSearchMode SearchMode = TkqvSearchMode::smAsc;
    // Each line in lower case with a leading ".".
    void SetExcludeExts(const rtl::TStrings& value) override;
    void SetSearchTypeFlag(TkqvSearchTypes member, bool include);

    // ---- Events ---------------------------------------------------------------
    TOnRootDirChange OnChangeDir;
    TOnChangeSearchFile OnChangeSearchFile;
    TOnSearchBegin OnSearchBegin;
    TOnSearchEnd OnSearchEnd;
    TOnMatch OnMatch;
    TOnMatchInFile OnMatchInFile;
    TOnSearchFinish OnFinish;

    // ---- Operations ---------------------------------------------------------------
    virtual void Search();
    // Search for the one file `entry` of `folder` that a walk of the caller's
    // has just listed: no walk of the folder to find it again.
    void SearchEntry(const String& folder, const platform::DirEntry& entry);
    // The bytes `text` stands for in `mode` (smAsc: the text itself).
    static String ConvertSearchText(const String& text, TkqvSearchMode mode);

    // Totals of the last search.
    Integer FilesSearched() const { return filesSearched_; }
    Integer MatchCount() const { return matches_; }
    Int64 BytesSearched() const { return bytesSearched_; }

protected:
    // The steps a search runs through, in order; TTurboSearch overrides them.
    // Handed each decoded block of a member (or of a plain file, with a null
    // reader); returns the block's length.
    virtual Integer SearchBuffer(TCustomDClass* reader, uint8_t* buffer, bool decrypt, Integer crcWidth,
                                 Integer count, Integer isEntryData);
    virtual void DoChangeSearchFile();
    virtual void BeginMember(const String& name, bool& accept, Integer count);
    virtual void DoDeactivate() {}
    virtual void EndMember(TCustomDClass* reader, const String& name, bool crcPass);
    void ForwardError(const String& fileName, const String& extendedMsg, const String& volumeID, Integer code);
    // Turns SearchText into what is searched; false ends the search before it
    // starts.
    virtual bool PrepareSearchText();
    virtual void FinishSearchText();

    bool ScanFilter(const String& folder, const platform::DirEntry& entry);
    void SearchFile(const String& folder, const String& name);
    // The phrase in a file that holds no archive (or is not to be opened as
    // one), from the stream SearchFile opened; `whole` when the file's bytes
    // are in wholeFile_ already.
    void SearchPlainFile(TStream32& file, Int64 size, bool whole);
    // The file's `size` bytes into wholeFile_; false (and wholeFile_ empty)
    // when fewer came.
    bool ReadWhole(TStream32& file, Int64 size);
    void ReportMatch(Int64 offset);
    // The reader that decodes `type` for the search, null when none does.
    static std::unique_ptr<TUnBase> CreateReader(TArcType type);

    // Decryption and checksum of a block as a file output would see them.
    void PrepareBlock(TCustomDClass* reader, uint8_t* buffer, bool decrypt, Integer crcWidth, Integer count,
                      Integer isEntryData);
    // After a block was searched: the base offset moves on and the block's
    // last bytes become `tail` (at most `keep` bytes, taken from tail+block).
    static void KeepTail(std::vector<uint8_t>& tail, const uint8_t* block, size_t count, size_t keep);
    // Messages are pumped after every block.
    void BlockDone();

    bool InArchive() const { return reader_ != nullptr; }
    bool Cancelled() const { return GetCancel(); }
    bool InRange(Int64 offset) const { return offset >= rangeStart_ && (rangeEnd_ < 0 || offset <= rangeEnd_); }

    // ---- Run state -----------------------------------------------------------------
    String converted_;
    TCustomDClass* reader_ = nullptr;
    Int64 rangeStart_ = 0;
    Int64 rangeEnd_ = -1;  // -1: no end
    Int64 baseOffset_ = 0;
    std::vector<uint8_t> tail_;
    std::vector<uint8_t> wholeFile_;
    bool firstMatchPending_ = false;
    bool passwordFailReported_ = false;
    // The member's reporting is over (sfFirst found it, or a hit lay beyond
    // the range); its remaining blocks are only passed through.
    bool memberDone_ = false;
    Integer memberMatches_ = 0;
    String memberName_;
    Integer filesSearched_ = 0;
    Int64 bytesSearched_ = 0;
    Integer matches_ = 0;
    Int64 lastMatchOffset_ = -1;
    TTurboSearchObj findAll_;
    TSingleFindSearchObj findFirst_;

private:
    // Walks the files `archive` (a folder and a mask) names.
    void ScanFiles(const String& archive);
    // The entry SearchEntry was given, while its search runs.
    const platform::DirEntry* knownEntry_ = nullptr;
    void SearchBlock(const uint8_t* buffer, size_t count);
    void RunReader(TUnBase& reader);
};

}  // namespace vornix
