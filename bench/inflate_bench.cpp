// Our inflater against zlib's on the same zlib-wrapped level-6 stream of a
// large real-world corpus (a tar of /usr/share/doc and part of /usr/lib).
// One timed run each; prints MB/s of output and the ratio.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archiver/codecs/inflate.h"

namespace {

constexpr size_t kCorpusLimit = 160u << 20;

std::vector<uint8_t> MakeCorpus() {
    std::vector<uint8_t> data;
    FILE* p = popen("tar cf - -C / usr/share/doc usr/lib/x86_64-linux-gnu usr/lib/python3 2>/dev/null", "r");
    if (!p) return data;
    data.resize(kCorpusLimit);
    size_t n = 0;
    while (n < data.size()) {
        const size_t r = fread(data.data() + n, 1, data.size() - n, p);
        if (r == 0) break;
        n += r;
    }
    pclose(p);
    data.resize(n);
    return data;
}

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

bool RunOurs(const std::vector<uint8_t>& packed, std::vector<uint8_t>& out) {
    vornix::TZStreamRec s;
    if (vornix::InflateInit2(s, 15, vornix::kZStreamRecSize) != vornix::kInflateOk) return false;
    s.NextIn = packed.data();
    s.AvailIn = uint32_t(packed.size());
    s.NextOut = out.data();
    s.AvailOut = uint32_t(out.size());
    const int r = vornix::Inflate(s, vornix::kInflateFinish);
    vornix::InflateEnd(s);
    return r == vornix::kInflateStreamEnd;
}

bool RunZlib(const std::vector<uint8_t>& packed, std::vector<uint8_t>& out) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(packed.data());
    z.avail_in = uInt(packed.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int r = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    return r == Z_STREAM_END;
}

}  // namespace

int main() {
    const std::vector<uint8_t> corpus = MakeCorpus();
    if (corpus.size() < (16u << 20)) {
        std::fprintf(stderr, "corpus too small (%zu bytes)\n", corpus.size());
        return 1;
    }
    uLongf packedSize = compressBound(uLong(corpus.size()));
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, corpus.data(), uLong(corpus.size()), 6) != Z_OK) return 1;
    packed.resize(packedSize);

    std::vector<uint8_t> out(corpus.size());
    // Warm-up and correctness: both must give back the corpus.
    if (!RunOurs(packed, out) || out != corpus) {
        std::fprintf(stderr, "our inflate did not reproduce the corpus\n");
        return 1;
    }
    if (!RunZlib(packed, out) || out != corpus) return 1;

    auto t0 = std::chrono::steady_clock::now();
    RunOurs(packed, out);
    auto t1 = std::chrono::steady_clock::now();
    RunZlib(packed, out);
    auto t2 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(out.data());

    const double mb = double(corpus.size()) / 1e6;
    const double ours = mb / Seconds(t0, t1);
    const double zlib = mb / Seconds(t1, t2);
    std::printf("corpus %.1f MB, packed %.1f MB\n", mb, double(packed.size()) / 1e6);
    std::printf("inflate: ours %.0f MB/s, zlib %.0f MB/s, ratio %.2f\n", ours, zlib, ours / zlib);
    return 0;
}
