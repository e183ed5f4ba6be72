// The zip writer reading an old archive it is about to update: the
// directory (or local header) walk, the length of every kept entry with its
// data descriptor, and the central directory written again from what was
// read. Never raises past the component; any E_RAISE is a refused archive.
#include <cstddef>
#include <cstdint>

#include "archiver/engine/streams/memory_streams.h"
#include "archiver/formats/zip/zip_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vornix::TZip zip;
    vornix::TMemoryStream32 old;
    old.Write(data, int64_t(size));
    old.Seek(0, vornix::TSeekOrigin::soBeginning);
    vornix::TCompressHeaderObj list;
    list.Init();
    try {
        zip.ReadArchiveEntries(old, list);
        for (vornix::Integer pos = 0; pos < list.Count(); ++pos) {
            zip.FileCount = pos + 1;
            zip.GetEntryLength(list.Extras(pos), *list.GetItem(pos));
        }
        vornix::TMemoryStream32 out;
        zip.WriteCentralDirectory(out, list);
        zip.DirectorySize(list);
    } catch (const vornix::E_RAISE&) {
    }
    return 0;
}
