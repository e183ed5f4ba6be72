/*
 * Cuts the bytes of consecutive files into one run of 32 KiB blocks per folder, packs each full
 * block and appends it with its CFDATA head to an unlinked spool file. Block borders ignore file
 * borders, so pending_ and history_ carry over from one file to the next, and BeginFile copies
 * them for AbortFile. Folder positions are kept relative to the spool, because the header's length
 * depends on files still to come; Flush adds it at the end. Create must succeed before BeginFile
 * accepts a file, and each file must be ended or aborted before the next.
 */
#include "archiver/formats/cab/cab_builder.h"

#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "archiver/engine/streams/file_streams.h"
#include "rtl/le.h"

namespace vornix {

namespace {

constexpr size_t kBlock = 0x8000;
constexpr size_t kHeader = 36, kFolderRec = 8, kFileRec = 16, kDataRec = 8;
// The largest CFDATA payload readers accept.
constexpr size_t kMaxPayload = kBlock + 6144;

}  // namespace

struct TCabBuilder::Deflater {
    z_stream z{};
    // Set once deflateInit2 has succeeded, so the destructor does not end a stream that was never
    // initialised.
    bool ready = false;
    ~Deflater() {
        if (ready) deflateEnd(&z);
    }
};

TCabBuilder::TCabBuilder() : deflater_(std::make_unique<Deflater>()) {}
TCabBuilder::~TCabBuilder() = default;

// XORs the data as little-endian 32-bit words; the one to three bytes left over form a last word
// with the first of them highest. Bytes 01 02 03 04 05 06 with seed 0 give 0x04030201 ^ 0x0506 =
// 0x04030707. The seed lets a block be summed in pieces.
uint32_t TCabBuilder::Checksum(const uint8_t* data, size_t count, uint32_t seed) {
    uint32_t c = seed;
    size_t i = 0;
    for (; i + 4 <= count; i += 4) c ^= rtl::GetLE32(data + i);
    uint32_t tail = 0;
    for (; i < count; ++i) tail = (tail << 8) | data[i];
    return c ^ tail;
}

bool TCabBuilder::Create(const std::string& spoolFolder, int level) {
    std::string pattern = (spoolFolder.empty() ? std::string("/tmp") : spoolFolder);
    if (pattern.back() != '/') pattern += '/';
    pattern += "cabspoolXXXXXX";
    // mkstemp writes the chosen name over the X's in the string. Once that name is unlinked, the
    // data is reachable through the descriptor alone and goes away with it.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return false;
    ::unlink(pattern.c_str());
    spool_ = std::make_unique<THandleStream32>(fd);
    // Window bits of -15 give raw deflate with a 32 KiB window, exactly one block, so matches can
    // reach into the previous block. A level outside 1..9 is clamped.
    if (deflateInit2(&deflater_->z, std::clamp(level, 1, 9), Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    deflater_->ready = true;
    pending_.reserve(kBlock);
    return true;
}

// Each name takes one more byte for its final NUL. One folder and one file named a.txt give 36 + 8
// + 16 + 5 + 1 = 66 bytes, so the first CFDATA stands at 66.
int64_t TCabBuilder::HeaderBytes() const {
    int64_t n = int64_t(kHeader + kFolderRec * folders_.size());
    for (const File& f : files_) n += int64_t(kFileRec + f.record.Name.size() + 1);
    return n;
}

TCabBuilder::TResult TCabBuilder::BeginFile(const TCabFileRecord& record, int64_t size, rtl::Word compType) {
    if (!spool_ || inFile_) return TResult::WriteFailed;
    if (size < 0 || size > kMaxFolderBytes || files_.size() >= kMaxFiles) return TResult::TooLarge;
    // The copy is taken before a folder change can write out the pending block, so AbortFile
    // undoes that write as well.
    before_.spoolSize = spoolSize_;
    before_.folders = folders_.size();
    before_.last = folders_.empty() ? Folder{} : folders_.back();
    before_.pending = pending_;
    before_.history = history_;

    // A new folder when the method changes or the file would pass the
    // folder's limit; the block in hand ends the old one.
    if (folders_.empty() || folders_.back().compType != compType ||
        folders_.back().bytes + size > kMaxFolderBytes) {
        if (!folders_.empty() && !pending_.empty() && !WriteBlock()) return TResult::WriteFailed;
        if (folders_.size() >= 0xFFFF) return TResult::TooLarge;
        Folder f;
        f.spoolStart = spoolSize_;
        f.compType = compType;
        folders_.push_back(f);
        pending_.clear();
        // The first block of a folder must unpack without earlier data, so it gets no dictionary.
        history_.clear();
    }
    File file;
    file.record = record;
    // Both 32-bit casts fit: the size and the folder's bytes stay within 65535 * 32768 =
    // 2147450880.
    file.size = uint32_t(size);
    file.offset = uint32_t(folders_.back().bytes);
    file.folder = rtl::Word(folders_.size() - 1);
    files_.push_back(std::move(file));
    inFile_ = true;
    expected_ = size;
    got_ = 0;
    return TResult::Ok;
}

TCabBuilder::TResult TCabBuilder::Write(const uint8_t* data, size_t count) {
    if (!inFile_) return TResult::WriteFailed;
    // Refused before a byte is taken, so the counts and the block stay as they were.
    if (got_ + int64_t(count) > expected_) return TResult::TooLarge;
    got_ += int64_t(count);
    folders_.back().bytes += int64_t(count);
    while (count > 0) {
        // Two files of 20000 bytes in one folder share a block: the second adds 12768 bytes to
        // fill it, and its other 7232 wait in pending_.
        const size_t take = std::min(count, kBlock - pending_.size());
        pending_.insert(pending_.end(), data, data + take);
        data += take;
        count -= take;
        if (pending_.size() == kBlock && !WriteBlock()) return TResult::WriteFailed;
    }
    return TResult::Ok;
}

TCabBuilder::TResult TCabBuilder::EndFile() {
    if (!inFile_) return TResult::WriteFailed;
    if (got_ != expected_) {
        AbortFile();
        return TResult::WriteFailed;
    }
    inFile_ = false;
    // What Flush will still write: the last block (at most a stored block
    // of it) and the headers.
    const int64_t total = HeaderBytes() + spoolSize_ + int64_t(kDataRec + kMaxPayload);
    if (total > int64_t(0xFFFFFFFFu)) {
        // AbortFile does nothing unless a file is open, so the flag goes back up first.
        inFile_ = true;
        AbortFile();
        return TResult::TooLarge;
    }
    return TResult::Ok;
}

void TCabBuilder::AbortFile() {
    if (!inFile_) return;
    inFile_ = false;
    files_.pop_back();
    folders_.resize(before_.folders);
    // Write and WriteBlock raised this folder's byte and block counts; its earlier record takes
    // them back.
    if (!folders_.empty()) folders_.back() = before_.last;
    pending_ = before_.pending;
    history_ = before_.history;
    spoolSize_ = before_.spoolSize;
    try {
        spool_->SetSize(spoolSize_);
    } catch (...) {
        // The blocks past spoolSize_ are never copied by Flush.
    }
    spool_->Seek(spoolSize_, TSeekOrigin::soBeginning);
}

bool TCabBuilder::DeflateBlock(std::vector<uint8_t>& out) {
    z_stream& z = deflater_->z;
    // The reset drops the last block's state and dictionary but keeps the level and the window.
    if (deflateReset(&z) != Z_OK) return false;
    // MSZIP: each block is a deflate stream of its own that may refer to
    // the previous block's data.
    if (!history_.empty() && deflateSetDictionary(&z, history_.data(), uInt(history_.size())) != Z_OK) return false;
    out.resize(2 + deflateBound(&z, uLong(pending_.size())) + 16);
    out[0] = 'C';
    out[1] = 'K';
    z.next_in = pending_.data();
    z.avail_in = uInt(pending_.size());
    z.next_out = out.data() + 2;
    z.avail_out = uInt(out.size() - 2);
    const int rc = deflate(&z, Z_FINISH);
    if (rc != Z_STREAM_END) return false;
    out.resize(out.size() - z.avail_out);
    if (out.size() > pending_.size() + 2 + 5) {
        // It did not shrink: one final stored block keeps the size down.
        out.resize(2 + 5 + pending_.size());
        // The final-block bit with type 0, then the length and its complement: 0x8000 and 0x7FFF
        // for a full block. Such a block takes 32775 bytes with its CK, within the 38912 of
        // kMaxPayload.
        out[2] = 0x01;
        rtl::PutLE16(out.data() + 3, uint16_t(pending_.size()));
        rtl::PutLE16(out.data() + 5, uint16_t(~pending_.size()));
        std::memcpy(out.data() + 7, pending_.data(), pending_.size());
    }
    return out.size() <= kMaxPayload;
}

bool TCabBuilder::WriteBlock() {
    Folder& folder = folders_.back();
    const std::vector<uint8_t>* payload = &pending_;
    if (folder.compType == cab_comp::kMsZip) {
        if (!DeflateBlock(packed_)) return false;
        payload = &packed_;
    }
    uint8_t head[kDataRec];
    rtl::PutLE16(head + 4, uint16_t(payload->size()));
    rtl::PutLE16(head + 6, uint16_t(pending_.size()));
    // The checksum covers the payload and both size fields, so the sizes must be in head before
    // this line.
    rtl::PutLE32(head, Checksum(head + 4, 4, Checksum(payload->data(), payload->size(), 0)));
    if (spool_->Write(head, kDataRec) != int64_t(kDataRec)) return false;
    if (!payload->empty() && spool_->Write(payload->data(), int64_t(payload->size())) != int64_t(payload->size()))
        return false;
    spoolSize_ += int64_t(kDataRec + payload->size());
    ++folder.blocks;
    // The finished block becomes the next one's dictionary; swapping reuses both buffers instead
    // of copying.
    history_.swap(pending_);
    pending_.clear();
    return true;
}

bool TCabBuilder::Flush(TStream32& output) {
    if (!spool_ || inFile_) return false;
    if (!folders_.empty() && !pending_.empty() && !WriteBlock()) return false;
    const int64_t headerBytes = HeaderBytes();
    const int64_t total = headerBytes + spoolSize_;
    if (total > int64_t(0xFFFFFFFFu)) return false;
    // Zeroed, so that the reserved fields, the flags and the NUL after each name need no write of
    // their own.
    std::vector<uint8_t> h(size_t(headerBytes), 0);
    uint8_t* p = h.data();
    std::memcpy(p, "MSCF", 4);
    rtl::PutLE32(p + 8, uint32_t(total));
    rtl::PutLE32(p + 16, uint32_t(kHeader + kFolderRec * folders_.size()));
    p[24] = 3;  // version 1.3
    p[25] = 1;
    rtl::PutLE16(p + 26, uint16_t(folders_.size()));
    rtl::PutLE16(p + 28, uint16_t(files_.size()));
    size_t at = kHeader;
    for (const Folder& f : folders_) {
        // Here a spool position becomes a cabinet position: with 66 header bytes, a folder at 500
        // in the spool starts at 566.
        rtl::PutLE32(p + at, uint32_t(headerBytes + f.spoolStart));
        rtl::PutLE16(p + at + 4, uint16_t(f.blocks));
        rtl::PutLE16(p + at + 6, f.compType);
        at += kFolderRec;
    }
    for (const File& f : files_) {
        rtl::PutLE32(p + at, f.size);
        rtl::PutLE32(p + at + 4, f.offset);
        rtl::PutLE16(p + at + 8, f.folder);
        rtl::PutLE16(p + at + 10, f.record.Date);
        rtl::PutLE16(p + at + 12, f.record.Time);
        rtl::PutLE16(p + at + 14, f.record.Attr);
        std::memcpy(p + at + kFileRec, f.record.Name.data(), f.record.Name.size());
        at += kFileRec + f.record.Name.size() + 1;
    }
    if (output.Write(h.data(), int64_t(h.size())) != int64_t(h.size())) return false;
    if (spool_->Seek(0, TSeekOrigin::soBeginning) != 0) return false;
    std::vector<uint8_t> buf(1 << 16);
    int64_t left = spoolSize_;
    while (left > 0) {
        const int64_t want = std::min<int64_t>(left, int64_t(buf.size()));
        if (spool_->Read(buf.data(), want) != want) return false;
        if (output.Write(buf.data(), want) != want) return false;
        left -= want;
    }
    spool_->Seek(spoolSize_, TSeekOrigin::soBeginning);
    return true;
}

}  // namespace vornix
