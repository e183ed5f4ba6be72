// Our inflater against zlib and libdeflate (the speed limit) on raw deflate,
// as zip entries carry it, made by zlib at level 6 from each corpus.
//
// Usage: inflate_bench [corpus ...]   (a file is read as it is, a folder is
// tarred). Without arguments two corpora are used: a tar of /usr/share/doc
// and part of /usr/lib (mixed binaries and text), and a tar of /usr/include
// (text-heavy).
//
// Each decoder inflates the whole stream in one call into one buffer. After a
// warm-up of each, the rounds run ours and each peer back to back, the order
// alternating between rounds; every output is compared with the corpus. The
// ratios are paired per round (our speed over the peer's speed, so above 1
// means we are faster) and printed as min and median.
#include <libdeflate.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "archiver/codecs/inflate.h"

namespace {

constexpr size_t kCorpusLimit = 160u << 20;
constexpr int kRounds = 9;

std::vector<uint8_t> ReadPipe(const std::string& command) {
    std::vector<uint8_t> data;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return data;
    data.resize(kCorpusLimit);
    size_t n = 0;
    while (n < data.size()) {
        const size_t r = fread(data.data() + n, 1, data.size() - n, p);
        if (r == 0) break;
        n += r;
    }
    // Stop reading early on a large tree: tar ends on the closed pipe.
    pclose(p);
    data.resize(n);
    return data;
}

std::vector<uint8_t> LoadCorpus(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return {};
    if (S_ISDIR(st.st_mode)) return ReadPipe("tar cf - -C '" + path + "' . 2>/dev/null");
    return ReadPipe("cat '" + path + "'");
}

std::vector<uint8_t> RawDeflate(const std::vector<uint8_t>& data) {
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    std::vector<uint8_t> out(deflateBound(&z, uLong(data.size())));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int r = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return r == Z_STREAM_END ? out : std::vector<uint8_t>{};
}

bool RunOurs(const std::vector<uint8_t>& packed, std::vector<uint8_t>& out) {
    vornix::TZStreamRec s;
    s.UseDeflate64 = false;
    if (vornix::InflateInit2(s, -15, vornix::kZStreamRecSize) != vornix::kInflateOk) return false;
    s.NextIn = packed.data();
    s.AvailIn = uint32_t(packed.size());
    s.NextOut = out.data();
    s.AvailOut = uint32_t(out.size());
    const int r = vornix::Inflate(s, vornix::kInflateFinish);
    const bool ok = r == vornix::kInflateStreamEnd && s.TotalOut == out.size();
    vornix::InflateEnd(s);
    return ok;
}

bool RunZlib(const std::vector<uint8_t>& packed, std::vector<uint8_t>& out) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(packed.data());
    z.avail_in = uInt(packed.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int r = inflate(&z, Z_FINISH);
    const bool ok = r == Z_STREAM_END && z.total_out == out.size();
    inflateEnd(&z);
    return ok;
}

bool RunLibdeflate(const std::vector<uint8_t>& packed, std::vector<uint8_t>& out) {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    if (!d) return false;
    size_t actual = 0;
    const auto r = libdeflate_deflate_decompress(d, packed.data(), packed.size(), out.data(), out.size(), &actual);
    libdeflate_free_decompressor(d);
    return r == LIBDEFLATE_SUCCESS && actual == out.size();
}

using Runner = std::function<bool(const std::vector<uint8_t>&, std::vector<uint8_t>&)>;

// Seconds of one run, or a negative value when the output is not the corpus.
double Timed(const Runner& run, const std::vector<uint8_t>& packed, const std::vector<uint8_t>& corpus,
             std::vector<uint8_t>& out) {
    std::fill(out.begin(), out.end(), uint8_t(0xA5));
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = run(packed, out);
    const auto t1 = std::chrono::steady_clock::now();
    if (!ok || out != corpus) return -1;
    return std::chrono::duration<double>(t1 - t0).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

bool Bench(const std::string& name, const std::vector<uint8_t>& corpus) {
    const std::vector<uint8_t> packed = RawDeflate(corpus);
    if (packed.empty()) return false;
    std::vector<uint8_t> out(corpus.size());
    const double mb = double(corpus.size()) / 1e6;
    std::printf("%s: %.1f MB, raw deflate level 6 %.1f MB\n", name.c_str(), mb, double(packed.size()) / 1e6);

    struct Peer {
        const char* name;
        Runner run;
        std::vector<double> seconds;
        std::vector<double> ratios;  // our speed over the peer's, per round
    };
    Peer peers[] = {{"zlib", RunZlib, {}, {}}, {"libdeflate", RunLibdeflate, {}, {}}};
    const Runner ours = RunOurs;
    std::vector<double> ourSeconds;

    // Warm-up: page in the buffers and check each decoder once.
    if (Timed(ours, packed, corpus, out) < 0) {
        std::fprintf(stderr, "%s: our output differs from the corpus\n", name.c_str());
        return false;
    }
    for (Peer& p : peers) {
        if (Timed(p.run, packed, corpus, out) < 0) {
            std::fprintf(stderr, "%s: %s output differs from the corpus\n", name.c_str(), p.name);
            return false;
        }
    }
    for (int round = 0; round < kRounds; ++round) {
        for (Peer& p : peers) {
            double a, b;
            if (round % 2 == 0) {
                a = Timed(ours, packed, corpus, out);
                b = Timed(p.run, packed, corpus, out);
            } else {
                b = Timed(p.run, packed, corpus, out);
                a = Timed(ours, packed, corpus, out);
            }
            if (a < 0 || b < 0) {
                std::fprintf(stderr, "%s: output differs in round %d (%s)\n", name.c_str(), round, p.name);
                return false;
            }
            ourSeconds.push_back(a);
            p.seconds.push_back(b);
            p.ratios.push_back(b / a);
        }
    }
    std::printf("  %-10s median %7.0f MB/s\n", "ours", mb / Median(ourSeconds));
    for (const Peer& p : peers)
        std::printf("  %-10s median %7.0f MB/s   ours/%s ratio: min %.2f median %.2f (%d rounds)\n", p.name,
                    mb / Median(p.seconds), p.name, Min(p.ratios), Median(p.ratios), kRounds);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> corpora;
    if (argc > 1) {
        for (int i = 1; i < argc; ++i) corpora.emplace_back(argv[i], LoadCorpus(argv[i]));
    } else {
        corpora.emplace_back("doc+lib", ReadPipe("tar cf - -C / usr/share/doc usr/lib/x86_64-linux-gnu usr/lib/python3 "
                                                 "2>/dev/null"));
        corpora.emplace_back("include", ReadPipe("tar cf - -C / usr/include 2>/dev/null"));
    }
    for (const auto& [name, data] : corpora) {
        if (data.size() < (4u << 20)) {
            std::fprintf(stderr, "%s: corpus too small (%zu bytes)\n", name.c_str(), data.size());
            return 1;
        }
        if (!Bench(name, data)) return 1;
    }
    return 0;
}
