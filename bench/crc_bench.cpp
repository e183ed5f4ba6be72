// CRC-32 throughput: our table code against zlib's crc32() over the same
// 64 MiB buffer, in one run, with the ratio printed at the end.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "archiver/codecs/crc.h"

namespace {

constexpr size_t kSize = size_t(64) << 20;

const std::vector<uint8_t>& Buffer() {
    static const std::vector<uint8_t> buf = [] {
        std::vector<uint8_t> b(kSize);
        uint32_t x = 0x9E3779B9u;
        for (auto& v : b) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            v = uint8_t(x);
        }
        return b;
    }();
    return buf;
}

void BM_VornixCrc32(benchmark::State& state) {
    const auto& b = Buffer();
    for (auto _ : state) {
        uint32_t c = 0xFFFFFFFFu;
        vornix::UpdateCrc32(b.data(), b.size(), c);
        benchmark::DoNotOptimize(c);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

void BM_ZlibCrc32(benchmark::State& state) {
    const auto& b = Buffer();
    for (auto _ : state) {
        uLong c = crc32(0L, Z_NULL, 0);
        // zlib takes a 32-bit length; 64 MiB fits.
        c = crc32(c, b.data(), uInt(b.size()));
        benchmark::DoNotOptimize(c);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

BENCHMARK(BM_VornixCrc32)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ZlibCrc32)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Keeps the per-iteration time of each benchmark for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                perIteration[r.benchmark_name()] = r.real_accumulated_time / double(r.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> perIteration;
};

}  // namespace

int main(int argc, char** argv) {
    // Both implementations must agree before their speed means anything.
    const auto& b = Buffer();
    uint32_t ours = 0xFFFFFFFFu;
    vornix::UpdateCrc32(b.data(), b.size(), ours);
    uLong theirs = crc32(crc32(0L, Z_NULL, 0), b.data(), uInt(b.size()));
    if (uLong(~ours) != theirs) {
        std::fprintf(stderr, "CRC mismatch: ours %08X zlib %08lX\n", ~ours, theirs);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto o = reporter.perIteration.find("BM_VornixCrc32/min_time:1.000");
    auto z = reporter.perIteration.find("BM_ZlibCrc32/min_time:1.000");
    if (o == reporter.perIteration.end() || z == reporter.perIteration.end()) {
        for (auto& [name, t] : reporter.perIteration) std::printf("%s %.6f s\n", name.c_str(), t);
        return 0;
    }
    const double mib = double(kSize) / (1 << 20);
    std::printf("CRC-32 over 64 MiB: vornix %.1f MiB/s, zlib %.1f MiB/s, vornix/zlib speed ratio %.2f\n",
                mib / o->second, mib / z->second, z->second / o->second);
    return 0;
}
