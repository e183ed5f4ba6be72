// A .tar.gz whose tar is hostile: each input is the tar, gzipped here so the
// mutations reach the tar headers rather than the deflate stream. The gzip
// reader runs in test mode with the nested tar accepted: the tar goes to a
// private temporary folder, is tested by the inner tar reader, and nothing
// of it may remain afterwards.
#include <unistd.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archiver/engine/streams/memory_streams.h"
#include "archiver/formats/gzip/ungzip.h"
#include "platform/hooks.h"

namespace {

std::vector<uint8_t> Gzip(const uint8_t* data, size_t size) {
    z_stream zs{};
    deflateInit2(&zs, 1, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> out(deflateBound(&zs, uLong(size)) + 64);
    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = uInt(size);
    zs.next_out = out.data();
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

const std::string& TempFolder() {
    static const std::string dir = [] {
        std::string d = (std::filesystem::temp_directory_path() / "vornix-tgz-fuzz-XXXXXX").string();
        if (!::mkdtemp(d.data())) std::abort();
        return d;
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vornix;
    static platform::HeadlessPrompter quiet(/*log=*/false);
    platform::SetPrompter(&quiet);
    const std::vector<uint8_t> gz = Gzip(data, size);

    TUnGZip z;
    z.SetArchiveFile("/nonexistent-fuzz-folder/input.tgz");
    z.SetTempDir(TempFolder());
    z.FileSpec.Add("*");
    z.OnNestedTarFile = [](rtl::TObject*, const String&, bool& doUnTar) { doUnTar = true; };
    std::unique_ptr<TStream32> stream = std::make_unique<TMemoryStream32>();
    stream->WriteBuffer(gz.data(), int64_t(gz.size()));
    stream->SetPosition(0);
    z.ArchiveSize = int64_t(gz.size());
    z.OutputKind = output_kind::kTest;
    std::unique_ptr<TStream32> base;
    z.RunExtraction(stream, base);
    if (!std::filesystem::is_empty(TempFolder())) std::abort();
    return 0;
}
