#pragma once
// A set over an enumeration whose members are small ordinals: member k is bit
// (1 << k) of the storage, so a set written to a file keeps the exact bit
// values the file format defines.
#include <cstdint>
#include <initializer_list>
#include <type_traits>

namespace rtl {

template <typename E, typename Storage = uint32_t>
class TSet {
    static_assert(std::is_enum_v<E>, "TSet needs an enumeration");
    static_assert(std::is_unsigned_v<Storage>, "TSet storage must be unsigned");

public:
    constexpr TSet() = default;
    constexpr TSet(std::initializer_list<E> members) {
        for (E m : members) bits_ |= Bit(m);
    }
    static constexpr TSet FromBits(Storage bits) {
        TSet s;
        s.bits_ = bits;
        return s;
    }

    constexpr Storage Bits() const { return bits_; }
    constexpr bool Contains(E m) const { return (bits_ & Bit(m)) != 0; }
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr void Include(E m) { bits_ |= Bit(m); }
    constexpr void Exclude(E m) { bits_ &= Storage(~Bit(m)); }
    constexpr void Clear() { bits_ = 0; }

    constexpr TSet operator+(TSet o) const { return FromBits(Storage(bits_ | o.bits_)); }
    constexpr TSet operator-(TSet o) const { return FromBits(Storage(bits_ & ~o.bits_)); }
    constexpr TSet operator*(TSet o) const { return FromBits(Storage(bits_ & o.bits_)); }
    constexpr TSet& operator+=(TSet o) { bits_ |= o.bits_; return *this; }
    constexpr TSet& operator-=(TSet o) { bits_ &= Storage(~o.bits_); return *this; }
    constexpr bool operator==(const TSet&) const = default;
    // Subset test: `a <= b` when every member of a is in b.
    constexpr bool operator<=(TSet o) const { return (bits_ & ~o.bits_) == 0; }

    static constexpr Storage Bit(E m) { return Storage(Storage(1) << static_cast<unsigned>(m)); }

private:
    Storage bits_ = 0;
};

}  // namespace rtl
