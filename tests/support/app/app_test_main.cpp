// Main of the archiver's window suites: the kit speaks the archiver's
// settings, as at the program's start.
#include "archiver/app/ui_connection.h"
#include "tests/support/ui/window_suites.h"

int main(int argc, char** argv) { return uitest::RunWindowSuites(argc, argv, [] { vornix::ConnectUiToSettings(); }); }
