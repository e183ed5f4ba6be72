#pragma once
// TUnZip and TUnJar: extraction and testing of zip and jar archives of every
// layout the engine detects (plain, self-extracting, split into numbered
// volume files, spanned over removable disks), with the methods stored,
// shrunk, reduced, imploded, deflated and Deflate64, and both zip ciphers.
//
// A run has two passes over the selected-entry list of the reader base: the
// central directory (or, when only local headers were found, a scan of
// them) is read into the list first, then every listed entry is extracted
// from its local header.
//
// Sources: unzip.cpp (run driver, ciphers, names, volumes, the set input),
// unzip_list.cpp (the listing pass), unzip_entry.cpp (the extraction pass
// and the method dispatcher).
#include <memory>
#include <vector>

#include "archiver/engine/files/disk_spann.h"
#include "archiver/engine/reader/reader_base.h"
#include "archiver/engine/reader/unbase_header_list.h"

namespace vornix {

class TUnZip;
class THandleStream32;

// The bytes of a zip set in their order: reads run on into the next part of
// a split or spanned set when the current one ends. A limit keeps a decoder
// inside its entry's packed bytes. Seeks stay within the current part.
//
// The input keeps its own position in the current part and reads at it
// (positional reads on a file, so a seek costs no system call and two
// inputs over one part never disturb each other). Small reads (headers,
// names, extra fields, small entries) are served from a read-ahead block
// that is kept while later reads fall inside it; big reads go straight to
// the caller.
class TZipSetInput : public TStream32 {
public:
    static constexpr Int64 kNoLimit = -1;
    static constexpr size_t kReadAhead = 64 * 1024;

    explicit TZipSetInput(TUnZip& owner, size_t readAhead = kReadAhead) : owner_(owner), readAhead_(readAhead) {}

    // Bytes that may still be read; kNoLimit for no bound.
    void SetLimit(Int64 bytes) { left_ = bytes; }
    Int64 Left() const { return left_; }
    // Reads and drops `count` bytes; false when the data ended first.
    bool Skip(Int64 count);

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void*, int64_t) override { return -1; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override;
    void SetSize(int64_t) override {}

private:
    // The current part, with the position and block taken over from it
    // when it is another part than the last one seen.
    TStream32* Part();
    // Up to `count` bytes of `part` at `at`; 0 at its end.
    int64_t ReadPart(TStream32* part, Int64 at, void* buffer, int64_t count);

    TUnZip& owner_;
    const size_t readAhead_;
    Int64 left_ = kNoLimit;
    // The part (and its generation) the position and the block belong to.
    Integer generation_ = -1;
    const TStream32* part_ = nullptr;
    // The part, when it is a plain file read by position; null otherwise.
    THandleStream32* handle_ = nullptr;
    Int64 pos_ = 0;
    std::vector<uint8_t> buf_;
    // The block holds the part's bytes [bufStart_, bufStart_ + bufLen_).
    Int64 bufStart_ = 0;
    size_t bufLen_ = 0;
};

class TUnZip : public TUnBase {
public:
    explicit TUnZip(rtl::TComponent* owner = nullptr);
    ~TUnZip() override;

    // Removable-disk prompts of a spanned set.
    std::unique_ptr<TDiskSpannObj> DiskSpann;

    // The cipher of a header whose extra field was just parsed: none for
    // flag bit 0 clear, unsupported with a strong-encryption field, AES of
    // the field's strength with a WinZip-AES field, else the traditional
    // cipher. With `countOverhead` the run's packed total loses the cipher's
    // bytes, so progress counts payload only.
    TEncryptionMethod EntryEncryptionMethod(Word flags, bool countOverhead);

protected:
    void ExtractEntries(std::unique_ptr<TStream32>& stream, std::unique_ptr<TStream32>& base) override;
    bool CheckPassword(std::span<uint8_t, 2 * ZipCryptHeaderSize> header) override;
    // TUnJar takes the kind of an entry from its name, not its attributes.
    virtual bool AttributesFromName() const { return false; }

private:
    friend class TZipSetInput;

    // What the listing pass keeps beside the list's record and blob.
    struct TListedEntry {
        String Name;  // converted to UTF-8; the name the selection matched
        Int64 PackedSize = 0;
        Int64 UnpackedSize = 0;
    };

