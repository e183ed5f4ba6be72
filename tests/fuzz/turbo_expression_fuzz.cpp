// The boolean phrase parser and evaluator over arbitrary texts: syntax
// check, items, evaluation under found flags taken from the input, and the
// search-text conversion of every mode. Nothing may read outside a buffer,
// recurse without bound or loop.
#include <cstddef>
#include <cstdint>
#include <string>

#include "archiver/formats/search/turbo_search.h"

using namespace vornix;

namespace {

class Probe : public TTurboSearch {
public:
    using TTurboSearch::ConvertPhrases;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    Probe t;
    t.SearchMode = TkqvSearchMode(data[0] % 5);
    t.OnError = [](rtl::TObject*, const String&, const String&, const String&, Integer) {};
    for (int mode = 0; mode < 5; ++mode) (void)TZipSearch::ConvertSearchText(text, TkqvSearchMode(mode));
    if (!t.CheckSyntax(text)) {
        // The parser must cope with what the check refuses too.
        (void)t.ParseExpression(text);
        (void)t.Evaluate();
        return 0;
    }
    if (!t.ParseExpression(text)) return 0;
    t.ConvertPhrases();
    for (int i = 0; i < t.Items().Count(); ++i) t.Item(i)->Found = (data[0] >> (i % 8)) & 1;
    (void)t.Evaluate();
    return 0;
}
