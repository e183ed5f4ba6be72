
#include "archiver/formats/registered_formats.h"
namespace vornix {
std::vector<TFormatWalker> BhListWalkers() { return {}; }
}  // namespace vornix
