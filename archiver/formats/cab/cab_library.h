#pragma once
// The cabinet library (libmspack) behind one reading run. Its file calls
// come back through our own system table, so the library never opens a path
// by itself: a cabinet it asks for must have been named here (and is read
// through TStreamCabinetFileHandler, every absolute position shifted by the
// cabinet's start offset within its file), and the one output it may open is
// the token Extract hands it, whose bytes go to the caller's sink.
//
// Each run makes its own session: nothing here is shared between
// components, so runs nested inside another run's events stay apart.
#include <functional>
#include <map>
#include <memory>

#include "archiver/formats/cab/cab_globals.h"

struct mscab_decompressor;
struct mscabd_cabinet;
struct mscabd_file;
struct mscabd_folder;

namespace vornix {

class TCabLibrary {
public:
    // Receives decoded bytes; returns false to stop the file (cancel, a
    // failed write).
    using TSink = std::function<bool(const uint8_t* data, Integer count)>;

    TCabLibrary();
    ~TCabLibrary();
    TCabLibrary(const TCabLibrary&) = delete;
    TCabLibrary& operator=(const TCabLibrary&) = delete;

    bool Ready() const { return decompressor_ != nullptr; }
    // Opens the cabinet that starts `startOffset` bytes into `path`; null
    // when it cannot be read (LastError tells why). The cabinet stays the
    // session's until it ends.
    mscabd_cabinet* Open(const String& path, Int64 startOffset);
    // Joins `next` behind the set that `cab` ends; false when they do not
    // belong together.
    bool Append(mscabd_cabinet* cab, mscabd_cabinet* next);
    // Joins `prev` before the set that `cab` begins; false when they do not
    // belong together.
    bool Prepend(mscabd_cabinet* cab, mscabd_cabinet* prev);
    // Decodes one file into `sink`; a library error code (0 on success).
    int Extract(mscabd_file* file, const TSink& sink);
    int LastError() const;

    // The system table's calls land here.
    struct TOpenFile;
    struct TSystem;
    TOpenFile* OpenFile(const char* name, int mode);
    TStreamCabinetFileHandler& Files() { return files_; }
    const TSink* Sink() const { return sink_; }

private:
    TStreamCabinetFileHandler files_;
    std::unique_ptr<TSystem> system_;
    mscab_decompressor* decompressor_ = nullptr;
    // Every cabinet the session may read, with its start offset; the
    // library keeps pointers to these names.
    std::map<String, Int64> cabinets_;
    std::vector<mscabd_cabinet*> opened_;
    const TSink* sink_ = nullptr;
};

// The library's error codes the callers tell apart.
namespace cab_lib_error {
inline constexpr int kOk = 0;
inline constexpr int kOpen = 2;
inline constexpr int kRead = 3;
inline constexpr int kWrite = 4;
inline constexpr int kSignature = 7;
inline constexpr int kDataFormat = 8;
inline constexpr int kChecksum = 9;
inline constexpr int kDecrunch = 11;
}  // namespace cab_lib_error

}  // namespace vornix
