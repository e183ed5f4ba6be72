#pragma once
// TUnTar: extraction and testing of tar archives (v7, ustar, GNU and pax).
//
// A run has two passes: the entries are parsed by the format's one header
// parser and the selected ones listed, then every listed entry is extracted.
// Tar data carries no check value: an entry passes when its bytes were
// copied whole. Files and folders get the entry's permission bits (less the
// umask); symbolic and hard links are made where they stay below the output
// folder (the reader base's ExtractLinkEntry); other links, devices and
// FIFOs are listed but never created (25328), before any output is opened.
// Sparse members (old GNU and pax 0.0, 0.1 and 1.0 maps) are written with
// their holes; one whose map does not add up is refused (25116).
#include <memory>
#include <vector>

#include "archiver/engine/reader/reader_base.h"
#include "archiver/formats/tar/tar_header.h"

namespace vornix {

class TUnTar : public TUnBase {
public:
    explicit TUnTar(rtl::TComponent* owner = nullptr) : TUnBase(owner) {}

protected:
    void ExtractEntries(std::unique_ptr<TStream32>& stream, std::unique_ptr<TStream32>& base) override;

private:
    void ListEntries(TStream32& stream);
    bool ExtractTarEntry(TStream32& stream, std::unique_ptr<TStream32>& base, const TTarEntry& e);
    // A sparse member's segments at their offsets, the holes between them
    // skipped in a file and given as zeros to other outputs; false when
    // the data ends early or cannot be written.
    bool CopySparseData(TStream32& stream, TStream32* out, const TTarEntry& e);
    // Ends an entry that is not written: reported, uncounted, failed.
    bool RefuseEntry(Integer code);

    std::vector<TTarEntry> entries_;
};

}  // namespace vornix
