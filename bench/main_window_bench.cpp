// Opening a 100 000-entry zip in the main window: the time from OpenArchive
// to the first painted grid (offscreen), against `unzip -l` printing the
// same archive, both on the same CPUs. The archive is made by python3's
// zipfile when the benchmark starts.
//
// Checks: the grid must hold every entry (100 000 rows) and unzip must exit
// with 0 in every round. Goal: the window under 1 s.
//
//   main_window_bench [--rounds N] [--cpus LIST]
#include <sched.h>

#include <QApplication>
#include <QStatusBar>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archiver/app/main_window/main_window.h"
#include "bench/bench_support.h"

namespace {

namespace fs = std::filesystem;

constexpr int kEntries = 100000;

bool MakeZip(const fs::path& zip) {
    const std::string script = "import zipfile,sys\n"
                               "with zipfile.ZipFile(sys.argv[1],'w') as z:\n"
                               "  for i in range(" + std::to_string(kEntries) + "):\n"
                               "    z.writestr('folder%03d/file%06d.txt' % (i % 500, i), b'x' * (i % 7))\n";
    return bench::Run({{"python3", "-c", script, zip.string()}}) == 0;
}

// Runs this process on the CPUs of a taskset list such as "2" or "2,3" or "2-3".
void PinTo(const std::string& cpus) {
    cpu_set_t set;
    CPU_ZERO(&set);
    size_t pos = 0;
    while (pos < cpus.size()) {
        size_t end = cpus.find(',', pos);
        if (end == std::string::npos) end = cpus.size();
        const std::string part = cpus.substr(pos, end - pos);
        const size_t dash = part.find('-');
        const int lo = std::atoi(part.c_str()), hi = dash == std::string::npos ? lo : std::atoi(part.c_str() + dash + 1);
        for (int c = lo; c <= hi; ++c) CPU_SET(c, &set);
        pos = end + 1;
    }
    sched_setaffinity(0, sizeof set, &set);
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Options opt = bench::ParseOptions(argc, argv);
    const fs::path work = fs::temp_directory_path() / ("vornix-main-window-bench-" + std::to_string(getpid()));
    fs::create_directories(work);
    // The window keeps its settings, registry and scripts folder here, not
    // in the user's own folders.
    for (auto [name, sub] : {std::pair{"HOME", "home"}, std::pair{"XDG_CONFIG_HOME", "config"},
                             std::pair{"XDG_DATA_HOME", "data"}, std::pair{"XDG_CACHE_HOME", "cache"}}) {
        fs::create_directories(work / sub);
        setenv(name, (work / sub).c_str(), 1);
    }
    fs::create_directories(work / "run");
    fs::permissions(work / "run", fs::perms::owner_all, fs::perm_options::replace);
    setenv("XDG_RUNTIME_DIR", (work / "run").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

    const fs::path zip = work / "window-100k.zip";
    std::printf("Making %d entries with python3's zipfile...\n", kEntries);
    if (!MakeZip(zip)) {
        std::fprintf(stderr, "python3 could not make the archive\n");
        return 1;
    }
    std::printf("Opening %s (%.1f MB) in the main window vs unzip -l, pinned to CPU %s, %d rounds\n",
                zip.filename().c_str(), double(fs::file_size(zip)) / 1e6, opt.cpus.c_str(), opt.rounds);

    PinTo(opt.cpus);
    QApplication app(argc, argv);
    vornix::TFormPrincipal form;
    form.resize(1000, 700);
    form.show();
    QApplication::processEvents();

    int rc = 0;
    std::vector<double> ours, unzip;
    for (int round = 0; round <= opt.rounds; ++round) {
        const double t0 = bench::Now();
        form.ArchiveFileName = zip.string();
        form.ListingMask = "*";
        form.OpenArchive();
        form.cxGrid1->viewport()->repaint();
        const double t1 = bench::Now();
        const int rows = form.ListingModel->rowCount();
        if (rows != kEntries) {
            std::fprintf(stderr, "the grid holds %d rows, not %d\n", rows, kEntries);
            rc = 1;
        }
        const double u0 = bench::Now();
        const int code = bench::Run({{"unzip", "-l", zip.string()}, opt.cpus});
        const double u1 = bench::Now();
        if (code != 0) {
            std::fprintf(stderr, "unzip -l exited with %d\n", code);
            rc = 1;
        }
        if (round == 0) {
            std::printf("  first opening (cold caches): window %.3f s, unzip -l %.3f s\n", t1 - t0, u1 - u0);
            continue;
        }
        ours.push_back(t1 - t0);
        unzip.push_back(u1 - u0);
    }
    form.close();
    std::error_code ec;
    fs::remove_all(work, ec);
    if (ours.empty()) return rc;

    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double o = median(ours), u = median(unzip);
    std::printf("  %-40s %8.3f s (best %.3f)\n", "main window: OpenArchive to painted grid", o,
                *std::min_element(ours.begin(), ours.end()));
    std::printf("  %-40s %8.3f s (best %.3f)\n", "unzip -l", u, *std::min_element(unzip.begin(), unzip.end()));
    std::printf("  ratio window / unzip -l: %.2f   goal: window under 1 s: %s\n", o / u, o < 1.0 ? "met" : "NOT met");
    return rc;
}
