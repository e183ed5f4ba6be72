/*
 * Connects libmspack to the session through a table of plain callbacks. When the library wants a
 * file, SysOpen leads to OpenFile, which makes a TOpenFile; the other file callbacks get that
 * object back and pass the work to files_ or, for output, to the sink. Offsets are translated on
 * the way: the library counts from the start of the cabinet, the handler from the start of the
 * file around it. The table and each open file point to their TCabLibrary, which has to outlive
 * them.
 */
#include "archiver/formats/cab/cab_library.h"

#include <mspack.h>

#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace vornix {

namespace {

// The name Extract hands the library for its output; no real path can be
// equal to it (it starts with a control character).
const char kOutputToken[] = "\x01output";

// The header repeats these codes so that its users need no mspack.h; a mismatch with the library
// stops the build here.
static_assert(cab_lib_error::kOpen == MSPACK_ERR_OPEN && cab_lib_error::kRead == MSPACK_ERR_READ &&
              cab_lib_error::kWrite == MSPACK_ERR_WRITE && cab_lib_error::kSignature == MSPACK_ERR_SIGNATURE &&
              cab_lib_error::kDataFormat == MSPACK_ERR_DATAFORMAT && cab_lib_error::kChecksum == MSPACK_ERR_CHECKSUM &&
              cab_lib_error::kDecrunch == MSPACK_ERR_DECRUNCH);


}  // namespace

// What the library holds as its mspack_file. An input has a handle and, in shift, the cabinet's
// start offset; for the output both keep their defaults and the bytes go to the sink.
struct TCabLibrary::TOpenFile {
    TCabLibrary* session = nullptr;
    bool output = false;
    Integer handle = -1;
    Int64 shift = 0;
};

// The system table first, so the library's pointer to it leads back to the
// session.
struct TCabLibrary::TSystem {
    mspack_system table{};
    TCabLibrary* session = nullptr;
};

namespace {

TCabLibrary::TOpenFile* FileOf(mspack_file* f) { return reinterpret_cast<TCabLibrary::TOpenFile*>(f); }

mspack_file* SysOpen(mspack_system* self, const char* name, int mode) {
    TCabLibrary* session = reinterpret_cast<TCabLibrary::TSystem*>(self)->session;
    return reinterpret_cast<mspack_file*>(session->OpenFile(name, mode));
}

void SysClose(mspack_file* f) {
    TCabLibrary::TOpenFile* file = FileOf(f);
    if (!file) return;
    if (!file->output) {
        Integer err = 0;
        file->session->Files().Close(file->handle, err);
    }
    delete file;
}

int SysRead(mspack_file* f, void* buffer, int bytes) {
    TCabLibrary::TOpenFile* file = FileOf(f);
    if (!file || file->output || bytes < 0) return -1;
    Integer err = 0;
    const Integer got = file->session->Files().Read(file->handle, buffer, bytes, err);
    // Zero bytes without an error is the end of the file; with an error the library has to get -1.
    if (got == 0 && err != 0) return -1;
    return got;
}

int SysWrite(mspack_file* f, void* buffer, int bytes) {
    TCabLibrary::TOpenFile* file = FileOf(f);
    if (!file || !file->output || bytes < 0) return -1;
    const TCabLibrary::TSink* sink = file->session->Sink();
    // A sink that returns false turns into a write error, which makes the library give up the
    // file.
    if (!sink || !(*sink)(static_cast<const uint8_t*>(buffer), bytes)) return -1;
    return bytes;
}

int SysSeek(mspack_file* f, off_t offset, int mode) {
    TCabLibrary::TOpenFile* file = FileOf(f);
    if (!file || file->output) return -1;
    Int64 distance = offset;
    // Positions the library asks for are within the cabinet; the cabinet
    // may stand behind a stub.
    if (mode == MSPACK_SYS_SEEK_START) {
        if (offset < 0) return -1;
        // With a cabinet 1000 bytes into its file, position 36 becomes 1036, and SysTell turns
        // 1036 back into 36. Relative seeks need no shift, but a result before the cabinet's start
        // is refused below.
        distance += file->shift;
    }
    Integer err = 0;
    const Int64 pos = file->session->Files().Seek(file->handle, distance, mode, err);
    if (pos < file->shift || err != 0) return -1;
    return 0;
}

off_t SysTell(mspack_file* f) {
    TCabLibrary::TOpenFile* file = FileOf(f);
    if (!file || file->output) return -1;
    Integer err = 0;
    const Int64 pos = file->session->Files().Seek(file->handle, 0, 1, err);
    return pos < file->shift ? -1 : off_t(pos - file->shift);
}

void SysMessage(mspack_file*, const char*, ...) {}
void* SysAlloc(mspack_system*, size_t bytes) { return std::malloc(bytes); }
void SysFree(void* p) { std::free(p); }
// The source comes first here, the reverse of memmove's order.
void SysCopy(void* src, void* dest, size_t bytes) { std::memmove(dest, src, bytes); }

}  // namespace

