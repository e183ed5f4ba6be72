// CRC-32 throughput: ours (the widest path this processor has) against
// zlib's crc32() and libdeflate_crc32(), the limit line, over the same
// buffers in one pinned process. Two buffer sizes: 64 KiB, which stays in
// the core's cache as an engine I/O buffer does, and 64 MiB, which streams
// from memory. Every contender runs once per round, the order turning each
// round, for 9 rounds after a warm-up; a round's ratio is the peer's time
// over ours. Our 128- and 256-bit paths, forced, are listed too, to show
// what the wide path adds.
//
//   crc_bench [--rounds N] [--cpus LIST]
#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <vector>

#include "archiver/codecs/crc.h"
#include "bench/bench_support.h"

namespace {

std::vector<uint8_t> RandomBuffer(size_t size) {
    std::vector<uint8_t> b(size);
    uint32_t x = 0x9E3779B9u;
    for (auto& v : b) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v = uint8_t(x);
    }
    return b;
}

const char* PathName(vornix::Crc32Path p) {
    switch (p) {
        case vornix::Crc32Path::Table: return "table";
        case vornix::Crc32Path::Clmul128: return "128-bit PCLMULQDQ";
        case vornix::Crc32Path::Vpclmul256: return "256-bit VPCLMULQDQ";
        case vornix::Crc32Path::Vpclmul512: return "512-bit VPCLMULQDQ";
    }
    return "?";
}

using CrcFn = uint32_t (*)(const uint8_t*, size_t);

uint32_t Ours(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    vornix::UpdateCrc32(p, n, c);
    return ~c;
}

uint32_t Ours128(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    vornix::UpdateCrc32Using(vornix::Crc32Path::Clmul128, p, n, c);
    return ~c;
}

uint32_t Ours256(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    vornix::UpdateCrc32Using(vornix::Crc32Path::Vpclmul256, p, n, c);
    return ~c;
}

uint32_t Zlib(const uint8_t* p, size_t n) {
    uLong c = crc32(0L, Z_NULL, 0);
    while (n > 0) {  // zlib takes a 32-bit length
        const size_t step = std::min(n, size_t(1) << 30);
        c = crc32(c, p, uInt(step));
        p += step;
        n -= step;
    }
    return uint32_t(c);
}

uint32_t Libdeflate(const uint8_t* p, size_t n) { return libdeflate_crc32(0, p, n); }

}  // namespace

int main(int argc, char** argv) {
    bench::Options opt = bench::ParseOptions(argc, argv);
    if (opt.rounds == 5) opt.rounds = 9;  // cheap enough for more rounds than the default
    if (!bench::PinSelf(opt.cpus)) std::fprintf(stderr, "could not pin to CPUs %s\n", opt.cpus.c_str());
    std::printf("CRC-32, pinned to CPU %s; our path here: %s\n", opt.cpus.c_str(),
                PathName(vornix::Crc32BestPath()));

    struct Named {
        const char* name;
        CrcFn fn;
    };
    const std::vector<Named> fns = {{"vornix UpdateCrc32", Ours},
                                    {"zlib crc32", Zlib},
                                    {"libdeflate_crc32", Libdeflate},
                                    {"vornix, 128-bit path forced", Ours128},
                                    {"vornix, 256-bit path forced", Ours256}};
    int rc = 0;
    for (const size_t size : {size_t(64) << 10, size_t(64) << 20}) {
        const auto buf = RandomBuffer(size);
        // Every implementation must agree before its speed means anything.
        const uint32_t expected = Zlib(buf.data(), size);
        for (const auto& f : fns)
            if (f.fn(buf.data(), size) != expected) {
                std::fprintf(stderr, "%s gives %08X, zlib %08X\n", f.name, f.fn(buf.data(), size), expected);
                return 1;
            }
        // About 1 GiB per contender and round.
        const size_t reps = std::max<size_t>(1, (size_t(1) << 30) / size);
        std::vector<bench::Contender> cs;
        for (const auto& f : fns)
            cs.push_back({f.name, [&, f](int, double& s) {
                              uint32_t sink = 0;
                              const double a = bench::Now();
                              for (size_t i = 0; i < reps; ++i) sink ^= f.fn(buf.data(), size);
                              s = bench::Now() - a;
                              // The result keeps the loop from being dropped.
                              return sink == ((reps & 1) ? expected : 0u);
                          }});
        bench::Rounds r;
        if (!bench::RunRounds(cs, opt.rounds, r)) return 1;
        const double gib = double(size) * double(reps) / double(1u << 30);
        std::printf("\nbuffer %zu KiB, %zu passes per round, %zu rounds after a warm-up\n", size >> 10, reps,
                    r.seconds[0].size());
        std::printf("| %-28s | %10s | %18s | %18s |\n", "CRC-32", "GiB/s", "ours/peer min", "ours/peer median");
        std::printf("| %-28s | %10s | %18s | %18s |\n", "---", "---", "---", "---");
        for (size_t i = 0; i < r.names.size(); ++i) {
            const double speed = gib / bench::Median(r.seconds[i]);
            if (i == 0) {
                std::printf("| %-28s | %10.2f | %18s | %18s |\n", r.names[i].c_str(), speed, "", "");
            } else {
                const auto ratios = r.Ratios(i);
                std::printf("| %-28s | %10.2f | %18.2f | %18.2f |\n", r.names[i].c_str(), speed,
                            bench::Min(ratios), bench::Median(ratios));
            }
        }
        std::fflush(stdout);
    }
    return rc;
}
