// The zip comment editor over an archive it did not write: the entry list
// read at BeginCommentEdit, the comments read and changed, and the tail of
// the file rewritten in place at EndCommentEdit (directory and end records
// when an entry comment changed, the end record alone when only the archive
// comment did), with the old tail put back when that fails.
//
// The input is the archive, copied into a private folder for each of the
// edits: entry comments and the archive comment, the archive comment
// alone, and an edit that is dropped.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "archiver/formats/zip/zip_writer.h"
#include "platform/hooks.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace vornix;

enum class Edit { EntriesAndArchive, ArchiveOnly, Dropped };

void RunEdit(std::string_view data, Edit edit) {
    const std::string archive = fuzzsupport::Folder() / "c.zip";
    if (!fuzzsupport::WriteFile(archive, data)) return;
    TZip z;
    z.SetTempDir(fuzzsupport::Folder().Path());
    z.OnError = [](rtl::TObject*, const String&, const String&, const String&, Integer) {};
    z.SetArchiveFile(archive);
    const Integer count = z.BeginCommentEdit();
    for (Integer i = 0; i < count; ++i) {
        String name, comment;
        z.GetEntryComment(i, name, comment);
    }
    if (edit == Edit::EntriesAndArchive && count > 0) {
        z.SetEntryComment(0, "first entry, commented by the fuzzer");
        z.SetEntryComment(count - 1, "");
    }
    if (edit != Edit::Dropped || count == 0) z.MainComment->SetComment(std::string_view("a new archive comment"));
    z.EndCommentEdit(edit != Edit::Dropped);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static platform::HeadlessPrompter quiet(/*log=*/false);
    platform::SetPrompter(&quiet);
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    for (Edit edit : {Edit::EntriesAndArchive, Edit::ArchiveOnly, Edit::Dropped}) RunEdit(input, edit);
    fuzzsupport::Folder().Clear();
    return 0;
}
