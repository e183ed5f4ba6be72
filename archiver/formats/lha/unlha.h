#pragma once
// TUnLha: extraction and testing of LHA and LZH archives (header levels 0, 1
// and 2; plain, self-extracting and behind a MacBinary prefix) with the
// methods -lh0- and -lz4- (stored), -lh1-, -lh4- to -lh7- and -lhd- folders.
//
// A run has two passes: the headers from ArchiveStart on are parsed and the
// selected entries listed, then every listed entry is extracted. An entry
// whose method cannot be decoded is refused before its output is opened, so
// an existing file of its name is left as it was.
#include <memory>
#include <vector>

#include "archiver/engine/reader/reader_base.h"
#include "archiver/formats/lha/lha_header.h"

namespace vornix {

class TUnLha : public TUnBase {
public:
    explicit TUnLha(rtl::TComponent* owner = nullptr) : TUnBase(owner) {}

protected:
    void ExtractEntries(std::unique_ptr<TStream32>& stream, std::unique_ptr<TStream32>& base) override;

private:
    // The selection pass; false when it ended on damage (reported).
    void ListEntries(TStream32& stream);
    // One entry; returns the CRC verdict.
    bool ExtractLhaEntry(TStream32& stream, std::unique_ptr<TStream32>& base, const TLhaHeader& h);
    // The entry's data into `out`: a decoder status (kEntryOk when the CRC
    // decides).
    int DecodeEntryData(TStream32& stream, TStream32* out, const TLhaHeader& h);

    std::vector<TLhaHeader> headers_;
};

}  // namespace vornix
