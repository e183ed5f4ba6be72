// Main of the kit's suites: the suites' own text source stands for a
// program's.
#include "tests/support/ui/test_texts.h"
#include "tests/support/ui/window_suites.h"

int main(int argc, char** argv) {
    return uitest::RunWindowSuites(argc, argv, [] { vornix::SetUiTextSource(&uitest::Texts()); });
}
