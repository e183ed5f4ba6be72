#pragma once
// What the cabinet reader and writer share: the file handler the cabinet
// library's file calls go through, the cabinet error, and the two routines
// that form the compression-type word (TCOMP) of an added file.
#include <memory>
#include <vector>

#include "archiver/engine/component/pack_globals.h"
#include "archiver/engine/streams/file_streams.h"
#include "rtl/component.h"
#include "rtl/exceptions.h"

namespace vornix {

// Open flags of TCabinetFileHandler::Open (the C runtime's values).
namespace cab_open {
inline constexpr Integer kWriteOnly = 0x0001;
inline constexpr Integer kReadWrite = 0x0002;
inline constexpr Integer kCreate = 0x0100;
inline constexpr Integer kExclusive = 0x0400;
inline constexpr Integer kBinary = 0x8000;
}  // namespace cab_open

// File calls by handle; every operation reports through `err` (0 or an OS
// error, -1 for a handle it does not know).
class TCabinetFileHandler : public rtl::TComponent {
public:
    explicit TCabinetFileHandler(rtl::TComponent* owner = nullptr) : rtl::TComponent(owner) {}
    virtual Integer Open(const String& name, Integer flags, Integer mode, Integer& err) = 0;
    virtual Integer Read(Integer handle, void* buffer, Integer count, Integer& err) = 0;
    virtual Integer Write(Integer handle, const void* buffer, Integer count, Integer& err) = 0;
    virtual Integer Close(Integer handle, Integer& err) = 0;
    virtual Int64 Seek(Integer handle, Int64 distance, Integer origin, Integer& err) = 0;
    virtual Integer Delete(const String& name, Integer& err) = 0;
};

// The handler over TFileStream32 objects, found by their descriptor.
class TStreamCabinetFileHandler : public TCabinetFileHandler {
public:
    explicit TStreamCabinetFileHandler(rtl::TComponent* owner = nullptr) : TCabinetFileHandler(owner) {}
    Integer Open(const String& name, Integer flags, Integer mode, Integer& err) override;
    Integer Read(Integer handle, void* buffer, Integer count, Integer& err) override;
    Integer Write(Integer handle, const void* buffer, Integer count, Integer& err) override;
    Integer Close(Integer handle, Integer& err) override;
    Int64 Seek(Integer handle, Int64 distance, Integer origin, Integer& err) override;
    Integer Delete(const String& name, Integer& err) override;
    // The stream of `handle`; null when it is not open here.
    TFileStream32* StreamOf(Integer handle) const;
    int OpenCount() const { return int(streams_.size()); }

private:
    std::vector<std::unique_ptr<TFileStream32>> streams_;
};

// A failure of the cabinet library that has no numbered text of its own.
class ECabinetError : public rtl::Exception {
public:
    ECabinetError(Integer code, Integer type);
    Integer ErrorCode;
    Integer ErrorType;
};
[[noreturn]] void RaiseCabinetError(Integer code, Integer type);

// TCOMP words: 0 none, 1 MSZIP, 3 LZX with its window bits in the high
// byte; Quantum's memory and level beside its type.
Word CompressionTypeLzx(Integer windowBits);
Word CompressionTypeQuantum(Integer memory, Integer level, Integer type);

}  // namespace vornix
