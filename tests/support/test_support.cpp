/*
 * Temporary folders, child processes, whole-file reading and writing, and repeatable test data for
 * the suites. The delicate part is Run, which feeds the child's stdin from a second thread while
 * the calling thread drains its output, then joins the thread and reaps the child. The data
 * generators depend only on size and seed, so a failing case can be repeated.
 */
#include "tests/support/test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testsupport {

TempDir::TempDir() {
    // mkdtemp overwrites the X's in place, so it needs this writable string.
    std::string tmpl = (fs::temp_directory_path() / "vornix-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    // With an error code remove_all reports failure instead of throwing out of a destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

RunResult Run(const std::vector<std::string>& argv, const fs::path& cwd, const std::string& input) {
    RunResult r;
    int outPipe[2], inPipe[2];
    // O_CLOEXEC closes the child's spare pipe ends at exec, while the dup2 copies on 0, 1 and 2
    // stay open. If the child kept inPipe[1], it would never see the end of its own input.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(inPipe, O_CLOEXEC) != 0) return r;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&fa, outPipe[1], 2);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent's copies of the child's ends must go too, or the read loop below would never
    // reach end of file.
    close(outPipe[1]);
    close(inPipe[0]);
    if (rc != 0) {
        close(outPipe[0]);
        close(inPipe[1]);
        r.output = "spawn failed: " + argv[0];
        return r;
    }
    // Writing from this thread instead could deadlock once both pipes are full, each side waiting
    // for the other to read.
    std::thread feeder([&] {
        // A child that exits without reading all its input must not take the
        // test down with SIGPIPE: the write then just fails with EPIPE. The
        // signal is blocked in this thread alone, and one left pending goes
        // with it.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        size_t off = 0;
        while (off < input.size()) {
            ssize_t n = write(inPipe[1], input.data() + off, input.size() - off);
            if (n <= 0) break;
            off += size_t(n);
        }
        close(inPipe[1]);
    });
    char buf[65536];
    ssize_t n;
    while ((n = read(outPipe[0], buf, sizeof buf)) > 0) r.output.append(buf, size_t(n));
    close(outPipe[0]);
    feeder.join();
    int status = 0;
    waitpid(pid, &status, 0);
    // Death by a signal becomes 128 plus its number, as shells report it: SIGKILL (9) gives 137.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

bool HavePeer(const std::string& program) {
    const char* path = getenv("PATH");
    if (!path) return false;
    std::stringstream ss(path);
    std::string dir;
    while (std::getline(ss, dir, ':')) {
        if (dir.empty()) continue;
        if (access((fs::path(dir) / program).c_str(), X_OK) == 0) return true;
    }
    return false;
}

std::string ReadFile(const fs::path& p) {
    // A file that can't be opened reads as an empty string, the same as an empty file.
    std::ifstream f(p, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void WriteFile(const fs::path& p, const std::string& data) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(data.data(), std::streamsize(data.size()));
}

std::vector<uint8_t> ReadBytes(const fs::path& p) {
    std::string s = ReadFile(p);
    return {s.begin(), s.end()};
}

std::string RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = char(gen() & 0xFF);
    return s;
}

std::string WordText(size_t n, uint32_t seed) {
    static const char* words[] = {"static", "huffman", "block", "window", "the",  "of",  "position",
                                  "length", "member",  "entry", "match",  "code", "tree", "and"};
    std::mt19937 gen(seed);
    std::string s;
    while (s.size() < n) {
        s += words[gen() % 14];
        // A remainder of 0 out of 9 ends the line, so about one word in nine does.
        s += gen() % 9 ? " " : "\n";
    }
    // The last word or separator may overshoot `n`, so the excess is cut.
    s.resize(n);
    return s;
}

}  // namespace testsupport
