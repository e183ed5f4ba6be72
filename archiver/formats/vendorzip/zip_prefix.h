#pragma once
// Data in front of a zip (a self-extractor stub, or any bytes with the
// offsets adjusted by `zip -A` or not): finding how long it is, and copying
// a zip with its directory offsets moved, so that the writer can work on the
// bare zip and the stub is put back in front byte for byte afterwards.
#include <cstdint>
#include <string>

namespace vornix::vendorzip {

// The bytes in front of the first local header of the single-disk zip at
// `path`, and whether its directory offsets count them (adjusted). False
// when the file is not such a zip or has nothing in front.
bool FindZipPrefix(const std::string& path, int64_t& prefix, bool& adjusted);

// Writes `target`: the first `stubLength` bytes of `stubFile` (none when 0),
// then the zip that starts at `start` in `source`, with every directory
// offset (entries, directory, ZIP64 records) moved by `delta`. False on a
// read or write failure or a zip whose end records cannot be found.
bool WriteZipWithShift(const std::string& source, int64_t start, const std::string& stubFile, int64_t stubLength,
                       int64_t delta, const std::string& target);

}  // namespace vornix::vendorzip
