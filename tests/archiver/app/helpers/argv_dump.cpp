// Test helper: argv_dump <out-file> <exit-code> <milliseconds> [args...]
// Writes each of args followed by a NUL byte to out-file, sleeps, and exits
// with exit-code. The process tests use it to see exactly what arrived.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 4) return 100;
    FILE* f = std::fopen(argv[1], "wb");
    if (!f) return 101;
    for (int i = 4; i < argc; ++i) std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, f);
    std::fclose(f);
    usleep(useconds_t(std::atoi(argv[3])) * 1000);
    return std::atoi(argv[2]);
}
