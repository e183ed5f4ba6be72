#pragma once
// Our cabinet writer: one cabinet of CFHEADER, CFFOLDER, CFFILE and CFDATA
// records with their checksums, stored or MSZIP folders. MSZIP blocks hold
// 32 KiB of data each, deflated by zlib as one raw deflate stream per block
// that starts from the previous block's 32 KiB as its dictionary; a block
// that does not shrink goes into a deflate stored block instead.
//
// Data is pushed file by file (BeginFile, Write, EndFile); a file that is
// abandoned (AbortFile) leaves the cabinet as it was before it began. The
// blocks wait in a spool file until Flush writes the whole cabinet.
#include <memory>
#include <vector>

#include "archiver/engine/streams/stream32.h"
#include "rtl/types.h"

namespace vornix {

// Folder compression types (the low bits of typeCompress).
namespace cab_comp {
inline constexpr rtl::Word kNone = 0;
inline constexpr rtl::Word kMsZip = 1;
}  // namespace cab_comp

// A CFFILE as the builder writes it.
struct TCabFileRecord {
    std::string Name;  // as stored: '\' between folders
    rtl::Word Attr = 0;
    rtl::Word Date = 0;
    rtl::Word Time = 0;
};

class TCabBuilder {
public:
    enum class TResult { Ok, TooLarge, WriteFailed };

    // The folder limit: 65535 blocks of 32 KiB.
    static constexpr int64_t kMaxFolderBytes = int64_t(0xFFFF) * 0x8000;
    static constexpr size_t kMaxFiles = 0xFFFF;

    TCabBuilder();
    ~TCabBuilder();
    TCabBuilder(const TCabBuilder&) = delete;
    TCabBuilder& operator=(const TCabBuilder&) = delete;

    // `spoolFolder` holds the spool file (gone from the folder at once);
    // `level` is zlib's 1..9. False when the spool cannot be made.
    bool Create(const std::string& spoolFolder, int level);
    // `size` bytes follow; TooLarge when the file cannot go into this
    // cabinet (its size, the file count or the folder count).
    TResult BeginFile(const TCabFileRecord& record, int64_t size, rtl::Word compType);
    TResult Write(const uint8_t* data, size_t count);
    // Checks that the announced size came; TooLarge when the cabinet would
    // pass its 32-bit size.
    TResult EndFile();
    void AbortFile();
    // Writes the whole cabinet at the output's position.
    bool Flush(TStream32& output);

    size_t FileCount() const { return files_.size(); }
    int64_t PackedBytes() const { return spoolSize_; }

    // The cabinet checksum of CFDATA blocks.
    static uint32_t Checksum(const uint8_t* data, size_t count, uint32_t seed);

private:
    struct Folder {
        int64_t spoolStart = 0;
        uint32_t blocks = 0;
        int64_t bytes = 0;  // uncompressed
        rtl::Word compType = 0;
    };
    struct File {
        TCabFileRecord record;
        uint32_t size = 0;
        uint32_t offset = 0;
        rtl::Word folder = 0;
    };
    struct Snapshot {
        int64_t spoolSize = 0;
        size_t folders = 0;
        Folder last;
        std::vector<uint8_t> pending;
        std::vector<uint8_t> history;
    };

    bool WriteBlock();
    bool DeflateBlock(std::vector<uint8_t>& out);
    int64_t HeaderBytes() const;

    std::unique_ptr<TStream32> spool_;
    int64_t spoolSize_ = 0;
    std::vector<Folder> folders_;
    std::vector<File> files_;
    std::vector<uint8_t> pending_;  // data of the block being filled
    std::vector<uint8_t> history_;  // the previous block of the folder
    std::vector<uint8_t> packed_;
    struct Deflater;
    std::unique_ptr<Deflater> deflater_;
    // The file in hand.
    bool inFile_ = false;
    int64_t expected_ = 0;
    int64_t got_ = 0;
    Snapshot before_;
};

}  // namespace vornix
