#pragma once
// TUnCab: extraction and testing of cabinets and cabinet sets (stored,
// MSZIP, Quantum and LZX folders), decoded by the cabinet library over our
// own file calls (cab_library.h). The first cabinet may stand behind a
// self-extractor stub (ArchiveStart); a set is joined cabinet by cabinet,
// each next one asked for through OnNextVolume when it is first needed.
//
// Each file's verdict is the library's: data that fails its block checksum
// or does not decode fails that file, and the run goes on.
#include <memory>
#include <vector>

#include "archiver/engine/reader/reader_base.h"
#include "archiver/formats/cab/cab_globals.h"

struct mscabd_cabinet;
struct mscabd_file;

namespace vornix {

class TCabLibrary;

// A name stored in a cabinet as UTF-8 text ('/' between folders): UTF-8
// when the attribute says so (0x80), else OEM text converted when
// `translate`.
String CabNameToUtf8(std::string_view raw, bool utf8, bool translate, int codePage);

// Files of one folder of the cabinet (set) whose bytes overlap: each would
// be decoded again in full, so a small forged cabinet could write without
// end. Readers and the writer's copy of kept files refuse such a cabinet.
bool CabFilesShareData(mscabd_cabinet* first);

// What the library tells of one file of a cabinet (set).
struct TCabFileInfo {
    String Name;       // converted (CabNameToUtf8)
    Int64 Size = 0;
    Integer Attr = 0;  // DOS attributes as stored
    Integer DosDate = 0;
};

class TUnCab : public TUnBase {
public:
    explicit TUnCab(rtl::TComponent* owner = nullptr);
    ~TUnCab() override;

    // The notification operations of a run, in the order a file meets them.
    // The cabinet (or the cabinet just joined to the set) was opened.
    virtual void FdiCabinetInfo(mscabd_cabinet* cab);
    // Decides about one file: true to extract it (its output is open).
    virtual bool FdiCopyFile(const TCabFileInfo& file, std::unique_ptr<TStream32>& base);
    // The file's data ended; `ok` is the library's verdict.
    virtual void FdiCloseFileInfo(const TCabFileInfo& file, std::unique_ptr<TStream32>& base, bool ok);
    // The set goes on in `path`: true when the next cabinet may be read
    // (the handler may have named another file). Asked through
    // OnNextVolume; a refusal ends the set without cancelling the run.
    virtual bool FdiNextCabinet(String& path);

protected:
    void ExtractEntries(std::unique_ptr<TStream32>& stream, std::unique_ptr<TStream32>& base) override;

private:
    // Joins the cabinets before `first` that lie beside it, back to the
    // set's first, which `first` then is; false when one is missing or
    // does not belong.
    bool JoinPreviousCabinets(TCabLibrary& lib, mscabd_cabinet*& first);
    // Joins the cabinet the set names next; false when the set ends here.
    bool JoinNextCabinet(TCabLibrary& lib, mscabd_cabinet* first, mscabd_cabinet*& last);
    // The selected files' sizes from position `from` on join the totals.
    void CountFiles(mscabd_cabinet* first, size_t from);
    void ExtractFile(TCabLibrary& lib, mscabd_file* file, std::unique_ptr<TStream32>& base);
    TCabFileInfo InfoOf(const mscabd_file* file) const;
    TEntryJob EntryJob(const TCabFileInfo& file) const;

    // The set information of the cabinet joined last.
    String nextName_;
    String nextDisk_;
    Integer setId_ = 0;
    Integer cabinetNumber_ = 0;
    // Every cabinet of the set opened in this run, the first included.
    std::vector<String> walked_;
    bool userAbort_ = false;
    // The current file's folder is packed with a method the library has no
    // decoder for.
    bool methodUnknown_ = false;
};

}  // namespace vornix
