#include "suite/foundation/scrambler.h"

#include <cstdint>

#include "platform/random.h"
#include "rtl/exceptions.h"

namespace suite {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

struct Shift {
    int parity;  // the digit at position 6
    int amount;  // the digit at the position that position 7 names
};

bool ReadShift(std::string_view key, Shift& out) {
    if (key.size() < 7 || !IsDigit(key[5]) || !IsDigit(key[6])) return false;
    const int q = key[6] - '0';
    if (q == 0 || size_t(q) > key.size() || !IsDigit(key[size_t(q) - 1])) return false;
    out.parity = key[5] - '0';
    out.amount = key[size_t(q) - 1] - '0';
    return true;
}

// Swaps each pair of bytes and moves both by d (modulo 256); a last odd byte
// stays as it is. Its own inverse with -d.
std::string PairWalk(std::string_view text, int d) {
    std::string out(text);
    for (size_t i = 0; i + 1 < out.size(); i += 2) {
        const uint8_t a = uint8_t(text[i]), b = uint8_t(text[i + 1]);
        out[i] = char(uint8_t(b + d));
        out[i + 1] = char(uint8_t(a + d));
    }
    return out;
}

uint32_t Draw(uint32_t below) {
    // Uniform without modulo bias; the kernel's generator is cheap enough.
    const uint32_t limit = UINT32_MAX - UINT32_MAX % below;
    uint32_t v;
    do platform::FillRandom(&v, sizeof v);
    while (v >= limit);
    return v % below;
}

}  // namespace

std::string NewRecordKey() {
    std::string key(10, ' ');
    for (char& c : key) c = char(32 + Draw(91));  // codes 32 to 122
    int q = int(Draw(5));
    if (q == 0) q = 1;
    key[6] = char('0' + q);
    const char parity = char('0' + Draw(9));
    key[5] = parity;
    key[7] = parity;
    key[8] = char('A' + Draw(26));
    key[9] = char('a' + Draw(26));
    int s = int(Draw(3));
    if (s == 0) s = 4;
    key[size_t(q) - 1] = char('0' + s);
    return key;
}

bool RecordKeyIsValid(std::string_view key) {
    Shift s;
    return ReadShift(key, s);
}

std::string ScrambleField(std::string_view text, std::string_view key) {
    Shift s;
    if (!ReadShift(key, s)) throw rtl::EConvertError("Invalid record key");
    std::string plain(text);
    if (plain.size() == 1) plain += kShortFieldPad;
    if (plain.empty()) return std::string(kEmptyFieldMarker);
    return PairWalk(plain, s.parity % 2 == 0 ? s.amount : -s.amount);
}

std::string UnscrambleField(std::string_view text, std::string_view key) {
    if (text.empty()) return {};
    Shift s;
    if (!ReadShift(key, s)) return std::string(kCorruptFieldText);
    if (text == kEmptyFieldMarker) return {};
    std::string plain = PairWalk(text, s.parity % 2 == 0 ? -s.amount : s.amount);
    if (plain.size() == 5 && std::string_view(plain).substr(1) == kShortFieldPad) plain.resize(1);
    return plain;
}

}  // namespace suite
