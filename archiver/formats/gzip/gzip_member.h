#pragma once
// The head of a gzip or compress file as every gzip-family reader sees it:
// the member header (through the codecs' one gzip header parser), the
// compress flags, where the data starts, and the entry name rule. The
// extractor, the catalogue and the writer's naming share it, so listed and
// extracted names agree.
#include <cstdint>
#include <string>

#include "archiver/codecs/inflate64.h"
#include "archiver/codecs/lzw_compress.h"
#include "archiver/engine/streams/stream32.h"
#include "rtl/types.h"

namespace vornix {

enum class TGzipKind : uint8_t { gkNone, gkGzip, gkCompress, gkOther };

struct TGzipFileHead {
    TGzipKind kind = TGzipKind::gkNone;
    GzipMemberHeader member;  // gzip: the first member's header
    LzwParams lzw;            // compress: the flags byte
    // kEntryOk, or why the header cannot be used: kEntryInputEnded (a field
    // runs past the file), kEntryInvalidData (header CRC or reserved flag
    // bits), kLzwBadParams (compress flags).
    int status = kEntryOk;
    rtl::Int64 dataOffset = 0;  // the first byte of packed data
    rtl::Int64 fileSize = 0;

    uint8_t Method() const { return member.fixed[2]; }
    uint8_t Flags() const { return member.fixed[3]; }
    uint32_t MTime() const;
    uint8_t ExtraFlags() const { return member.fixed[8]; }
    bool HasName() const { return kind == TGzipKind::gkGzip && (Flags() & 0x08) != 0; }
};

inline constexpr uint8_t kGzipFlagText = 0x01;
inline constexpr uint8_t kGzipFlagEncrypted = 0x20;
inline constexpr uint8_t kGzipFlagReserved = 0xC0;

// Reads the head of the file from its start. The stream is left anywhere.
TGzipFileHead ReadGzipFileHead(TStream32& stream);

// A name block some writers put behind the last member: the name bytes,
// then 1F 8B 00 00 and the name's length (32 bits). `name` is the block's
// text up to its first zero byte; `trailerAt` is where the last member's
// CRC-32 and size stand (in front of the block, or the last 8 bytes).
struct TGzipTail {
    bool hasName = false;
    std::string name;
    rtl::Int64 trailerAt = -1;  // -1: the file is too short for a trailer
};
TGzipTail ReadGzipTail(const TReadAt& readAt, rtl::Int64 fileSize);

// A stored FNAME as a name: its last path component (as `gunzip -N` takes
// it), read as UTF-8 when valid, else as Latin-1.
rtl::String GzipStoredName(const std::string& raw);

// The entry name of a gzip-family file `archivePath` with the stored name
// (empty when the header has none, and for compress): the stored name, else
// the file's own name, through the rule by its last extension: ".tgz"
// becomes ".tar", ".z" and the archive file's own extension come off, a
// ".tar" name stays; otherwise the text flag adds ".txt" (unless the name
// already ends in it). Only the last extension counts: notes.v2.tar.gz
// gives notes.v2.tar, data.2024.Z gives data.2024.
rtl::String GzipEntryName(const rtl::String& storedName, const rtl::String& archivePath, bool textFlag);

}  // namespace vornix
