// Testing ARC archives: our TUnArc in this process against nomarch -t as a
// whole process, on archives the arc program makes of the same inputs
// (crunched with `arc a`, squashed with `arc aq`, squeezed skewed bytes).
// Prints MB/s of unpacked data.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "archiver/formats/arc/unarc.h"
#include "bench/bench_support.h"
#include "platform/hooks.h"

namespace {

namespace fs = std::filesystem;

// The folder is made on the first call and carries the process id, so concurrent runs do not share
// files; main removes it at the end.
const fs::path& Work() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("vornix-arc-bench-" + std::to_string(getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// The fixed seed gives the same text on every run, which keeps results comparable. The last word
// may overshoot, so the string is cut to exactly n bytes.
std::string Text(size_t n) {
    static const char* words[] = {"archive", "entry", "the", "of", "crunch", "squash", "table", "code", "byte", "\n"};
    std::mt19937 rng(1);
    std::string s;
    while (s.size() < n) {
        s += words[rng() % 10];
        s += ' ';
    }
    s.resize(n);
    return s;
}

// Drawing evenly from a pool with unequal repeats makes 'a' the most frequent byte and 'e' the
// rarest.
std::string Skewed(size_t n) {
    const std::string pool = "aaaaaaaaaaaaaaaabbbbbbbbccccdde";
    std::mt19937 rng(2);
    std::string s(n, 0);
    for (auto& c : s) c = pool[rng() % pool.size()];
    return s;
}

void Write(const fs::path& p, const std::string& data) {
    FILE* f = std::fopen(p.c_str(), "wb");
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

int Shell(const std::vector<std::string>& argv, const fs::path& cwd) { return bench::Run({argv, "", cwd, {}}); }

// arc's archive of `name` (the file made by `make`) with `command`.
fs::path Archive(const std::string& command, const std::string& name, const std::string& data) {
    const fs::path in = Work() / name;
    if (!fs::exists(in)) Write(in, data);
    // The name joins the command and the first three letters of the input, giving "atex.arc",
    // "aqtex.arc" and "aske.arc". A new case needs a distinct combination, or it would silently
    // reuse another case's archive.
    const fs::path archive = Work() / (command + name.substr(0, 3) + ".arc");
    if (!fs::exists(archive)) Shell({"arc", command, archive.string(), name}, Work());
    return archive;
}

struct Case {
    const char* command;
    const char* name;
    std::string (*make)(size_t);
};
// Both benchmarks index this table with their range argument, so DenseRange(0, 2) must follow its
// length.
const Case kCases[] = {{"a", "text.txt", Text}, {"aq", "text.txt", Text}, {"a", "skew.bin", Skewed}};
constexpr size_t kSize = 16 << 20;

void BM_TUnArcTest(benchmark::State& state) {
    // Static storage keeps the prompter alive after this function returns, since its address is
    // handed to SetPrompter.
    static platform::HeadlessPrompter quiet(/*log=*/false);
    platform::SetPrompter(&quiet);
    const Case& c = kCases[state.range(0)];
    const fs::path archive = Archive(c.command, c.name, c.make(kSize));
    state.SetLabel(std::string("arc ") + c.command + " " + c.name);
    for (auto _ : state) {
        // A new object for each iteration puts construction and set-up inside the measured time.
        vornix::TUnArc z;
        z.SetArchiveFile(archive.string());
        z.ArchiveStart = 0;
        z.FileSpec.Add("*");
        // A single failed entry keeps this false for the rest of the iteration, whatever later
        // entries report.
        bool ok = true;
        z.OnEnd = [&ok](rtl::TObject*, const vornix::String&, bool pass) { ok = ok && pass; };
        z.Test();
        if (!ok) state.SkipWithError("entry failed");
    }
    // The rate counts the 16,777,216 unpacked bytes per iteration, not the smaller archive size,
    // so cases with different compression stay comparable.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}
BENCHMARK(BM_TUnArcTest)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NomarchTest(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    const fs::path archive = Archive(c.command, c.name, c.make(kSize));
    state.SetLabel(std::string("arc ") + c.command + " " + c.name);
    for (auto _ : state)
        if (Shell({"nomarch", "-t", archive.string()}, Work()) != 0) state.SkipWithError("nomarch failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}
// Wall time is needed because nomarch works in a child process, whose CPU time is not part of this
// thread's; the in-process benchmark uses it too so the figures match.
BENCHMARK(BM_NomarchTest)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    // The error_code overload does not throw. If no benchmark ran, Work() creates the folder here
    // just before it is removed.
    fs::remove_all(Work(), ec);
    return 0;
}
