#pragma once
// The registration of the context-menu library in our registry stand-in: the
// class key naming the library, with a value of ours naming this program,
// which the library starts (library and program do not share a folder on
// every installation), and the handler keys of files, folders and
// directories. The file managers' adapters read nothing else.
#include <string>

namespace vornix {

inline constexpr const char* kShellClassKey = "\\CLSID\\{FE2EA301-BA22-11D3-9827-4854E82740EE}";
inline constexpr const char* kShellServerKey = "\\CLSID\\{FE2EA301-BA22-11D3-9827-4854E82740EE}\\InProcServer32";
inline constexpr const char* kShellProgramValue = "VornixProgram";

// The library beside the running program ("" when the program's path is unknown).
std::string ShellExtensionLibraryPath();

// Writes (true) or removes (false) exactly the keys above; `library` and
// `program` are absolute paths. False when the store could not be changed.
bool RegisterShellExtensionKeys(bool Register, const std::string& library, const std::string& program);

}  // namespace vornix
