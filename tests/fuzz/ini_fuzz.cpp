// Arbitrary bytes as an INI file: every read must cope, and what we write back
// must read the same and be stable when parsed again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using platform::IniFile;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    IniFile ini = IniFile::FromBytes(bytes);

    std::string first;
    for (const std::string& section : ini.ReadSections()) {
        for (const std::string& key : ini.ReadSection(section)) {
            std::string v = ini.ReadString(section, key, "");
            (void)ini.ReadInteger(section, key, 0);
            if (first.empty()) first = section + "\x01" + key;
        }
    }

    // A parse of untouched output gives the same bytes back.
    const std::string out = ini.ToBytes();
    if (IniFile::FromBytes(out).ToBytes() != out) std::abort();

    ini.WriteString("Fuzz", "Key", "value");
    if (!first.empty()) {
        const size_t sep = first.find('\x01');
        const std::string section = first.substr(0, sep), key = first.substr(sep + 1);
        if (ini.WriteString(section, key, "changed") && ini.ReadString(section, key, "") != "changed")
            std::abort();
        ini.DeleteKey(section, key);
        ini.EraseSection(section);
    }
    const std::string written = ini.ToBytes();
    IniFile again = IniFile::FromBytes(written);
    if (again.ToBytes() != written) std::abort();
    if (again.ReadString("fuzz", "KEY", "") != ini.ReadString("Fuzz", "Key", "")) std::abort();
    return 0;
}
