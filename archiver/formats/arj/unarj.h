#pragma once
// TUnARJ: extraction and testing of ARJ archives, single or split over
// volumes (name.arj, name.a01, ...), with methods 0 (stored), 1 to 3 (the
// static LZH format) and 4 (the fast method), folders and garbled entries.
//
// Each volume has two passes: its headers are parsed and the selected
// entries listed, then every listed entry is extracted. An entry continued
// on the next volume is finished there: its next part is appended to the
// file this run made for the first part.
//
// ARJ can tell a password only by the data's CRC. A garbled entry is
// therefore decoded without output for each password tried, and written
// only with the one whose decoding passed: a wrong password never touches
// an existing file.
#include <functional>
#include <memory>
#include <vector>

#include "archiver/engine/reader/reader_base.h"
#include "archiver/formats/arj/arj_header.h"

namespace vornix {

class TUnARJ : public TUnBase {
public:
    explicit TUnARJ(rtl::TComponent* owner = nullptr) : TUnBase(owner) {}

    // The most passwords asked for one entry, whatever PasswordAttempts says.
    static constexpr Integer kMaxPasswordAttempts = 10;

protected:
    void ExtractEntries(std::unique_ptr<TStream32>& stream, std::unique_ptr<TStream32>& base) override;

private:
    using TWriteFn = std::function<uint32_t(const uint8_t* buf, uint32_t count)>;

    // The selection pass over one volume; `continues` tells whether the set
    // goes on in another volume. False when it ended on damage (reported).
    bool ListVolume(TStream32& stream, Int64 start, bool& continues);
    void ExtractVolume(TStream32& stream, std::unique_ptr<TStream32>& base);
    bool ExtractArjEntry(TStream32& stream, std::unique_ptr<TStream32>& base, const TArjHeader& h);
    // The entry's data through `write`, decrypted with `key` when the entry
    // is garbled; a decoder status. With `trial` nothing of the run's
    // progress or totals moves.
    int DecodeData(TStream32& stream, const TArjHeader& h, const std::string& key, const TWriteFn& write,
                   bool trial);
    // Finds the password of a garbled entry by decoding it without output;
    // the key (the password shifted by the header's modifier) on success.
    bool FindPassword(TStream32& stream, const TArjHeader& h, std::string& key);
    bool KeyDecodes(TStream32& stream, const TArjHeader& h, const std::string& key);

    std::vector<TArjHeader> headers_;
    bool passwordGivenUp_ = false;
    // The file this run made for an entry continued on the next volume.
    String splitFile_;
};

}  // namespace vornix
