#pragma once
// TUnACE: extraction and testing of ACE archives (ACE 1.0 and 2.0, plain,
// self-extracting and in volume sets name.ace, name.c00, name.c01 ...).
//
// A run walks every volume's headers first (ace_header.h): selection,
// totals, the newest date, the volumes to ask for. Then each entry is
// decoded in archive order by one decoder for the whole run, so that the
// entries of a solid archive continue the dictionary the entries before
// them left (stored entries included); in a solid archive the entries that
// are not extracted are still decoded (without output) up to the last one
// that is. An entry split
// over volumes is one item whose parts are read one after another.
//
// Entries that cannot be decoded are refused before their output is opened,
// so nothing is created or replaced for them: encrypted entries (25327,
// there is no ACE cipher here), an unknown compression type (25326), a
// dictionary outside the format's sizes (25103). An ACE 2.0 entry switching
// to a mode the decoder does not build fails with 25326.
#include <memory>
#include <vector>

#include "archiver/engine/reader/reader_base.h"
#include "archiver/formats/ace/ace_header.h"

namespace vornix {

class TAceDecoder;

class TUnACE : public TUnBase {
public:
    explicit TUnACE(rtl::TComponent* owner = nullptr) : TUnBase(owner) {}

    // One part of an entry's data: the volume it lies in and where.
    struct TAcePart {
        size_t Volume = 0;
        Int64 DataStart = 0;
        Int64 PackedSize = 0;
    };
    // One logical entry: the first part's header with every part.
    struct TAceItem {
        TAceFileHeader First;
        std::vector<TAcePart> Parts;
        Int64 PackedTotal = 0;
        bool Complete = true;    // its first part is here and no part is missing
        bool Continues = false;  // the last part found goes on in the next volume
        bool Selected = false;
        String Name;
    };

    // The volume names of a set: GetVolumeName's name, or the one on disk
    // whose name differs only in letter case. Self-extracting sets number
    // their volumes as plain ones do.
    String GetVolumeName(const String& archiveName, Integer number) override;

protected:
    void ExtractEntries(std::unique_ptr<TStream32>& stream, std::unique_ptr<TStream32>& base) override;

private:
    // Walks `stream` and every further volume the user grants; false when
    // nothing can be extracted (reported).
    bool PreScan(TStream32& stream);
    void AddVolumeEntries(const TAceVolumeWalk& walk, size_t volume);
    void ExtractItem(TAceDecoder& decoder, std::unique_ptr<TStream32>& base, const TAceItem& item);
    // Decodes an item through `write`; a decoder status. `output` says the
    // bytes are the entry's (progress and totals move).
    int DecodeItem(TAceDecoder& decoder, const TAceItem& item,
                   const std::function<uint32_t(const uint8_t*, uint32_t)>& write, bool output);
    // An entry of a solid archive that is not extracted: decoded without
    // output, so that the next one finds the dictionary it expects.
    void DecodeWithoutOutput(TAceDecoder& decoder, const TAceItem& item);
    // 0 when our decoder can take the item, else the error that refuses it.
    Integer Refusal(const TAceItem& item) const;

    Byte host_ = 0;
    bool solidArchive_ = false;
    // An entry this run decoded (with or without output) before: a solid
    // entry continues from it.
    bool decodedBefore_ = false;
    std::vector<TAceItem> items_;
    std::vector<TStream32*> inputs_;                   // every volume, the first one included
    std::vector<std::unique_ptr<TStream32>> volumes_;  // the volumes this run opened
};

}  // namespace vornix
