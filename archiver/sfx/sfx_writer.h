#pragma once
// Connects the self-extractor writer to the vendor layer: XzConvertA with a
// binary module set writes [stub][settings block][zip].
#include <string>

namespace vornix::sfx {

// Registers the writer with the vendor layer; the program calls it once at
// start-up.
void RegisterSfxWriter();

// The stub a build uses: the module named by the settings when it is
// there, else "vornix-sfx" beside it, else "vornix-sfx" beside the running
// program (the settings name the stub of the platform the wizard came from).
std::string ResolveSfxModule(const std::string& named);

}  // namespace vornix::sfx
