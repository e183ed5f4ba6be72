#pragma once
// TGZip: writes each scanned file as a gzip file of its own (one member,
// deflated), named after the source by `Extension`. It has its own scan
// loop rather than the writer protocol: there is no archive to update.
//
// Every member is deflated straight into a temporary file in the target's
// folder and renamed onto the target only when it is complete, so a
// cancelled or failing run leaves no partial .gz and an existing target as
// it was; an existing target goes to the Trash (DeleteOptions doAllowUndo)
// just before that rename. With swMove a source is deleted only after its
// .gz is in place. A listed file that one of the run's own outputs has
// replaced by then is passed over: what the run wrote is never its source.
#include "archiver/engine/scan/files_list.h"
#include "archiver/engine/writer/writer_base.h"

namespace vornix {

enum class TExtension : uint8_t { exAppendGZ, exUnderScore, exNone };
static_assert(int(TExtension::exNone) == 2);

class TGZip : public TCompBase {
public:
    explicit TGZip(rtl::TComponent* owner = nullptr);

    TExtension Extension = TExtension::exAppendGZ;
    TOnFileExists OnFileExists;

    // Runs the whole job; the number of gzip files written.
    Integer Compress() override;
    // "Stored" for 0, the deflate name for 8, "Unknown" otherwise.
    static String MethodText(Integer method);

    Word GetHeadSize() override { return 0; }
    uint8_t* GetHeadPtr() override { return nullptr; }

    // The target name of `source` in `outFolder` (with its separator) by
    // `Extension`.
    String TargetName(const String& source, const String& outFolder) const;

protected:
    // The overwrite check of an existing target: writeable, or made so when
    // OnNonWriteableArchive agrees.
    bool TargetWriteable(const String& target);
    // Writes one member of `source` as `target`; false (reported) when it
    // could not be written. `cancelled` tells a run broken off.
    bool CompressFile(const String& source, const String& target, const TFileObject& rec, bool& cancelled);
    // Header, deflated data and trailer of `source` into `target`.
    bool WriteMember(TStream32& source, TStream32& target, const String& name, uint32_t mtime, uint32_t& crc,
                     bool& cancelled);
};

}  // namespace vornix
