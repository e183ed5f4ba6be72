#pragma once
// TUnArc: extraction and testing of ARC and PAK archives (plain and
// self-extracting): stored, packed, squeezed, crunched and squashed entries,
// and PAK folders, whose names become the folder part of their entries.
//
// A run has two passes: the headers from ArchiveStart on are walked and the
// selected entries listed, then every listed entry is extracted. An entry
// whose method cannot be decoded is refused before its output is opened, so
// an existing file of its name is left as it was.
#include <memory>
#include <vector>

#include "archiver/engine/reader/reader_base.h"
#include "archiver/formats/arc/arc_header.h"

namespace vornix {

class TUnArc : public TUnBase {
public:
    explicit TUnArc(rtl::TComponent* owner = nullptr) : TUnBase(owner) {}

protected:
    void ExtractEntries(std::unique_ptr<TStream32>& stream, std::unique_ptr<TStream32>& base) override;

private:
    void ListEntries(TStream32& stream);
    // One entry; returns the CRC verdict.
    bool ExtractArcEntry(TStream32& stream, std::unique_ptr<TStream32>& base, const TArcHeader& h);
    int DecodeEntryData(TStream32& stream, TStream32* out, const TArcHeader& h);

    std::vector<TArcHeader> headers_;
};

}  // namespace vornix
