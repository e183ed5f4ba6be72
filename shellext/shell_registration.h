#pragma once
// Where the extension's registration lives in the registry stand-in of the
// archiver ("vornix"): the class key names the library, and a value of ours
// beside it names the archiver program that registered it, since library and
// program do not share a folder here.
namespace shellext {

inline constexpr const char* kClassKey = "\\CLSID\\{FE2EA301-BA22-11D3-9827-4854E82740EE}";
inline constexpr const char* kServerKey = "\\CLSID\\{FE2EA301-BA22-11D3-9827-4854E82740EE}\\InProcServer32";
inline constexpr const char* kClassName = "Vornix Context Menu";
inline constexpr const char* kProgramValue = "VornixProgram";
inline constexpr const char* kLanguageKey = "\\Software\\Vornix\\Idioma";

}  // namespace shellext
