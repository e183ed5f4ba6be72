// Volume names, output paths and temporary files of TZipCommon. The base
// keeps the plain values here; composing output paths, asking for volumes and
// replacing the archive are completed together with the volume handling.
#include "archiver/engine/pack_files.h"
#include "archiver/engine/pack_paths.h"
#include "archiver/engine/zip_common.h"

namespace vornix {

void TZipCommon::SetEntryName(const String& name) {
    EntryFileName = name;
    ResetEntryOutput();
}

void TZipCommon::SetExtractDir(const String& value) { extractDir_ = value; }

String TZipCommon::TempDir() {
    if (TempDirName.empty() || !DirExists(TempDirName)) TempDirName = GetSystemTempDir();
    return TempDirName;
}

void TZipCommon::SetTempDir(const String& value) {
    TempDirName = value.empty() ? GetSystemTempDir() : AddTrailingBackslash(value);
}

String TZipCommon::GetVolumeName(const String&, Integer) { return {}; }

bool TZipCommon::OpenNextVolume(std::unique_ptr<TStream32>&, Integer&, Integer) { return false; }

void TZipCommon::MoveTempToArchive(TZipCommon*, const String&, bool, const String&) {
    // Refuse rather than pretend: a writer relying on this must not lose its
    // output silently.
    throw rtl::EInOutError("Replacing the archive is not available in this build");
}

}  // namespace vornix
