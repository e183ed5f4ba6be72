/*
 * Hooks a callback into the zip layer that builds a self-extractor from a stub program, a settings
 * block and a zip file. The stub is looked up when a build runs, not at registration.
 */
#include "archiver/sfx/sfx_writer.h"

#include <unistd.h>

#include "archiver/engine/component/pack_messages.h"
#include "archiver/formats/vendorzip/vendor_zip.h"
#include "archiver/sfx/sfx_container.h"

namespace vornix::sfx {

namespace {

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    // A bare name gives "."; a file directly under the root gives "", which still forms a correct
    // path once "/vornix-sfx" is appended.
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool IsFile(const std::string& path) { return !path.empty() && ::access(path.c_str(), R_OK) == 0; }

}  // namespace

std::string ResolveSfxModule(const std::string& named) {
    if (IsFile(named)) return named;
    const std::string beside = FolderOf(named) + "/vornix-sfx";
    if (!named.empty() && IsFile(beside)) return beside;
    char self[4096];
    // readlink writes no terminating zero, so the string is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        const std::string own = FolderOf(std::string(self, size_t(n))) + "/vornix-sfx";
        if (IsFile(own)) return own;
    }
    return named;
}

void RegisterSfxWriter() {
    vendorzip::XzRegisterSfxWriter(
        [](const vendorzip::TSfxSettings& settings, const std::string& zipFile, const std::string& target) {
            TSfxBlock block;
            block.Settings = settings;
            block.LanguageBase = PackLanguageBase();
            return WriteSfxProgram(ResolveSfxModule(settings.BinaryModule), block, zipFile, target);
        });
}

}  // namespace vornix::sfx
