#pragma once
// Where the suite's shared files live. The program folder is read-only, so
// the files the programs of the suite share (company record, settings,
// grid layouts) sit in the per-user folder $XDG_CONFIG_HOME/corvelparking/,
// which takes the place of the program folder's parent.
#include <string>

namespace suite {

// The folder of the running program file, with a trailing separator.
std::string ProgramFolder();

// The shared folder with a trailing separator, made (0700) when missing;
// EInOutError when it cannot be made.
std::string SharedFilesFolder();

// The path of a file in `folder` (with its trailing separator): the name of
// an entry already there that matches ignoring case (the files were named on
// a file system that ignores case), else `name` as given.
std::string FileInFolder(const std::string& folder, const std::string& name);
// The same in the shared folder.
std::string SharedFilePath(const std::string& name);

// Reads a whole file; false when it does not exist. EInOutError when it
// exists but cannot be read.
bool ReadSharedFile(const std::string& path, std::string& bytes);
// Replaces a file atomically (0600 when new); EInOutError on failure, with
// the old file untouched.
void WriteSharedFile(const std::string& path, const std::string& bytes);

}  // namespace suite
