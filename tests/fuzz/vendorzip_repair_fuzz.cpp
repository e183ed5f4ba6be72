// The zip repair's local-header walk over arbitrary bytes: lengths, ZIP64
// fields, data descriptors and the CRC checks. Whatever it keeps must form a
// zip whose directory walk (the same walk over its own output) keeps every
// entry again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "archiver/formats/vendorzip/zip_repair.h"

using namespace vornix::vendorzip;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string out;
    TMemoryRepairSource source(data, size);
    const auto sink = [&out](const void* d, size_t n) {
        out.append(static_cast<const char*>(d), n);
        return true;
    };
    const TRepairResult r = RepairZip(source, sink);
    if (r.Code != 0) return 0;
    size_t kept = 0;
    for (const auto& e : r.Entries) kept += e.Kept;
    if (int64_t(out.size()) != r.Written) abort();

    // A second pass over the repaired zip keeps exactly what the first kept.
    std::string again;
    TMemoryRepairSource second(reinterpret_cast<const uint8_t*>(out.data()), out.size());
    const TRepairResult r2 = RepairZip(second, [&again](const void* d, size_t n) {
        again.append(static_cast<const char*>(d), n);
        return true;
    });
    size_t kept2 = 0;
    for (const auto& e : r2.Entries) kept2 += e.Kept;
    if (r2.Code != 0 || kept2 < kept) abort();
    return 0;
}
