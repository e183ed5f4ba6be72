#pragma once
#include <string>

namespace suite {

// The build's version as "major.minor.release.build".
std::string GetFileVersionText();

}  // namespace suite
