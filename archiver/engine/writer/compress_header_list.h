#pragma once
// The writers' list of every entry of an archive being written: the old
// entries read from the archive and the files queued in this run, all at
// positions of one index. Each position has its record (what to do with it),
// its name, a copy of its format header, and (for queued files) the length
// of the folder it was found under.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "rtl/sysutils.h"
#include "rtl/types.h"

namespace vornix {

using rtl::Byte;
using rtl::Cardinal;
using rtl::Int64;
using rtl::Integer;
using rtl::String;
using rtl::Word;

// What the entry loop does with a position.
namespace compress_action {
inline constexpr Byte kCompress = 0;  // compress the queued file
inline constexpr Byte kKeep = 1;      // copy the old entry unchanged
inline constexpr Byte kDrop = 2;      // leave the old entry (or a failed file) out
inline constexpr Byte kRename = 3;    // copy the old entry under a new name
}  // namespace compress_action

// One entry of the list.
struct TCompressFileInfo {
    String Text;  // not used by the writers
    Byte Action = compress_action::kCompress;
    // The entry's header: in the old archive for actions 1 to 3, in the new
    // one once a file has been compressed.
    Int64 Offset = 0;
    Word SizeHigh = 0;    // bits 32 and up of the unpacked size
    Word PackedHigh = 0;  // bits 32 and up of the packed size
    Byte HeaderEncrypted = 0;
    // TEncryptionMethod ordinal: 0 none, 1-3 WinZip AES strength 1-3, 7 traditional.
    Byte Encryption = 0;
    std::vector<uint8_t> Comment;
    // The extra-field blob (for zip the 0x9901 or 0x0064 central form).
    std::vector<uint8_t> Extra;

    Cardinal CommentLength() const { return Cardinal(Comment.size()); }
    Word ExtraLength() const { return Word(Extra.size()); }
};

class TCompressHeaderObj {
public:
    // The size of one record as the formats that quote it count it.
    static constexpr Byte RecordSize = 33;

    TCompressHeaderObj() = default;
    TCompressHeaderObj(const TCompressHeaderObj&) = delete;
    TCompressHeaderObj& operator=(const TCompressHeaderObj&) = delete;

    // Starts an empty list.
    void Init();
    // Appends a position: the record, its name, the folder length, a copy of
    // `headerLength` bytes of `header` (none when either is absent), and an
    // index entry under `indexName` (the name itself when empty). False when
    // nothing could be added.
    bool AddItem(const TCompressFileInfo& record, const String& name, Integer rootLength, const uint8_t* header,
                 Integer headerLength, const String& indexName = String());

    Integer Count() const { return Integer(items_.size()); }
    // Null for a position out of range.
    TCompressFileInfo* GetItem(Integer pos);
    const TCompressFileInfo* GetItem(Integer pos) const;
    // The header copy of a position (empty when it has none).
    std::vector<uint8_t>& Extras(Integer pos) { return items_.at(size_t(pos)).header; }
    const String& Names(Integer pos) const { return items_.at(size_t(pos)).name; }
    void SetName(Integer pos, const String& name) { items_.at(size_t(pos)).name = name; }
    Integer RootLengths(Integer pos) const { return items_.at(size_t(pos)).rootLength; }
    void SetRootLength(Integer pos, Integer length) { items_.at(size_t(pos)).rootLength = length; }

    // NameIndex: the position indexed under `name`, -1 when there is none.
    // Stored names stand for files, and on Linux "index.html" and
    // "Index.html" are two files: names compare exactly (masks, which select
    // names, still ignore case).
    Integer IndexOf(const String& name) const;
    // Points `name` at `pos`; a name already indexed keeps its first position
    // unless `replace`.
    void IndexName(const String& name, Integer pos, bool replace = false);
    // The old index entry stops pointing anywhere and `newName` points at the
    // position `oldName` pointed at; the position's name becomes `newName`.
    void RenameIndexed(const String& oldName, const String& newName);

    // RecordIndex: the name under which the queued file of stored name
    // `storedName` will be written; "" when none was recorded.
    String FinalName(const String& storedName) const;
    void SetFinalName(const String& storedName, const String& finalName);

    // Frees every record, blob and header copy and empties the indexes.
    void Clear();
    void Done() { Clear(); }

    // An entry comment was changed.
    bool Modified = false;

private:
    struct Item {
        TCompressFileInfo record;
        String name;
        Integer rootLength = 0;
        std::vector<uint8_t> header;
    };
    std::vector<Item> items_;
    std::map<String, Integer> nameIndex_;
    std::map<String, String> recordIndex_;
};

}  // namespace vornix
