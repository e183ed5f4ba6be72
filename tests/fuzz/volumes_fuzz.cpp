// What the volume service reads from outside: lines of /proc/self/mountinfo
// (octal escapes, optional fields, the separator) and the label and UUID
// strings libblkid finds in a file system, which become the volume serial
// and a spanned set's disk number.
//
// The input is parsed as mountinfo text, and written to a private file that
// is probed as a file-system image.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archiver/engine/files/disk_manager.h"
#include "platform/volumes.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const platform::MountEntry& m : platform::ParseMountInfo(text)) {
        (void)platform::SerialFromUuid(m.source, m.fileSystem);
        (void)vornix::TDiskManager::SpanLabelNumber(m.mountPoint);
    }

    const std::string image = fuzzsupport::Folder() / "image";
    if (!fuzzsupport::WriteFile(image, text)) return 0;
    std::string label, uuid;
    platform::ProbeVolumeLabel(image, label, uuid);
    for (const char* fileSystem : {"vfat", "ntfs", "ext4"}) (void)platform::SerialFromUuid(uuid, fileSystem);
    (void)vornix::TDiskManager::SpanLabelNumber(label);
    fuzzsupport::Folder().Clear();
    return 0;
}
