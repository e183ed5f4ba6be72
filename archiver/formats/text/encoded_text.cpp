/*
 * Finds where uuencoded, xxencoded or Base64 data starts inside a longer text and decodes it line
 * by line. FindEncodedHeader feeds lines to one TEncodedHeaderScan, which gathers size, alphabet
 * and MIME fields until a begin line, or the blank line after a MIME header, completes the result.
 * For uu and xx data, ChooseUuAlphabet and MakeDecodeMap lead to the map DecodeUuLine needs.
 * TBase64Decoder keeps an unfinished quad between calls, so one decoder must see a part's lines in
 * order. Both decoders append to the caller's vector, and a false return can leave bytes of the
 * bad line there.
 */
#include "archiver/formats/text/encoded_text.h"

#include <algorithm>
#include <cctype>

namespace vornix {

namespace {

constexpr size_t kMaxName = 255;

bool StartsNoCase(std::string_view s, std::string_view what) {
    if (s.size() < what.size()) return false;
    for (size_t i = 0; i < what.size(); ++i)
        if (std::tolower(uint8_t(s[i])) != std::tolower(uint8_t(what[i]))) return false;
    return true;
}

std::string Lower(std::string_view s) {
    std::string r(s);
    std::transform(r.begin(), r.end(), r.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return r;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Stops at the first double quote, then keeps at most 255 bytes; a name that starts with a quote
// becomes empty.
std::string CutName(std::string_view s) {
    if (const size_t q = s.find('"'); q != std::string_view::npos) s = s.substr(0, q);
    return std::string(s.substr(0, std::min(s.size(), kMaxName)));
}

// The value of parameter `key` ("filename", "name") in a MIME header value,
// quoted or not; empty when absent.
std::string MimeParameter(std::string_view value, std::string_view key) {
    // Lowercasing goes byte by byte, so offsets found in this copy also hold in value, from which
    // the name is taken with its case intact. The key must already be lower case.
    const std::string lower = Lower(value);
    size_t at = 0;
    while ((at = lower.find(key, at)) != std::string::npos) {
        // Without this test, a search for "name" would stop inside "filename=a.bin" and return
        // that parameter's value.
        const bool startsWord = at == 0 || lower[at - 1] == ';' || lower[at - 1] == ' ' || lower[at - 1] == '\t';
        size_t p = at + key.size();
        while (p < lower.size() && (lower[p] == ' ' || lower[p] == '\t')) ++p;
        if (!startsWord || p >= lower.size() || lower[p] != '=') {
            at += key.size();
            continue;
        }
        ++p;
        while (p < value.size() && (value[p] == ' ' || value[p] == '\t')) ++p;
        if (p < value.size() && value[p] == '"') {
            const size_t end = value.find('"', p + 1);
            // A quoted value may hold spaces and semicolons; if the closing quote is missing, the
            // rest of the value is taken.
            return CutName(value.substr(p + 1, end == std::string_view::npos ? std::string_view::npos : end - p - 1));
        }
        size_t end = p;
        while (end < value.size() && value[end] != ';' && value[end] != ' ' && value[end] != '\t') ++end;
        return CutName(value.substr(p, end - p));
    }
    return {};
}

}  // namespace

// The returned view points into the text and excludes the LF but keeps a CR. A last line without
// LF is returned whole and moves the position to the end.
std::string_view TTextLines::Next() {
    const size_t start = pos_;
    const size_t lf = text_.find('\n', start);
    if (lf == std::string_view::npos) {
        pos_ = text_.size();
        return text_.substr(start);
    }
    pos_ = lf + 1;
    return text_.substr(start, lf - start);
}

std::string_view WithoutCr(std::string_view line) {
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

bool IsUuEndLine(std::string_view line) {
    line = WithoutCr(line);
    return line.size() == 3 && StartsNoCase(line, "end");
}

// Line rejects "====" unless padding has already been seen, so this marker has to be recognised
// apart from the data.
bool IsBase64EndLine(std::string_view line) { return Trim(WithoutCr(line)) == "===="; }

// The line must not be empty, since front() is read at once; Feed deals with empty lines first.
// The order of the fields array must match the values 0 to 2 given to block_.last.
void TEncodedHeaderScan::AddMimeLine(std::string_view line) {
    std::string* fields[] = {&block_.transferEncoding, &block_.disposition, &block_.contentType};
    if ((line.front() == ' ' || line.front() == '\t') && block_.last >= 0) {
        *fields[block_.last] += ' ';
        *fields[block_.last] += Trim(line);
        return;
    }
    // Forgetting the previous field keeps a folded line under some other header from being
    // appended to it.
    block_.last = -1;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    const std::string name = Lower(Trim(line.substr(0, colon)));
    if (name == "content-transfer-encoding") block_.last = 0;
    else if (name == "content-disposition") block_.last = 1;
    else if (name == "content-type") block_.last = 2;
    if (block_.last < 0) return;
    *fields[block_.last] = std::string(Trim(line.substr(colon + 1)));
    block_.any = true;
}

std::string TEncodedHeaderScan::MimeName() const {
    std::string n = MimeParameter(block_.disposition, "filename");
    return n.empty() ? MimeParameter(block_.contentType, "name") : n;
}

bool TEncodedHeaderScan::Feed(std::string_view raw) {
    const std::string_view line = WithoutCr(raw);
    // Table lines are taken before any other test, because their characters could look like a
    // header or a boundary. Two lines of 32 give the 64 needed; a shorter total is dropped and the
    // alphabet stays as it was.
    if (tableLines_ > 0) {
        table_ += std::string(line.substr(0, std::min<size_t>(line.size(), 32)));
        if (--tableLines_ == 0 && table_.size() == 64) header_.Alphabet = table_;
        return false;
    }
    if (line.empty()) {
        // A blank line ends a MIME header block. It counts as a header only with Base64 encoding
        // and a file name; otherwise the fields are cleared so they cannot mix with a later
        // block's.
        const bool base64 = Lower(Trim(block_.transferEncoding)) == "base64";
        if (block_.any && base64 && !MimeName().empty()) {
            header_.Form = TEncodedForm::Mime;
            header_.Name = MimeName();
            return true;
        }
        block_ = MimeBlock{};
        return false;
    }
    if (line.rfind("--", 0) == 0) {
        block_ = MimeBlock{};
        return false;
    }
    const bool base64Begin = line.rfind("begin-base64 ", 0) == 0;
    if (base64Begin || line.rfind("begin ", 0) == 0) {
        // 13 and 6 are the lengths of the two prefixes. For "begin 644 a.txt", rest is "644
        // a.txt", digits becomes 3 and the name starts at index 4. Prose such as "begin with this"
        // has no digits and is turned down.
        const std::string_view rest = line.substr(base64Begin ? 13 : 6);
        size_t digits = 0;
        while (digits < rest.size() && std::isdigit(uint8_t(rest[digits]))) ++digits;
        if (digits == 0 || digits >= rest.size() || rest[digits] != ' ') return false;
        const std::string name = CutName(rest.substr(digits + 1));
        if (name.empty()) return false;
        header_.Mode = std::string(rest.substr(0, digits));
        header_.PartSet = header_.Mode == "999";
        header_.Name = name;
        header_.Form = base64Begin ? TEncodedForm::Base64Begin : TEncodedForm::UuXx;
        return true;
    }
    if (line.rfind("size ", 0) == 0) {
        const std::string_view v = Trim(line.substr(5));
        // Eighteen digits stay below the int64_t maximum, so the sum below cannot overflow.
        if (v.empty() || v.size() > 18 || !std::all_of(v.begin(), v.end(), [](char c) { return std::isdigit(uint8_t(c)); }))
            return false;
        int64_t size = 0;
        for (char c : v) size = size * 10 + (c - '0');
        header_.Size = size;
        return false;
    }
    if (line == "table") {
        tableLines_ = 2;
        table_.clear();
        return false;
    }
    if (line.rfind("charmap ", 0) == 0 && line.size() >= 8 + 64) {
        header_.Alphabet = std::string(line.substr(8, 64));
        return false;
    }
    AddMimeLine(line);
    return false;
}

bool FindEncodedHeader(std::string_view text, size_t from, int maxLines, TEncodedHeader& out) {
    TTextLines lines(text, from);
    TEncodedHeaderScan scan;
    for (int n = 0; n < maxLines && !lines.AtEnd(); ++n) {
        if (scan.Feed(lines.Next())) {
            // The header also carries a size or alphabet from lines before the begin line, as the
            // scan keeps them across calls.
            out = scan.Header();
            out.DataStart = lines.Position();
            return true;
        }
    }
    out = TEncodedHeader{};
    return false;
}

TDecodeMap MakeDecodeMap(std::string_view alphabet) {
    TDecodeMap map;
    map.fill(-1);
    for (size_t i = alphabet.size(); i-- > 0;) map[uint8_t(alphabet[i])] = int8_t(i);  // the first occurrence wins
    // Lets a space stand for zero when the alphabet doesn't list it; TBase64Decoder takes this
    // back for its own map.
    if (map[uint8_t(' ')] < 0) map[uint8_t(' ')] = 0;
    return map;
}

// Returns the first alphabet that fits the whole line, uu before xx, so a line valid in both is
// read as uu. An empty result means neither fits.
std::string_view ChooseUuAlphabet(std::string_view firstDataLine) {
    const std::string_view line = WithoutCr(firstDataLine);
    if (line.empty()) return {};
    for (std::string_view alphabet : {kUuAlphabet, kXxAlphabet}) {
        const TDecodeMap map = MakeDecodeMap(alphabet);
        const int count = map[uint8_t(line[0])];
        if (count < 0 || count > 45) continue;
        // Each started group of three bytes takes four characters: a count of 45 needs 60, a count
        // of 4 needs 8. The line isn't empty here, so size() - 1 cannot wrap.
        const size_t needed = size_t((count + 2) / 3) * 4;
        if (line.size() - 1 < needed) continue;
        bool inAlphabet = true;
        for (size_t i = 1; i <= needed; ++i) inAlphabet = inAlphabet && map[uint8_t(line[i])] >= 0;
        if (inAlphabet) return alphabet;
    }
    return {};
}

// An empty line or a count of zero succeeds and adds nothing. Characters beyond those the count
// needs are ignored.
bool DecodeUuLine(std::string_view line, const TDecodeMap& map, std::vector<uint8_t>& out) {
    line = WithoutCr(line);
    if (line.empty()) return true;
    const int count = map[uint8_t(line[0])];
    if (count < 0) return false;
    const size_t needed = size_t((count + 2) / 3) * 4;
    if (line.size() - 1 < needed) return false;
    int left = count;
    for (size_t i = 1; i + 3 <= needed && left > 0; i += 4) {
        const int a = map[uint8_t(line[i])], b = map[uint8_t(line[i + 1])], c = map[uint8_t(line[i + 2])],
                  d = map[uint8_t(line[i + 3])];
        if (a < 0 || b < 0 || c < 0 || d < 0) return false;
        // In uu, "0V%T" gives 16, 54, 5 and 52, which pack into 67, 97 and 116, the bytes of
        // "Cat". The casts drop the bits that belong to the neighbouring byte.
        const uint8_t bytes[3] = {uint8_t(a << 2 | b >> 4), uint8_t(b << 4 | c >> 2), uint8_t(c << 6 | d)};
        // The count decides how much of the last group is real: with a count of 4, the second
        // group yields one byte.
        for (int k = 0; k < 3 && left > 0; ++k, --left) out.push_back(bytes[k]);
    }
    return true;
}

TBase64Decoder::TBase64Decoder() : map_(MakeDecodeMap(kBase64Alphabet)) {
    map_[uint8_t(' ')] = -1;  // no space zero in Base64
}

bool TBase64Decoder::Line(std::string_view line, std::vector<uint8_t>& out) {
    for (const char ch : line) {
        const uint8_t c = uint8_t(ch);
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        // After padding, further "=" and white space pass, while other characters fail the line.
        if (ended_) {
            if (c != '=') return false;
            continue;
        }
        if (c == '=') {
            // Padding: the quad ends early; what it holds is complete.
            if (have_ < 2) return false;
            // Two characters hold 12 bits, of which the low 4 are filler: "TQ==" gives 1232, and
            // 1232 >> 4 is 77, "M". Three hold 18 bits, giving two bytes and 2 filler bits.
            if (have_ == 2) out.push_back(uint8_t(quad_ >> 4));
            else out.push_back(uint8_t(quad_ >> 10)), out.push_back(uint8_t(quad_ >> 2));
            quad_ = 0;
            have_ = 0;
            ended_ = true;
            continue;
        }
        const int v = map_[c];
        if (v < 0) return false;
        quad_ = quad_ << 6 | uint32_t(v);
        // A quad may begin on one line and finish on the next, as quad_ and have_ are cleared only
        // once it is complete or padded.
        if (++have_ == 4) {
            out.push_back(uint8_t(quad_ >> 16));
            out.push_back(uint8_t(quad_ >> 8));
            out.push_back(uint8_t(quad_));
            quad_ = 0;
            have_ = 0;
        }
    }
    return true;
}

}  // namespace vornix