TCabLibrary::TCabLibrary() : system_(std::make_unique<TSystem>()) {
    // SysOpen casts the table's address to TSystem, which holds only while table is the first
    // member of a standard-layout type.
    static_assert(std::is_standard_layout_v<TSystem>);
    mspack_system& t = system_->table;
    t.open = SysOpen;
    t.close = SysClose;
    t.read = SysRead;
    t.write = SysWrite;
    t.seek = SysSeek;
    t.tell = SysTell;
    t.message = SysMessage;
    t.alloc = SysAlloc;
    t.free = SysFree;
    t.copy = SysCopy;
    t.null_ptr = nullptr;
    system_->session = this;
    decompressor_ = mspack_create_cab_decompressor(&system_->table);
}

TCabLibrary::~TCabLibrary() {
    // Closing calls back into the table, so it has to happen here, while system_ and files_ still
    // exist.
    if (decompressor_) {
        // A joined set is closed once, through any of its cabinets.
        for (mscabd_cabinet* cab : opened_) decompressor_->close(decompressor_, cab);
        mspack_destroy_cab_decompressor(decompressor_);
    }
}

TCabLibrary::TOpenFile* TCabLibrary::OpenFile(const char* name, int mode) {
    if (!name) return nullptr;
    auto file = std::make_unique<TOpenFile>();
    file->session = this;
    if (mode == MSPACK_SYS_OPEN_WRITE) {
        // The one output there is; never a path of the file system.
        if (std::strcmp(name, kOutputToken) != 0 || !sink_) return nullptr;
        file->output = true;
        return file.release();
    }
    if (mode != MSPACK_SYS_OPEN_READ) return nullptr;
    const auto known = cabinets_.find(name);
    if (known == cabinets_.end()) return nullptr;
    Integer err = 0;
    file->handle = files_.Open(known->first, cab_open::kBinary, 0, err);
    if (file->handle < 0) return nullptr;
    file->shift = known->second;
    // A fresh handle stands at the start of the file, but the library expects to begin at the
    // cabinet's first byte.
    if (files_.Seek(file->handle, file->shift, 0, err) != file->shift) {
        files_.Close(file->handle, err);
        return nullptr;
    }
    // Ownership passes to the library, which hands the object to SysClose for deletion.
    return file.release();
}

mscabd_cabinet* TCabLibrary::Open(const String& path, Int64 startOffset) {
    if (!decompressor_) return nullptr;
    // Map keys do not move when others are added, so the name passed on below stays valid for the
    // session. Opening a path again replaces its offset, and later opens of that path use the new
    // one; a negative offset counts as 0.
    const auto it = cabinets_.insert_or_assign(path, startOffset < 0 ? 0 : startOffset).first;
    mscabd_cabinet* cab = decompressor_->open(decompressor_, it->first.c_str());
    if (cab) opened_.push_back(cab);
    return cab;
}

bool TCabLibrary::Append(mscabd_cabinet* cab, mscabd_cabinet* next) {
    if (!decompressor_ || decompressor_->append(decompressor_, cab, next) != MSPACK_ERR_OK) return false;
    // Now one set with `cab`: closing that frees it too.
    std::erase(opened_, next);
    return true;
}

bool TCabLibrary::Prepend(mscabd_cabinet* cab, mscabd_cabinet* prev) {
    if (!decompressor_ || decompressor_->prepend(decompressor_, cab, prev) != MSPACK_ERR_OK) return false;
    // After a failed join prev stays in opened_, so the destructor closes it on its own.
    std::erase(opened_, prev);
    return true;
}

int TCabLibrary::Extract(mscabd_file* file, const TSink& sink) {
    if (!decompressor_) return MSPACK_ERR_ARGS;
    // Set for this call alone: OpenFile refuses the output while it is null, and the caller's sink
    // need not outlive the function.
    sink_ = &sink;
    const int rc = decompressor_->extract(decompressor_, file, kOutputToken);
    sink_ = nullptr;
    return rc;
}

int TCabLibrary::LastError() const { return decompressor_ ? decompressor_->last_error(decompressor_) : MSPACK_ERR_ARGS; }

}  // namespace vornix
