// vornix: the archiver program.
#include "archiver/app/program_start.h"
#include "archiver/sfx/sfx_writer.h"

int main(int argc, char** argv) {
    // Self-extractor builds write our own stub in front of the zip.
    vornix::sfx::RegisterSfxWriter();
    return vornix::RunProgram(argc, argv);
}