    // ---- Listing (unzip_list.cpp) --------------------------------------------
    Integer ListFromDirectory(TZipSetInput& input);
    Integer ListFromLocalHeaders(TZipSetInput& input);
    // The local header position of a directory entry, after the displacement
    // search; -1 when none is there.
    Int64 FindLocalHeader(TStream32& stream, Int64 expected, bool firstEntry);
    bool LocalHeaderAt(TStream32& stream, Int64 position);
    // The end record's directory lies before the end records, where it was
    // recorded and where it was found; `declared` gets its entry count.
    bool DirectoryWithinFile(uint64_t& declared) const;
    void AddListed(const TUnBaseHeaderObj::TRecord& rec, const uint8_t* blob, Word blobLen, TListedEntry entry,
                   Integer dosDate);

    // ---- Extraction (unzip_entry.cpp) ----------------------------------------
    // The input goes on from the listing pass with its read-ahead block.
    void ExtractDirectoryList(TZipSetInput& input, std::unique_ptr<TStream32>& base);
    void ExtractLocalList(TZipSetInput& input, std::unique_ptr<TStream32>& base);
    // Reads the local header at the listed entry's place into LocalHeader,
    // its name and extra field; the input is left at the entry's data.
    // `host` decodes the local name as the directory's entry was decoded.
    bool ReadLocalHeader(TZipSetInput& input, int index, int host, String& localName);
    void ExtractEntry(TZipSetInput& input, std::unique_ptr<TStream32>& base, Integer attr, rtl::Cardinal storedCrc,
                      Integer dosDate);
    void ExtractEntryData(TZipSetInput& input, TStream32* out);
    // A Unix symbolic link written to files: its data is the target, read
    // into memory and checked, then made by the base (or refused).
    void ExtractUnixLink(TZipSetInput& input, rtl::Cardinal storedCrc);
    bool CopyStored(TZipSetInput& input, TStream32* out, Int64 packed);
    // True when the stream decoded to exactly `unpacked` bytes and ended
    // there; `overrun` is set when it would have gone on.
    bool InflateEntryData(TZipSetInput& input, TStream32* out, Int64 packed, Int64 unpacked, bool& overrun);
    // The entry's packed bytes without the cipher's header and code.
    Int64 PayloadSize() const;
    // The error that refuses the current entry before its data is read (a
    // method we do not decode, also inside an AES wrapper; stored sizes that
    // disagree); 0 when it may be extracted.
    Integer EntryRefusal() const;
    // An engine error met while decoding: through OnError, then the prompter.
    void ReportDecodeError(Integer code);
    void ShowRaisedError(const String& message);

    // ---- Names, volumes (unzip.cpp) -------------------------------------------
    // The stored name as UTF-8 with '/' separators; `host` is the high byte
    // of "version made by" (kZipHostUnknown for a local header alone).
    String ConvertName(const String& raw, Word flags, int host) const;
    bool IsSplitSet() const;
    // Makes `disk` (0-based) the current part; false when refused.
    bool OpenDisk(Integer disk);
    bool NextDisk();

    TUnBaseHeaderObj list_;
    std::vector<TListedEntry> listed_;
    // The run's archive stream variable; another part replaces its stream.
    std::unique_ptr<TStream32>* archive_ = nullptr;
    Integer currentDisk_ = 0;
    Integer diskCount_ = 1;
    // Counts the parts opened, so a read-ahead block of an earlier part is
    // never taken for one of the current part.
    Integer partGeneration_ = 0;
    // Decoding buffers, kept from entry to entry.
    std::vector<uint8_t> inBuffer_;
    std::vector<uint8_t> outBuffer_;
    // Added to every local-header offset once the displacement search has
    // found where the headers really are.
    Int64 displacement_ = 0;
    // The local header of the entry being extracted.
    rtl::Cardinal localCrc_ = 0;
    // The current entry is a symbolic link from a Unix host.
    bool unixLink_ = false;
};

class TUnJar : public TUnZip {
public:
    explicit TUnJar(rtl::TComponent* owner = nullptr) : TUnZip(owner) {}

protected:
    bool AttributesFromName() const override { return true; }
};

}  // namespace vornix
