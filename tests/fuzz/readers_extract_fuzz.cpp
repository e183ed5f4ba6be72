// Every reader extracting to disk: folders made, outputs opened, replaced
// and closed, attributes and dates set, volumes asked for and joined. The
// other reader targets test or write to memory; this one writes files, into
// a fresh folder per input, and checks that nothing lands outside it.
//
// The input:
//   byte 0        which reader (zip, lha, arj, arc, zoo, bh, ace, rar, cab,
//                 tar, gzip, uu), modulo their number
//   byte 1        n, the length of the selection mask (modulo 17)
//   n bytes       the mask ("*" when empty), so "not selected" paths run
//   the rest      the archive, then the volumes it may ask for, joined by
//                 "=VOLUME=" (tests/fuzz/fuzz_support.h); each volume the
//                 reader asks for is the next part, written under the file
//                 name it asked for beside the archive
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archiver/formats/ace/unace.h"
#include "archiver/formats/arc/unarc.h"
#include "archiver/formats/arj/unarj.h"
#include "archiver/formats/bh/unbh.h"
#include "archiver/formats/cab/uncab.h"
#include "archiver/formats/gzip/ungzip.h"
#include "archiver/formats/lha/unlha.h"
#include "archiver/formats/rar/unrar.h"
#include "archiver/formats/tar/untar.h"
#include "archiver/formats/text/uudecode.h"
#include "archiver/formats/zip/unzip.h"
#include "archiver/formats/zoo/unzoo.h"
#include "platform/hooks.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace vornix;
using enum TArcType;

// A reader held to its own types: one detection does not name is read as
// its first type from the start, as the other reader targets do.
template <class Reader>
class Held : public Reader {
public:
    void HoldTo(const std::vector<TArcType>& types) {
        for (TArcType t : types)
            if (this->arcType_ == t) return;
        this->arcType_ = types.front();
        this->ArchiveStart = 0;
    }
};

struct Kind {
    const char* ext;
    std::function<std::unique_ptr<TUnBase>(const std::string& archive)> make;
};

template <class Reader>
Kind Make(const char* ext, std::initializer_list<TArcType> list) {
    return {ext, [types = std::vector<TArcType>(list)](const std::string& archive) {
                auto z = std::make_unique<Held<Reader>>();
                z->SetArchiveFile(archive);
                z->HoldTo(types);
                return std::unique_ptr<TUnBase>(std::move(z));
            }};
}

const std::vector<Kind>& Kinds() {
    static const std::vector<Kind> kinds{
        Make<TUnZip>("zip", {atZip, atZipExe}),
        Make<TUnLha>("lzh", {atLha, atLhaExe, atLzh, atLzhExe}),
        Make<TUnARJ>("arj", {atArj, atArjExe}),
        Make<TUnArc>("arc", {atArc, atArcExe, atPak, atPakExe}),
        Make<TUnZoo>("zoo", {atZoo}),
        Make<TUnBh>("bh", {atBh, atBhExe}),
        Make<TUnACE>("ace", {atAce, atAceExe}),
        Make<TUnRar>("rar", {atRar, atRarExe}),
        Make<TUnCab>("cab", {atCab, atCabExe}),
        Make<TUnTar>("tar", {atTar}),
        Make<TUnGZip>("gz", {atGZip}),
        Make<TUUDecode>("uue", {atUUE, atB64}),
    };
    return kinds;
}

// The names directly in `path`.
std::vector<std::string> Names(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
    }
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static platform::HeadlessPrompter quiet(/*log=*/false);
    platform::SetPrompter(&quiet);
    if (size < 2) return 0;
    const Kind& kind = Kinds()[data[0] % Kinds().size()];
    const size_t maskLength = std::min<size_t>(data[1] % 17, size - 2);
    const std::string mask(reinterpret_cast<const char*>(data) + 2, maskLength);
    const std::string_view rest(reinterpret_cast<const char*>(data) + 2 + maskLength, size - 2 - maskLength);
    const std::vector<std::string_view> parts = fuzzsupport::SplitParts(rest, 6);

    // A fresh folder per input: the archive and its volumes in "in", the
    // output in "out", and nothing else anywhere in it afterwards.
    const auto& root = fuzzsupport::Folder();
    const std::string in = root / "in", out = root / "out";
    fuzzsupport::MakeFolder(in);
    fuzzsupport::MakeFolder(out);
    const std::string archive = in + "/archive." + kind.ext;
    if (!fuzzsupport::WriteFile(archive, parts.front())) abort();
    std::vector<std::string> written{std::string("archive.") + kind.ext};

    std::unique_ptr<TUnBase> z = kind.make(archive);
    z->SetExtractDir(out + "/");
    z->FileSpec.Add(mask.empty() || mask.find('\0') != std::string::npos ? std::string("*") : mask);
    z->CreateStoredDirs = true;
    z->OnError = [](rtl::TObject*, const String&, const String&, const String&, Integer) {};
    size_t next = 1;
    z->OnNextVolume = [&](rtl::TObject*, String& name, Integer, bool, bool& cancel) {
        const std::string file = name.substr(name.find_last_of('/') + 1);
        cancel = next >= parts.size() || file.empty() || file == "." || file == ".." ||
                 !fuzzsupport::WriteFile(in + "/" + file, parts[next]);
        if (cancel) return;
        ++next;
        written.push_back(file);
        name = in + "/" + file;
    };
    z->Extract();
    z.reset();

    // Only the two folders at the top, and in "in" only what was written.
    std::vector<std::string> top = Names(root.Path());
    std::sort(top.begin(), top.end());
    if (top != std::vector<std::string>{"in", "out"}) abort();
    for (const std::string& n : Names(in))
        if (std::find(written.begin(), written.end(), n) == written.end()) abort();
    root.Clear();
    return 0;
}
