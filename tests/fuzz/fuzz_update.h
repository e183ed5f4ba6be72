#pragma once
// One update run of an archive writer over a fresh copy of the input, as the
// writer fuzz targets do it: the input becomes the old archive `name` in the
// private folder, a.txt there is the file to add, errors are dropped, and an
// old entry met again is replaced or, with `renameOld`, kept under the name
// "kept/<old name>".
#include <string>
#include <string_view>

#include "archiver/engine/writer/writer_base.h"
#include "tests/fuzz/fuzz_support.h"

namespace fuzzsupport {

// The file the add runs queue; written once per input by WriteSource.
inline std::string SourceFile() { return Folder() / "a.txt"; }
inline void WriteSource() { WriteFile(SourceFile(), "new content of a\n"); }

inline void RunUpdate(vornix::TCustomCClass& w, std::string_view data, const std::string& name, vornix::TSwitch sw,
                      const std::string& spec, bool renameOld) {
    using namespace vornix;
    const std::string archive = Folder() / name;
    const std::string temp = Folder() / "temp";
    if (!WriteFile(archive, data)) return;
    MakeFolder(temp);
    w.SetTempDir(temp);
    w.StoredDirNames = TStoredDirNames::sdNone;
    w.OnError = [](rtl::TObject*, const String&, const String&, const String&, Integer) {};
    w.OnReplaceFile = [renameOld](rtl::TObject*, String&, const String&, rtl::TDateTime, rtl::TDateTime, Int64,
                                  Int64, Integer, Integer, bool& replace) { replace = !renameOld; };
    w.OnRenameDupeFile = [renameOld](rtl::TObject*, const String& oldName, String& newName, bool& rename) {
        newName = "kept/" + oldName;
        rename = renameOld;
    };
    w.SetArchiveFile(archive);
    w.Switch = sw;
    w.FileSpec.Add(spec);
    w.Compress();
}

}  // namespace fuzzsupport
