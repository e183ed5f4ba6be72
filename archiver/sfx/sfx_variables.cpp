/*
 * Replaces percent variables in folder, parameter and message texts with values from a context or
 * message struct. SfxFolderContext fills the folder context from the process environment but
 * leaves Destination empty, so %d gives nothing until that is set. Folder texts have a loop of
 * their own, because %r depends on the output built so far and the result is made absolute;
 * parameters and messages share one plain substitution loop and differ only in their lookup.
 * Inserted values are not scanned again for variables.
 */
#include "archiver/sfx/sfx_variables.h"

#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>

#include "platform/random.h"
#include "platform/temp_files.h"

namespace vornix::sfx {

namespace {

std::string RandomName() {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = "sfx";
    uint8_t bytes[10];
    platform::FillRandom(bytes, sizeof bytes);
    // The remainder stays within the 36 letters and digits, so the name is 13 characters long and
    // holds no separator.
    for (uint8_t b : bytes) name += kChars[b % 36];
    return name;
}

std::string Join(const std::string& folder, const std::string& rest) {
    if (folder.empty()) return rest;
    if (rest.empty()) return folder;
    // A slash is added only when neither side brings one: "/tmp" and "a" give "/tmp/a", and so do
    // "/tmp/" and "a".
    return folder.back() == '/' || rest.front() == '/' ? folder + rest : folder + "/" + rest;
}

}  // namespace

TSfxFolder ExpandSfxFolder(const std::string& text, const TSfxFolderContext& c) {
    TSfxFolder f;
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch == '\\') {
            out += '/';
            continue;
        }
        // A '%' that ends the text has no letter after it and is copied like any other character.
        if (ch != '%' || i + 1 >= text.size()) {
            out += ch;
            continue;
        }
        const char v = char(std::tolower(static_cast<unsigned char>(text[i + 1])));
        std::string value;
        switch (v) {
            case 't': value = c.Temp; break;
            case 'e': value = c.OwnFolder; break;
            case 'd': value = c.Destination; break;
            case 'w':
            case 's':
            case 'v': value = c.Home; break;
            case 'r': {
                // The random folder goes where the text so far points.
                std::string parent = out.empty() ? c.Current : out;
                while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
                // The parent is made absolute here because the path is also recorded in
                // RandomFolder, which the final step for relative results does not touch. With
                // Temp "/tmp", "%t\%r\bin" reaches %r with "/tmp/", trims it to "/tmp", and ends
                // with a Path one level below RandomFolder.
                if (!parent.empty() && parent.front() != '/') parent = Join(c.Current, parent);
                out = Join(parent, RandomName());
                f.RandomFolder = out;
                ++i;
                continue;
            }
            // Only the '%' is consumed, so the next round still handles the character after it:
            // "%\" becomes "%/", and in "%%t" the second '%' starts a variable.
            default: out += ch; continue;
        }
        // A folder value stands as a whole; a separator after it is not doubled.
        if (!value.empty() && value.back() == '/' && i + 2 < text.size() &&
            (text[i + 2] == '/' || text[i + 2] == '\\'))
            value.pop_back();
        out += value;
        ++i;
    }
    if (out.empty()) out = c.Current;
    else if (out.front() != '/') out = Join(c.Current, out);
    f.Path = out;
    return f;
}

namespace {

// Puts in the value `lookup` gives for each "%x" (null: the text stays).
template <class Lookup>
std::string ExpandPercent(const std::string& text, Lookup lookup) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A pointer tells an unknown letter (null, text kept) from a known variable with an empty
        // value, which vanishes from the output.
        const std::string* value =
            text[i] == '%' && i + 1 < text.size() ? lookup(char(std::tolower(static_cast<unsigned char>(text[i + 1]))))
                                                  : nullptr;
        if (!value) {
            out += text[i];
            continue;
        }
        out += *value;
        ++i;
    }
    return out;
}

}  // namespace

std::string ExpandSfxVariables(const std::string& text, const TSfxFolderContext& c) {
    return ExpandPercent(text, [&c](char v) -> const std::string* {
        switch (v) {
            case 't': return &c.Temp;
            case 'e': return &c.OwnFolder;
            case 'd': return &c.Destination;
            case 'w':
            case 's':
            case 'v': return &c.Home;
            default: return nullptr;
        }
    });
}

std::string ExpandSfxMessage(const std::string& text, const TSfxMessageValues& v) {
    return ExpandPercent(text, [&v](char c) -> const std::string* {
        switch (c) {
            case 'e': return &v.Error;
            case 'd': return &v.Destination;
            case 'n': return &v.Disk;
            case 'f': return &v.File;
            case 's': return &v.Share;
            case 'c': return &v.Host;
            default: return nullptr;
        }
    });
}

TSfxFolderContext SfxFolderContext(const std::string& ownFolder) {
    TSfxFolderContext c;
    c.OwnFolder = ownFolder;
    c.Temp = platform::DefaultTempFolder();
    const char* home = std::getenv("HOME");
    // An unset, empty or relative HOME falls back to the root, so Home always starts with a slash.
    c.Home = home && *home == '/' ? home : "/";
    char cwd[4096];
    c.Current = ::getcwd(cwd, sizeof cwd) ? cwd : "/";
    return c;
}

}  // namespace vornix::sfx
