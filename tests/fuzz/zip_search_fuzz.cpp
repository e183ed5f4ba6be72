// TZipSearch and TTurboSearch over any file: the input is written to a file
// of our private folder and searched as an archive of whatever type it is
// detected as, and as raw bytes. The first byte picks the mode, the find
// kind and case; up to the first newline after it is the search text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "archiver/formats/search/turbo_search.h"
#include "platform/hooks.h"
#include "tests/fuzz/fuzz_support.h"

using namespace vornix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static platform::HeadlessPrompter quiet(/*log=*/false);
    platform::SetPrompter(&quiet);
    if (size < 2) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t eol = input.find('\n');
    if (eol == std::string_view::npos || eol == 0 || eol > 200) return 0;
    const std::string text(input.substr(0, eol));
    const auto& folder = fuzzsupport::Folder();
    folder.Clear();
    const std::string file = folder / "input.bin";
    if (!fuzzsupport::WriteFile(file, input.substr(eol + 1))) return 0;

    const auto run = [&](TZipSearch& s) {
        s.SetArchiveFile(file);
        s.SetTempDir(folder.Path());
        s.SearchType = TkqvSearchType{TkqvSearchTypes::stDecompress, TkqvSearchTypes::stNonArchive};
        s.SearchMode = TkqvSearchMode(data[0] % 5);
        s.SearchFind = (data[0] & 8) ? TkqvSearchFind::sfFirst : TkqvSearchFind::sfAll;
        s.CaseSensitive = data[0] & 16;
        s.OffsetBegin = (data[0] & 32) ? 3 : 0;
        s.Passwords.Add("secret");
        s.SearchText = text;
        s.OnMatch = [](rtl::TObject*, const String&, Int64) {};
        s.OnError = [](rtl::TObject*, const String&, const String&, const String&, Integer) {};
        s.Search();
    };
    TZipSearch plain;
    run(plain);
    TTurboSearch turbo;
    run(turbo);
    return 0;
}
