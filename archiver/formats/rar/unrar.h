#pragma once
// TUnRar: extraction and testing of RAR archives (RAR 1.5-4 and RAR 5,
// plain, self-extracting and in volume sets).
//
// A run walks every volume's block headers itself first (selection, totals,
// the volumes to ask for), then lets the decoding layer (rar_layer.h) hand
// over each selected entry's data, which reaches the output through the
// reader's own output routines. Entries the layer cannot decode safely are
// refused before their output is opened: encrypted entries (25327) and
// links (25328); a compressed RAR 5 entry declaring a dictionary above our
// cap ends the run with 25326 before the library sees it.
#include <memory>
#include <vector>

#include "archiver/engine/reader/reader_base.h"
#include "archiver/formats/rar/rar_blocks.h"
#include "archiver/formats/rar/rar_layer.h"

namespace vornix {

class TUnRar : public TUnBase {
public:
    explicit TUnRar(rtl::TComponent* owner = nullptr) : TUnBase(owner) {}

    // One logical entry: an entry split over volumes is one item with its
    // parts' packed sizes summed and the last part's checksum.
    struct TRarItem {
        TRarBlockEntry First;
        Int64 PackedTotal = 0;
        uint32_t FinalCrc = 0;
        bool HasCrc = true;
        bool Complete = true;   // every part was found
        bool Continues = false;  // the last part found goes on in the next volume
        bool Selected = false;
        String Name;
        // A link's target as the library read it ("" when it gave none).
        String LinkTarget;
        bool HardLink = false;
    };

protected:
    void ExtractEntries(std::unique_ptr<TStream32>& stream, std::unique_ptr<TStream32>& base) override;

private:
    // Walks `stream` and every further volume the user grants; false when
    // nothing can be extracted (reported).
    bool PreScan(TStream32& stream);
    void AddVolumeEntries(const TRarVolumeWalk& walk, const std::vector<std::string>& libraryNames);
    void ExtractItem(TRarLayer& layer, std::unique_ptr<TStream32>& base, const TRarItem& item, int& code);
    // Opens the set again and skips to entry `index`; false when it cannot
    // be reached.
    bool ReopenAt(TRarLayer& layer, size_t index);
    // The first volume of the set `name` is a later volume of, when it lies
    // beside it under its scheme's name (firstVolumeName_ then names it).
    std::unique_ptr<TFileStream32> OpenFirstVolume(const String& name, TRarVersion version);

    TRarVersion version_ = TRarVersion::Rar4;
    std::vector<TRarItem> items_;
    std::vector<std::unique_ptr<TStream32>> volumes_;  // the volumes behind the first
    std::vector<TRarVolumeInput> inputs_;
    String firstVolumeName_;
};

}  // namespace vornix
