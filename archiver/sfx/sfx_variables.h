#pragma once
// The variables of a self-extractor's texts. Folder texts: %t the temporary
// folder, %e the program's own folder, %r a new folder with a random name,
// %d the destination, %w %s %v the user's home (the one tree a user's
// program writes on Linux). Message texts: %e the error number, %d the
// destination, %n the disk, %f the file, %s the share, %c the host.
// Anything else after a '%' stays as it stands.
#include <string>

namespace vornix::sfx {

struct TSfxFolderContext {
    std::string OwnFolder;
    std::string Destination;
    std::string Home;
    std::string Temp;
    std::string Current;  // a relative result is taken from here
};

struct TSfxFolder {
    std::string Path;
    // With %r: the folder holding the random name, still to be made (0700,
    // new) before anything below it; "" without.
    std::string RandomFolder;
};

// Expands a folder text; '\' becomes '/'. A relative result is made
// absolute against the current folder.
TSfxFolder ExpandSfxFolder(const std::string& text, const TSfxFolderContext& context);

// The folder variables inside a parameter: values put in, nothing else
// changed (no %r, separators and relative text kept).
std::string ExpandSfxVariables(const std::string& text, const TSfxFolderContext& context);

struct TSfxMessageValues {
    std::string Error, Destination, Disk, File, Share, Host;
};
std::string ExpandSfxMessage(const std::string& text, const TSfxMessageValues& values);

// The values the running program gives: $TMPDIR (absolute) or /tmp, $HOME.
TSfxFolderContext SfxFolderContext(const std::string& ownFolder);

}  // namespace vornix::sfx
