// vornix: the archiver program.
#include "archiver/app/program_start.h"

int main(int argc, char** argv) { return vornix::RunProgram(argc, argv); }
