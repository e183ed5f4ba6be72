/*
 * Turns an encoded text back into the files it carries, in one pass from front to back.
 * ExtractEntries alternates between a header search and DecodeFile; both draw lines from one
 * TLineSource, so each starts where the other stopped reading. Decoded bytes gather in a buffer
 * that is written out in batches, and the entry's verdict is settled once its data has ended. When
 * uu/xx data runs out before its end line, ContinueInNextPart puts the next numbered file under
 * the same line source and the decoding loop carries on.
 */
#include "archiver/formats/text/uudecode.h"

#include <sys/stat.h>

#include <cstring>
#include <optional>

#include "archiver/engine/component/engine_errors.h"
#include "archiver/engine/detect/volume_names.h"
#include "archiver/engine/streams/file_streams.h"
#include "platform/hooks.h"
#include "rtl/datetime.h"
#include "rtl/sysutils.h"

namespace vornix {

namespace {

constexpr Integer kUnexpectedEndOfLine = 25177;
constexpr Integer kEolNotFound = 25178;
constexpr Integer kLineBeforeBegin = 25241;
constexpr size_t kReadBlock = 32 * 1024;
// A threshold tested after each line, not a cap: the buffer can pass it by what one line decodes
// to.
constexpr size_t kFlushAt = 32 * 1024;

// A directory of that name does not count as a part.
bool FileExists(const String& name) {
    struct stat st{};
    return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// Lines of the current part, read in blocks; a line longer than kMaxLine
// is cut there and marked.
class TUUDecode::TLineSource {
public:
    explicit TLineSource(TStream32* stream) : stream_(stream) {}
    // Takes ownership of the new part and frees the one before it; the first stream stays the
    // caller's. Buffered text is dropped, so the old part must have been read to its end.
    void Replace(std::unique_ptr<TStream32> part) {
        owned_ = std::move(part);
        stream_ = owned_.get();
        buf_.clear();
        pos_ = 0;
        eof_ = false;
    }
    // False at the end of the part.
    bool Next(std::string& line, bool& overlong) {
        line.clear();
        overlong = false;
        for (;;) {
            if (pos_ >= buf_.size()) {
                // Text behind the last line feed still counts as a line, while a part that ends in
                // a line feed yields no empty line after it.
                if (eof_ || !Fill()) return !line.empty() || overlong;
            }
            const char* start = buf_.data() + pos_;
            const size_t avail = buf_.size() - pos_;
            const void* lf = std::memchr(start, '\n', avail);
            const size_t take = lf ? size_t(static_cast<const char*>(lf) - start) : avail;
            // A 70000-byte line that starts on a block boundary arrives as 32768, 32768 and 4464
            // bytes. The first two fill the 65536 allowed, the third finds no room and sets the
            // mark. The excess is still read past, so the next call begins on a fresh line.
            const size_t room = kMaxLine - std::min(line.size(), kMaxLine);
            if (take > room) overlong = true;
            line.append(start, std::min(take, room));
            // Dropped bytes and line feeds count too, since progress is measured in text read, not
            // text kept.
            consumed_ += Int64(take + (lf ? 1 : 0));
            pos_ += take + (lf ? 1 : 0);
            if (lf) return true;
        }
    }
    Int64 Consumed() const { return consumed_; }

private:
    bool Fill() {
        buf_.resize(kReadBlock);
        const int64_t n = stream_->Read(buf_.data(), int64_t(buf_.size()));
        buf_.resize(n > 0 ? size_t(n) : 0);
        pos_ = 0;
        if (n <= 0) eof_ = true;
        return n > 0;
    }

    TStream32* stream_;
    std::unique_ptr<TStream32> owned_;
    std::string buf_;
    size_t pos_ = 0;
    bool eof_ = false;
    Int64 consumed_ = 0;
};

void TUUDecode::ExtractEntries(std::unique_ptr<TStream32>& stream, std::unique_ptr<TStream32>& base) {
    if (!stream) return;
    Algorithm = TDecodeMethod::uudecode;
    struct stat st{};
    // The entries of a run share the archive file's own modification time; 0 stands in when it
    // cannot be read.
    dosDate_ = ::stat(GetArchiveFile().c_str(), &st) == 0 ? Integer(rtl::DateTimeToDos(rtl::UnixToLocalDateTime(st.st_mtime)))
                                                          : 0;
    BytesTotal = PackedTotal = ArchiveSize;
    BytesLeft = ArchiveSize;
    try {
        stream->Seek(ArchiveStart > 0 ? ArchiveStart : 0, TSeekOrigin::soBeginning);
        TLineSource src(stream.get());
        std::string line;
        bool overlong = false;
        while (!GetCancel()) {
            TEncodedHeaderScan scan;
            bool found = false;
            // The limit holds for one search: the count starts again behind each decoded file.
            for (Integer n = 0; n < MaxHeaderLines && src.Next(line, overlong); ++n) {
                if (scan.Feed(line)) {
                    found = true;
                    break;
                }
            }
            if (!found || !DecodeFile(src, scan.Header(), base)) break;
        }
    } catch (const E_RAISE&) {
        // Reported where it was raised.
    }
}

bool TUUDecode::DecodeFile(TLineSource& src, const TEncodedHeader& header, std::unique_ptr<TStream32>& base) {
    const String archive = GetArchiveFile();
    std::string line, pending;
    bool overlong = false, pendingOverlong = false;
    TDecodeMap map{};
    char fullLine = 'M';
    bool base64 = header.Form != TEncodedForm::UuXx || Algorithm == TDecodeMethod::B64Decode;
    if (header.Form != TEncodedForm::UuXx) Algorithm = TDecodeMethod::B64Decode;
    if (!base64) {
        // The alphabet: a "table" or "charmap" line, else what the first data
        // line's count character fits.
        if (!src.Next(pending, pendingOverlong)) return false;
        std::string_view alphabet = header.Alphabet;
        if (alphabet.empty()) alphabet = ChooseUuAlphabet(pending);
        // Neither alphabet fits the first data line. Only this file is given up: returning true
        // lets ExtractEntries look for the next header.
        if (alphabet.empty()) {
            ReportArchiveError(rtl::TextToUtf8(header.Name), "", archive, errors::kUnsupportedMethod);
            return true;
        }
        map = MakeDecodeMap(alphabet);
        // A full line carries 45 bytes, so it opens with the character at index 45: 'M' in the uu
        // alphabet, 'h' in the xx one. ContinueInNextPart uses it to find where the data resumes.
        fullLine = alphabet[45];
    }

    String name = rtl::TextToUtf8(header.Name);
    EntryInfo = TEntryInfo{};
    EntryDate = FileDateToDateTime(dosDate_);
    EntryAttr = 0x20;
    if (!SetEntryName(name)) return true;
    // Encoded text keeps no checksum: the verdict is whether the data ended
    // where it should, whole.
    TEntryJob job;
    job.attr = 0x20;
    job.dosDate = dosDate_;
    if (OpenEntry(base, job) != TEntryStep::Opened) return true;

    std::vector<uint8_t> out;
    Int64 written = 0;
    bool ok = true, ended = false, badLineReported = false, writeFailed = false;
    TBase64Decoder b64;
    // A short write is remembered: it stops the loop, fails the entry and makes DecodeFile return
    // false, which ends the run.
    auto flush = [&] {
        if (out.empty() || writeFailed) return;
        const Integer n = WriteProc(base.get(), out.data(), false, 0, Integer(out.size()), 1);
        if (n < Integer(out.size())) {
            writeFailed = true;
            ok = false;
        }
        written += Int64(out.size());
        out.clear();
    };
    // One report per file, however many lines are bad. Decoding goes on with the next line, so the
    // rest is still written, but the entry fails.
    auto badLine = [&] {
        ok = false;
        if (!badLineReported) ReportArchiveError(CurrentEntryName(), "", archive, kUnexpectedEndOfLine);
        badLineReported = true;
    };
    Integer part = 0;
    std::optional<TEncodedHeader> followOn;
    // The line read ahead to choose the alphabet is data as well, so the loop takes it first.
    bool havePending = !pending.empty() || pendingOverlong;
    for (;;) {
        if (GetCancel() || writeFailed) break;
        if (havePending) {
            line.swap(pending);
            overlong = pendingOverlong;
            havePending = false;
        } else if (!src.Next(line, overlong)) {
            // The data goes on in the next numbered part, if there is one.
            TEncodedHeader next;
            if (header.Form != TEncodedForm::UuXx || base64 ||
                !ContinueInNextPart(src, part, fullLine, pending, next))
                break;
            if (!next.Name.empty()) {
                // A part with a "begin" of its own: in a "999" set each part
                // is a file of its own; otherwise the data goes on behind it.
                if (header.PartSet) {
                    // In such a set the end of the part takes the place of an end line.
                    ended = true;
                    followOn = next;
                    break;
                }
                continue;
            }
            havePending = true;
            continue;
        }
        // '-' is outside the Base64 alphabet, so a line opening with "--" cannot be data; it is
        // the boundary behind the part.
        if (header.Form == TEncodedForm::Mime && line.rfind("--", 0) == 0) {
            ended = true;
            break;
        }
        // Tested before decoding, because the decoder would take the equals signs for padding.
        if (header.Form == TEncodedForm::Base64Begin && IsBase64EndLine(line)) {
            ended = true;
            break;
        }
        if (header.Form == TEncodedForm::UuXx && IsUuEndLine(line)) {
            ended = true;
            break;
        }
        // A cut line has lost its tail, so it is failed without being decoded.
        if (overlong) {
            badLine();
        } else if (base64) {
            if (!b64.Line(line, out)) badLine();
        } else if (!WithoutCr(line).empty() && !DecodeUuLine(line, map, out)) {
            badLine();
        }
        if (out.size() >= kFlushAt) flush();
        BytesLeft = ArchiveSize - src.Consumed();
        ReportProgress(src.Consumed(), ArchiveSize, ArchiveSize);
        platform::ProcessMessages();
    }
    flush();
    // Four characters make three bytes: ten characters without padding leave two over, and the
    // entry fails.
    if (base64 && !b64.Finish()) ok = false;
    if (!ended && !GetCancel()) ReportArchiveError(CurrentEntryName(), "", archive, kEolNotFound);
    const bool sizeMatches = !header.Size || *header.Size == written;
    // The verdict is given before CloseEntry finishes the entry.
    if (!ended || !ok || !sizeMatches) FailEntryCrc();
    CloseEntry(base, job);
    if (GetCancel() || writeFailed) return false;
    // Goes one call deeper for each part of the set. `followOn` is passed by reference and stays
    // alive in this frame until that call returns.
    return followOn ? DecodeFile(src, *followOn, base) : true;
}

bool TUUDecode::ContinueInNextPart(TLineSource& src, Integer& part, char fullLine, std::string& pending,
                                   TEncodedHeader& newHeader) {
    const String archive = GetArchiveFile();
    // The caller's count starts at 0, so the first part asked for is number 1.
    ++part;
    String next = MakeNumberedFileName(archive, part, Integer(PartNaming), VolumeLongFilenames);
    // Without a handler a part that is not there simply ends the data.
    if (!OnNextVolume && !FileExists(next)) return false;
    if (!AskNextVolume(next, part)) return false;
    auto file = std::make_unique<TFileStream32>(next, file_mode::kOpenRead | file_mode::kShareDenyWrite);
    if (file->Handle() < 0) {
        ReportArchiveError(next, "", archive, errors::kOpenError);
        return false;
    }
    VolumeName = next;
    src.Replace(std::move(file));
    bool overlong = false;
    std::string line;
    bool first = true;
    while (src.Next(line, overlong)) {
        // Lines ahead of the first full data line are skipped. When the part opens with such a
        // line, that is reported, yet the line is still used as data.
        if (!line.empty() && line[0] == fullLine) {
            if (first) {
                ReportArchiveError(next, "line starting with " + std::to_string(int(uint8_t(fullLine))) +
                                             " found before \"begin\"",
                                   archive, kLineBeforeBegin);
            }
            pending = line;
            return true;
        }
        first = false;
        // A fresh scan for each line: only a header that its "begin" line completes alone is
        // taken, so "table" lines in a further part are not collected.
        TEncodedHeaderScan scan;
        if (line.rfind("begin ", 0) == 0 && scan.Feed(line)) {
            newHeader = scan.Header();
            return true;
        }
    }
    return false;
}

}  // namespace vornix
