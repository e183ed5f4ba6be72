#pragma once
// Errors that end a command or an event without reaching the user a second
// time: the engine has reported them already, and an exception crossing the
// event loop would end the program. They are written to standard error.
#include <cstdio>
#include <exception>

namespace vornix {

inline void DropError(const char* what) { std::fprintf(stderr, "vornix: %s\n", what); }

// Runs `body`; an error runs nothing more of it and is dropped.
template <class F>
void Guarded(F&& body) {
    try {
        body();
    } catch (const std::exception& e) {
        DropError(e.what());
    } catch (...) {
        DropError("unknown error");
    }
}

}  // namespace vornix
