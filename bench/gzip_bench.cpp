// The gzip-family code against its peers on one large real-corpus file (a
// tar of the first corpus): compress decoding by TUnGZip against
// `uncompress -c` (ncompress), and TGZip at dtDeflateN (zlib level 6)
// against `gzip -6`, with the sizes of both .gz files.
//
// Usage: gzip_bench [--rounds N] [--cpus LIST] [CORPUS ...]
//
// Our side runs in this process (pinned to the same CPUs as the peers); the
// peers run as processes writing to a file. Every output is checked: the
// decoded file against the tar, our .gz by `gzip -t`.
#include <sys/stat.h>

#include "archiver/formats/gzip/gzip_writer.h"
#include "archiver/formats/gzip/ungzip.h"
#include "bench/bench_support.h"

namespace {

using namespace bench;

uLong FileCrc(const fs::path& p, uintmax_t& size) {
    uLong crc = crc32(0L, Z_NULL, 0);
    size = 0;
    std::ifstream in(p, std::ios::binary);
    std::vector<char> buf(1 << 20);
    while (in) {
        in.read(buf.data(), std::streamsize(buf.size()));
        const auto n = in.gcount();
        if (n <= 0) break;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(buf.data()), uInt(n));
        size += uintmax_t(n);
    }
    return crc;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = ParseOptions(argc, argv);
    PinSelf(o.cpus);
    const auto corpora = Corpora(o);
    if (corpora.empty()) return 1;
    const Corpus& c = corpora[0];

    const fs::path work = fs::temp_directory_path() / ("vornix-gzip-bench-" + std::to_string(getpid()));
    fs::create_directories(work / "src");
    struct Cleanup {
        fs::path p;
        ~Cleanup() {
            std::error_code ec;
            fs::remove_all(p, ec);
        }
    } cleanup{work};

    // The corpus as one file.
    const fs::path tar = work / "src" / "corpus.tar";
    {
        std::vector<std::string> args = {"tar", "cf", tar.string()};
        for (const auto& r : c.roots) args.push_back(r.string());
        if (Run({args, "", {}, {}}) < 0 || !fs::exists(tar)) return 1;
    }
    uintmax_t tarSize = 0;
    const uLong tarCrc = FileCrc(tar, tarSize);
    std::printf("corpus: %s as one tar, %.1f MiB\n\n", CorpusRoots(c).c_str(), double(tarSize) / (1 << 20));

    // ---- compress decoding --------------------------------------------------
    const fs::path z = work / "corpus.tar.Z";
    if (Run({{"compress", "-c", tar.string()}, "", {}, z}) < 0) return 1;
    auto decodedOk = [&](const fs::path& p) {
        uintmax_t size = 0;
        return FileCrc(p, size) == tarCrc && size == tarSize;
    };
    std::vector<Contender> decode = {
        {"TUnGZip (compress)",
         [&](int, double& s) {
             const fs::path out = work / "ours";
             fs::remove_all(out);
             fs::create_directories(out);
             vornix::TUnGZip u;
             u.SetArchiveFile(z.string());
             u.SetExtractDir(out.string() + "/");
             u.FileSpec.Add("*");
             const double t = Now();
             const auto n = u.Extract();
             s = Now() - t;
             return n == 1 && decodedOk(out / "corpus.tar");
         }},
        {"uncompress -c",
         [&](int, double& s) {
             const fs::path out = work / "peer.tar";
             const double t = Now();
             const int rc = Run({{"uncompress", "-c", z.string()}, o.cpus, {}, out});
             s = Now() - t;
             return rc == 0 && decodedOk(out);
         }},
    };
    Rounds r;
    if (!RunRounds(decode, o.rounds, r)) return 1;
    PrintTable("compress decoding, " + std::to_string(fs::file_size(z)) + " bytes in", r);
    std::printf("\n");

    // ---- gzip writing ---------------------------------------------------------
    uintmax_t oursSize = 0, peerSize = 0;
    std::vector<Contender> write = {
        {"TGZip dtDeflateN",
         [&](int, double& s) {
             const fs::path out = work / "gz";
             fs::remove_all(out);
             fs::create_directories(out);
             vornix::TGZip g;
             g.FileSpec.Add(tar.string());
             g.DefaultDir = out.string() + "/";
             g.DeflateType = vornix::TDeflateType::dtDeflateN;
             const double t = Now();
             const auto n = g.Compress();
             s = Now() - t;
             oursSize = fs::file_size(out / "corpus.gz");
             return n == 1 && Run({{"gzip", "-t", (out / "corpus.gz").string()}, "", {}, {}}) == 0;
         }},
        {"gzip -6",
         [&](int, double& s) {
             const fs::path out = work / "peer.gz";
             const double t = Now();
             const int rc = Run({{"gzip", "-6", "-c", tar.string()}, o.cpus, {}, out});
             s = Now() - t;
             peerSize = fs::file_size(out);
             return rc == 0;
         }},
    };
    if (!RunRounds(write, o.rounds, r)) return 1;
    PrintTable("gzip writing", r);
    std::printf("sizes: ours %ju bytes, gzip -6 %ju bytes (ours / peer = %.4f)\n", oursSize, peerSize,
                double(oursSize) / double(peerSize));
    return 0;
}
