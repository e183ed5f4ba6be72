/*
 * Maps the integer handles used by the cabinet code to file streams: Open puts a stream into
 * streams_ and returns its descriptor, the other handle calls look it up by that number, and Close
 * removes it. Failures that the handler detects come back through err; Open, Read, Write and Seek
 * clear errno first, so that an old value cannot pass for a new error. The cabinet exception and
 * the packing of compression words follow at the end.
 */
#include "archiver/formats/cab/cab_globals.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fmt/format.h>

namespace vornix {

namespace {

// The last OS error as the handler reports it; never 0 after a failure.
Integer LastError() { return errno != 0 ? Integer(errno) : -1; }

}  // namespace

Integer TStreamCabinetFileHandler::Open(const String& name, Integer flags, Integer, Integer& err) {
    rtl::Word mode = file_mode::kCreate;
    // Create wins over the access flags, and read-write over write-only; with none of them the
    // file opens for reading.
    if (!(flags & cab_open::kCreate)) {
        mode = (flags & cab_open::kReadWrite)   ? file_mode::kOpenReadWrite
               : (flags & cab_open::kWriteOnly) ? file_mode::kOpenWrite
                                                : file_mode::kOpenRead;
        // Linux has no share locks: exclusive and deny-none open alike.
        mode |= (flags & cab_open::kExclusive) ? file_mode::kShareDenyWrite : file_mode::kShareDenyNone;
    }
    errno = 0;
    auto stream = std::make_unique<TFileStream32>(name, mode);
    if (stream->Handle() < 0) {
        err = -1;
        return -1;
    }
    const Integer handle = stream->Handle();
    streams_.push_back(std::move(stream));
    err = 0;
    return handle;
}

TFileStream32* TStreamCabinetFileHandler::StreamOf(Integer handle) const {
    for (const auto& s : streams_)
        if (s->Handle() == handle) return s.get();
    return nullptr;
}

Integer TStreamCabinetFileHandler::Read(Integer handle, void* buffer, Integer count, Integer& err) {
    TFileStream32* s = StreamOf(handle);
    if (!s) {
        err = -1;
        return 0;
    }
    int64_t got = 0;
    errno = 0;
    try {
        got = count > 0 ? s->Read(buffer, count) : 0;
    } catch (const rtl::Exception&) {
        got = -1;
    }
    if (got < 0) {
        err = LastError();
        return 0;
    }
    // A short read is an error only if errno was set. With 40 of 100 bytes read and errno 0,
    // LastError yields -1 and the next line turns it back into 0.
    err = got == count ? 0 : LastError();
    if (got != count && errno == 0) err = 0;  // the end of the file
    return Integer(got);
}

Integer TStreamCabinetFileHandler::Write(Integer handle, const void* buffer, Integer count, Integer& err) {
    TFileStream32* s = StreamOf(handle);
    if (!s) {
        err = -1;
        return 0;
    }
    errno = 0;
    const int64_t put = count > 0 ? s->Write(buffer, count) : 0;
    // Unlike a short read, a short write is an error even with errno 0; err is then -1.
    err = put == count ? 0 : LastError();
    return Integer(std::max<int64_t>(put, 0));
}

Integer TStreamCabinetFileHandler::Close(Integer handle, Integer& err) {
    err = 0;
    auto it = std::find_if(streams_.begin(), streams_.end(), [handle](const auto& s) { return s->Handle() == handle; });
    if (it == streams_.end()) {
        err = -1;
        return 0;
    }
    try {
        (*it)->Finish();
    } catch (const rtl::Exception&) {
        err = LastError();
    }
    // The stream goes even when Finish failed, so the handle must not be used again.
    streams_.erase(it);
    return 0;
}

Int64 TStreamCabinetFileHandler::Seek(Integer handle, Int64 distance, Integer origin, Integer& err) {
    TFileStream32* s = StreamOf(handle);
    if (!s) {
        err = -1;
        return 0;
    }
    const TSeekOrigin from = origin == 1 ? TSeekOrigin::soCurrent : origin == 2 ? TSeekOrigin::soEnd : TSeekOrigin::soBeginning;
    errno = 0;
    const Int64 pos = s->Seek(distance, from);
    // Only a seek from the start has a known target to compare with; for the others just a
    // negative position counts as failure.
    err = (origin == 0 && pos != distance) || pos < 0 ? LastError() : 0;
    return pos;
}

Integer TStreamCabinetFileHandler::Delete(const String& name, Integer& err) {
    err = ::unlink(name.c_str()) == 0 ? 0 : LastError();
    return 0;
}

ECabinetError::ECabinetError(Integer code, Integer type)
    : rtl::Exception(fmt::format("Cabinet error {} (type {})", code, type)), ErrorCode(code), ErrorType(type) {}

void RaiseCabinetError(Integer code, Integer type) { throw ECabinetError(code, type); }

// Window bits of 21 give 0x1503.
Word CompressionTypeLzx(Integer windowBits) { return Word(Word(windowBits) << 8 | 3); }

// Memory 18, level 4 and type 2 give 0x1242. The level must stay within 0..15 to keep out of the
// memory byte.
Word CompressionTypeQuantum(Integer memory, Integer level, Integer type) {
    return Word(Word(memory) << 8 | Word(level) << 4 | Word(type));
}

}  // namespace vornix
