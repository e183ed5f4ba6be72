/*
 * Splits the project version supplied by the build at its dots and pads it with "0" to four parts,
 * so 1.2 reads 1.2.0.0.
 */
#include "suite/foundation/program_version.h"

#include <vector>

#ifndef VORNIX_PROJECT_VERSION
#error "the build passes the project version"
#endif

namespace suite {

std::string GetFileVersionText() {
    std::vector<std::string> parts;
    std::string part;
    for (char c : std::string(VORNIX_PROJECT_VERSION)) {
        if (c == '.') {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    // No dot follows the last part, so the loop leaves it to be added here.
    parts.push_back(part);
    while (parts.size() < 4) parts.push_back("0");
    return parts[0] + "." + parts[1] + "." + parts[2] + "." + parts[3];
}

}  // namespace suite
