#pragma once
// The run the writer targets share. The input is an old archive, and after
// "=VOLUME=" (tests/fuzz/fuzz_support.h) the bytes of a file to add:
//   - the old archive's entry list read in memory as an update reads it
//     (the header walk, every kept entry's information and length, every
//     entry given a new name written again), where the writer reads it from
//     a stream;
//   - whole updates in the private folder, each from the input again:
//     adding a.txt, whose bytes are the second part (the writer's own
//     encoder over outside data: its forward path), the old entry of that
//     name replaced or, for inputs of odd length, kept under a new name;
//     then deleting the entries named b*.
// Never raises past the component; any E_RAISE is a refused archive.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archiver/engine/streams/memory_streams.h"
#include "platform/hooks.h"
#include "tests/fuzz/fuzz_update.h"

namespace fuzzsupport {

template <class Writer>
void ReadOldInMemory(std::string_view data) {
    using namespace vornix;
    Writer w;
    TMemoryStream32 old;
    old.Write(data.data(), int64_t(data.size()));
    old.Seek(0, TSeekOrigin::soBeginning);
    TCompressHeaderObj list;
    list.Init();
    try {
        w.ReadArchiveEntries(old, list);
    } catch (const E_RAISE&) {
    }
    TMemoryStream32 out;
    for (Integer pos = 0; pos < list.Count(); ++pos) {
        TCompressEntryInfo info;
        w.HeaderToFileInfo(list.Extras(pos), *list.GetItem(pos), info);
        w.GetEntryLength(list.Extras(pos), *list.GetItem(pos));
        list.SetName(pos, pos % 2 ? "renamed/folder/entry.txt" : "flat.txt");
        try {
            old.Seek(list.GetItem(pos)->Offset, TSeekOrigin::soBeginning);
            w.RenameEntry(old, out, list, pos);
        } catch (const E_RAISE&) {
        }
    }
}

template <class Writer>
void UpdateOnDisk(std::string_view input, const std::string& name) {
    using namespace vornix;
    const std::vector<std::string_view> parts = SplitParts(input, 2);
    if (!WriteFile(SourceFile(), parts.size() > 1 ? parts[1] : std::string_view("new content of a\n"))) return;
    {
        Writer w;
        RunUpdate(w, parts.front(), name, TSwitch::swAdd, SourceFile(), (input.size() & 1) != 0);
    }
    {
        Writer w;
        RunUpdate(w, parts.front(), name, TSwitch::swDelete, "b*", false);
    }
    Folder().Clear();
}

}  // namespace fuzzsupport
