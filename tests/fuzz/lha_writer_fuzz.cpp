// The LHA writer reading an old archive it is about to update: the header
// walk, the length and information of every kept entry, and every entry
// given a new name as the rename step writes it. Never raises past the
// component; any E_RAISE is a refused archive or entry.
#include <cstddef>
#include <cstdint>

#include "archiver/engine/streams/memory_streams.h"
#include "archiver/formats/lha/lha_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vornix;
    TLha lha;
    TMemoryStream32 old;
    old.Write(data, int64_t(size));
    old.Seek(0, TSeekOrigin::soBeginning);
    TCompressHeaderObj list;
    list.Init();
    try {
        lha.ReadArchiveEntries(old, list);
    } catch (const E_RAISE&) {
    }
    TMemoryStream32 out;
    for (Integer pos = 0; pos < list.Count(); ++pos) {
        TCompressEntryInfo info;
        lha.HeaderToFileInfo(list.Extras(pos), *list.GetItem(pos), info);
        lha.GetEntryLength(list.Extras(pos), *list.GetItem(pos));
        list.SetName(pos, pos % 2 ? "renamed/folder/entry.txt" : "flat.txt");
        try {
            old.Seek(list.GetItem(pos)->Offset, TSeekOrigin::soBeginning);
            lha.RenameEntry(old, out, list, pos);
        } catch (const E_RAISE&) {
        }
    }
    return 0;
}
