#pragma once
// TZipCheck: tests an archive of any type the program reads. It makes the
// reader of the archive's type (reader_factory.h), hands it its own settings
// and events, runs that reader's test (decode and check, nothing written)
// and reports each entry's verdict through OnStatus.
#include <functional>
#include <memory>

#include "archiver/engine/reader/reader_base.h"
#include "archiver/formats/gzip/ungzip.h"

namespace vornix {

// One entry's verdict; the sender is the reader that tested it.
using TOnIntegrityStatus = std::function<void(rtl::TObject* sender, const String& fileName, bool passFail)>;
// After an entry's verdict.
using TOnIntegrityEnd = std::function<void(rtl::TObject* sender, const String& fileName)>;

class TZipCheck : public TUnBase {
public:
    explicit TZipCheck(rtl::TComponent* owner = nullptr);
    ~TZipCheck() override;

    // Tests ArchiveFile. Results come through OnStatus, OnEnd and OnError;
    // nothing leaves by exception. FileCount is the reader's count after. An archive that is not there or whose
    // type cannot be tested reports 25244, a missing OnStatus 25270, and
    // no entry is tested.
    void TestArchive();

    // The block writer handed to the reader under test: the block goes
    // through the entry's cipher where its flags ask for it and into the
    // entry's CRC of the given width; nothing is written. Returns the byte
    // count.
    Integer TestOutput(TZipCommon& reader, TStream32* stream, uint8_t* buffer, bool decrypt, Integer crcWidth,
                       Integer count, Integer isEntryData);

    // The reader's OnEnd: OnStatus(fileName, crcPass), then OnEnd(fileName),
    // both with the reader as sender.
    void EntryTested(rtl::TObject* reader, const String& fileName, bool crcPass);

    // ---- Events of the test (besides those of TZipCommon and TUnBase, which
    // the reader under test is given) --------------------------------------
    TOnIntegrityStatus OnStatus;
    // This component's own end of an entry; hides the readers' OnEnd.
    TOnIntegrityEnd OnEnd;
    // A gzip file held a tar whose entries were tested instead.
    TOnChangeArchive OnChangeArchive;
};

}  // namespace vornix
