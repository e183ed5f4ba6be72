#pragma once
// TUUDecode: turns uuencoded, xxencoded and Base64 text back into the files
// it carries: "begin" blocks (the alphabet chosen from the first data line,
// or given by "table" or "charmap"), "begin-base64" blocks and MIME base64
// attachments, several in one text, and uu/xx data continued in numbered
// further parts.
//
// An entry passes only when its end line was seen, every data line decoded
// and a "size" line, if any, matches what was written.
#include <memory>
#include <string>
#include <vector>

#include "archiver/engine/reader/reader_base.h"
#include "archiver/formats/text/encoded_text.h"

namespace vornix {

enum class TDecodeMethod : uint8_t { uudecode, xxdecode, B64Decode };

class TUUDecode : public TUnBase {
public:
    explicit TUUDecode(rtl::TComponent* owner = nullptr) : TUnBase(owner) {}

    // B64Decode makes every data line Base64; a MIME or "begin-base64"
    // header sets it. Every run starts from uudecode.
    TDecodeMethod Algorithm = TDecodeMethod::uudecode;
    Integer MaxHeaderLines = 100;
    // How further parts are named (MakeNumberedFileName's style).
    TNextVolumeName PartNaming = TNextVolumeName::nvChangeExt;
    bool VolumeLongFilenames = false;
    Byte VolumeStartNum() const { return volumeStartNum_; }
    void SetVolumeStartNum(Byte value) { volumeStartNum_ = value > 10 ? 10 : value; }

    // The longest data line taken whole; a longer one fails its entry.
    static constexpr size_t kMaxLine = 64 * 1024;

protected:
    void ExtractEntries(std::unique_ptr<TStream32>& stream, std::unique_ptr<TStream32>& base) override;

private:
    class TLineSource;
    // Decodes the file behind `header`; false when the run should stop.
    bool DecodeFile(TLineSource& src, const TEncodedHeader& header, std::unique_ptr<TStream32>& base);
    // Opens the next numbered part into `src`; false when there is none.
    // `pending` receives the first data line found there, or `newHeader`
    // the part's own "begin" line.
    bool ContinueInNextPart(TLineSource& src, Integer& part, char fullLine, std::string& pending,
                            TEncodedHeader& newHeader);

    Byte volumeStartNum_ = 0;
    Integer dosDate_ = 0;
};

}  // namespace vornix
