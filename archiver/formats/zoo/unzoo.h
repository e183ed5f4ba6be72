#pragma once
// TUnZoo: extraction and testing of ZOO archives: stored, LZW (method 1) and
// static-Huffman LZH (method 2) entries; deleted entries are passed over.
//
// A run has two passes: the directory chain is walked and the selected
// entries listed, then every listed entry is extracted. An entry whose
// method cannot be decoded is refused before its output is opened.
#include <memory>
#include <vector>

#include "archiver/engine/reader/reader_base.h"
#include "archiver/formats/zoo/zoo_header.h"

namespace vornix {

class TUnZoo : public TUnBase {
public:
    explicit TUnZoo(rtl::TComponent* owner = nullptr) : TUnBase(owner) {}

protected:
    void ExtractEntries(std::unique_ptr<TStream32>& stream, std::unique_ptr<TStream32>& base) override;

private:
    // The entries to extract; false (reported) when the archive is refused
    // as a whole: no archive header, or entries sharing their data.
    bool ListEntries(TStream32& stream);
    // One entry; returns the CRC verdict.
    bool ExtractZooEntry(TStream32& stream, std::unique_ptr<TStream32>& base, const TZooEntry& e);
    int DecodeEntryData(TStream32& stream, TStream32* out, const TZooEntry& e);

    std::vector<TZooEntry> entries_;
};

}  // namespace vornix
