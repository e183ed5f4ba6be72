#pragma once
// TUnBh: extraction and testing of BH archives (plain and self-extracting):
// methods 0 (stored), 1 and 3 (the static LZH format with 13- and 15-bit
// windows), 2 and 8 (raw deflate), entries encrypted with the traditional
// zip cipher.
//
// A run parses the headers and lists the selected entries, then extracts
// each. The password of an encrypted entry is found on its 12-byte header
// before the output is opened; once every try failed, no later entry of the
// run asks again.
#include <memory>
#include <vector>

#include "archiver/engine/reader/reader_base.h"
#include "archiver/formats/bh/bh_header.h"

namespace vornix {

class TUnBh : public TUnBase {
public:
    explicit TUnBh(rtl::TComponent* owner = nullptr);

protected:
    void ExtractEntries(std::unique_ptr<TStream32>& stream, std::unique_ptr<TStream32>& base) override;
    bool CheckPassword(std::span<uint8_t, 2 * ZipCryptHeaderSize> header) override;

private:
    void ListEntries(TStream32& stream);
    bool ExtractBhEntry(TStream32& stream, std::unique_ptr<TStream32>& base, const TBhHeader& h);
    int DecodeEntryData(TStream32& stream, TStream32* out, const TBhHeader& h);

    std::vector<TBhHeader> headers_;
    const TBhHeader* current_ = nullptr;
    bool passwordGivenUp_ = false;
};

}  // namespace vornix
