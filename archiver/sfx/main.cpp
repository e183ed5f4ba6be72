// vornix-sfx: the program every self-extractor starts with.
#include "archiver/sfx/sfx_run.h"

int main(int argc, char** argv) { return vornix::sfx::SfxMain(argc, argv); }
