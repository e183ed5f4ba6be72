#pragma once
// TUnGZip: extraction and testing of a gzip file (one or more members,
// inflated) or a Unix compress file (LZW). Such a file holds one entry: its
// name comes from the member header or from the file's own name (see
// GzipEntryName), its verdict from the decoder: every gzip member's CRC-32
// and ISIZE are checked; a compress file carries no check value, so a clean
// decode passes it.
#include <functional>
#include <memory>

#include "archiver/engine/reader/reader_base.h"
#include "archiver/formats/gzip/gzip_member.h"

namespace vornix {

// Fired when a nested tar was unpacked in place of the gzip file's entry.
using TOnChangeArchive = std::function<void(rtl::TObject* sender, const String& archiveName, TArcType arcType)>;

class TUnGZip : public TUnBase {
public:
    explicit TUnGZip(rtl::TComponent* owner = nullptr) : TUnBase(owner) {}

    // Kept with the component for the nested tar; the extractor does not
    // act on it.
    TDeleteOptions GzTarDeleteOptions = TDeleteOptions::doFinal;
    TOnChangeArchive OnChangeArchive;

protected:
    void ExtractEntries(std::unique_ptr<TStream32>& stream, std::unique_ptr<TStream32>& base) override;

    // Every block the decoders write passes here. A first block that starts
    // with a tar header asks OnNestedTarFile whether to unpack the tar in
    // the same run; in a test or search run the tar then goes to a private
    // temporary folder instead of the run's output.
    virtual Integer WriteHook(TStream32* out, uint8_t* buffer, Integer count);

private:
    // Why the entry cannot be decoded (0 when it can), decided before any
    // output is opened.
    Integer RefusalCode(const TGzipFileHead& head) const;
    void ExtractEntry(TStream32& archive, std::unique_ptr<TStream32>& base, const TGzipFileHead& head,
                      Integer dosDate);
    // Runs the decoder; true when its status is kEntryOk. `storedCrc` gets
    // the value the verdict compares with.
    bool DecodeData(TStream32& archive, TStream32* out, const TGzipFileHead& head, rtl::Cardinal& storedCrc);
    void ShowRaisedError(const String& message);
    // The member's verdict, its end held back while a nested tar is
    // pending; then the nested run.
    bool FinishEntry(rtl::Cardinal storedCrc);
    // Unpacks (or tests) the tar at `tarPath` through an inner TUnTar.
    void RunNestedTar(const String& tarPath, const TOnEnd& savedEnd, TWriteBlockProc savedWrite, Byte savedKind);
    // Opens the private temporary tar of a test or search run.
    bool OpenTarRedirect();
    void DropTarRedirect();

    // Per entry: the question is asked on the first block only.
    bool firstBlock_ = false;
    bool doUnTar_ = false;
    std::unique_ptr<TStream32> tarOut_;
    String tarDir_, tarPath_;
};

}  // namespace vornix
