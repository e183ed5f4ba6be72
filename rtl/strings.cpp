/*
 * Keeps an ordered vector of string and object-pointer pairs that can also be held in sorted
 * order. One comparison, which folds ASCII case unless the list is case-sensitive, serves sorting,
 * binary search and name lookup, so changing the case rule of a sorted list has to re-sort it.
 * Parsing of lines and of delimited text clears the list and feeds the items through Add, so a
 * sorted list orders them and applies its duplicate policy. Object pointers are stored and copied
 * but not deleted here.
 */
#include "rtl/strings.h"

#include <algorithm>

#include "rtl/exceptions.h"
#include "rtl/sysutils.h"

namespace rtl {

// Only the sign of the result has meaning; std::string::compare may return any magnitude.
int TStringList::CompareStrings(const std::string& a, const std::string& b) const {
    return caseSensitive_ ? a.compare(b) : CompareText(a, b);
}

void TStringList::SetString(int i, const std::string& s) {
    // Replacing a string in place could break the order that the binary search in Find relies on.
    if (sorted_) throw EStringListError("Operation not allowed on sorted list");
    items_.at(size_t(i)).s = s;
}

int TStringList::AddObject(const std::string& s, void* obj) {
    // An unsorted list appends without consulting Duplicates, so equal strings can pile up
    // whatever the policy.
    if (!sorted_) {
        items_.push_back({s, obj});
        return Count() - 1;
    }
    int index;
    if (Find(s, index)) {
        switch (Duplicates) {
            case TDuplicates::dupIgnore: return -1;
            case TDuplicates::dupError: throw EStringListError("String list does not allow duplicates");
            case TDuplicates::dupAccept: break;
        }
    }
    // After a miss index is the insertion point; after a hit it is the first equal item, so an
    // accepted duplicate lands in front of its equals.
    items_.insert(items_.begin() + index, {s, obj});
    return index;
}

void TStringList::Insert(int index, const std::string& s, void* obj) {
    if (sorted_) throw EStringListError("Operation not allowed on sorted list");
    // An index equal to Count() is valid and appends.
    if (index < 0 || index > Count()) throw EStringListError("List index out of bounds");
    items_.insert(items_.begin() + index, {s, obj});
}

void TStringList::Delete(int index) {
    if (index < 0 || index >= Count()) throw EStringListError("List index out of bounds");
    items_.erase(items_.begin() + index);
}

void TStringList::Exchange(int a, int b) { std::swap(items_.at(size_t(a)), items_.at(size_t(b))); }

void TStringList::Assign(const TStringList& other) {
    if (&other == this) return;
    items_ = other.items_;
}

void TStringList::AddStrings(const TStringList& other) {
    // The copy lets a list be added to itself: AddObject grows items_, which would invalidate a
    // loop running over it.
    std::vector<Item> copy = other.items_;
    for (auto& it : copy) AddObject(it.s, it.obj);
}

int TStringList::IndexOf(const std::string& s) const {
    if (sorted_) {
        int i;
        return Find(s, i) ? i : -1;
    }
    for (size_t i = 0; i < items_.size(); ++i)
        if (CompareStrings(items_[i].s, s) == 0) return int(i);
    return -1;
}

int TStringList::IndexOfObject(const void* obj) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].obj == obj) return int(i);
    return -1;
}

// The items must already be ordered by CompareStrings. Searching a, c, e for "d": mid 1 is less,
// so lo becomes 2; mid 2 is not, so hi becomes 2; the result is false with index 2, where "d"
// belongs.
bool TStringList::Find(const std::string& s, int& index) const {
    // Lower bound, so the first of several equal items is the one found.
    int lo = 0, hi = Count();
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (CompareStrings(items_[size_t(mid)].s, s) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    index = lo;
    return lo < Count() && CompareStrings(items_[size_t(lo)].s, s) == 0;
}

void TStringList::Sort() {
    std::stable_sort(items_.begin(), items_.end(),
                     [this](const Item& a, const Item& b) { return CompareStrings(a.s, b.s) < 0; });
}

void TStringList::CustomSort(const std::function<int(const TStringList&, int, int)>& compare) {
    // Sort a permutation through the caller's index-based compare, then apply it.
    std::vector<int> order(items_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    // The callback's indexes refer to this list, so items_ has to stay unchanged until the whole
    // order is known.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(*this, a, b) < 0; });
    std::vector<Item> sorted;
    sorted.reserve(items_.size());
    for (int i : order) sorted.push_back(items_[size_t(i)]);
    items_ = std::move(sorted);
}

void TStringList::SetSorted(bool v) {
    // Switching sorting on orders the items at once but keeps duplicates already present;
    // switching it off leaves the order as it is.
    if (v && !sorted_) Sort();
    sorted_ = v;
}

void TStringList::SetCaseSensitive(bool v) {
    caseSensitive_ = v;
    // Order under one case rule need not hold under the other: "B", "a" is sorted by byte value
    // but not when case is ignored.
    if (sorted_) Sort();
}

std::string TStringList::Text() const {
    std::string out;
    for (auto& it : items_) {
        out += it.s;
        // The last item gets its LF too. SetText takes a final break as the end of a line, so no
        // extra empty item appears on reading back.
        out += '\n';
    }
    return out;
}

void TStringList::SetText(const std::string& text) {
    Clear();
    size_t i = 0;
    while (i < text.size()) {
        size_t j = text.find_first_of("\r\n", i);
        if (j == std::string::npos) {
            Add(text.substr(i));
            break;
        }
        Add(text.substr(i, j - i));
        // CR LF counts as one break, so "a\r\n\r\nb" gives a, an empty item and b.
        if (text[j] == '\r' && j + 1 < text.size() && text[j + 1] == '\n') ++j;
        i = j + 1;
    }
}

std::string TStringList::DelimitedText() const {
    std::string out;
    for (size_t i = 0; i < items_.size(); ++i) {
        if (i) out += Delimiter;
        const std::string& s = items_[i].s;
        bool quote = s.empty() && items_.size() > 1;
        for (char c : s)
            if (uint8_t(c) <= ' ' || c == Delimiter || c == QuoteChar) quote = true;
        if (!quote) {
            out += s;
            continue;
        }
        out += QuoteChar;
        for (char c : s) {
            // A quote inside a quoted item is doubled, which is how SetDelimitedText tells it from
            // the closing one.
            if (c == QuoteChar) out += QuoteChar;
            out += c;
        }
        out += QuoteChar;
    }
    return out;
}

void TStringList::SetDelimitedText(const std::string& text) {
    Clear();
    size_t i = 0, n = text.size();
    auto skipBlank = [&] {
        while (i < n && uint8_t(text[i]) <= ' ') ++i;
    };
    skipBlank();
    while (i < n) {
        std::string item;
        if (text[i] == QuoteChar) {
            ++i;
            while (i < n) {
                if (text[i] == QuoteChar) {
                    if (i + 1 < n && text[i + 1] == QuoteChar) {
                        item += QuoteChar;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
        } else {
            while (i < n && uint8_t(text[i]) > ' ' && text[i] != Delimiter) item += text[i++];
        }
        Add(item);
        // Blanks end an unquoted item just as the delimiter does: with a comma, "a b,c" gives
        // three items, while "a , b" gives two.
        skipBlank();
        if (i < n && text[i] == Delimiter) {
            ++i;
            skipBlank();
            // A delimiter at the very end announces one more, empty item: "a," gives a and an
            // empty string.
            if (i >= n) Add("");
        }
    }
}

std::string TStringList::CommaText() const {
    // Working on a copy leaves this list's own Delimiter and QuoteChar alone.
    TStringList copy(*this);
    copy.Delimiter = ',';
    copy.QuoteChar = '"';
    return copy.DelimitedText();
}

void TStringList::SetCommaText(const std::string& text) {
    char d = Delimiter, q = QuoteChar;
    Delimiter = ',';
    QuoteChar = '"';
    SetDelimitedText(text);
    Delimiter = d;
    QuoteChar = q;
}

std::string TStringList::Names(int i) const {
    const std::string& s = (*this)[i];
    size_t eq = s.find('=');
    // The first '=' divides the item, so "a=b=c" has the name a and the value b=c.
    return eq == std::string::npos ? std::string() : s.substr(0, eq);
}

std::string TStringList::ValueFromIndex(int i) const {
    const std::string& s = (*this)[i];
    size_t eq = s.find('=');
    return eq == std::string::npos ? std::string() : s.substr(eq + 1);
}

int TStringList::IndexOfName(const std::string& name) const {
    for (int i = 0; i < Count(); ++i) {
        const std::string& s = items_[size_t(i)].s;
        size_t eq = s.find('=');
        // Items without '=' have no name and are skipped, even when searching for an empty name.
        if (eq != std::string::npos && CompareStrings(s.substr(0, eq), name) == 0) return i;
    }
    return -1;
}

std::string TStringList::Values(const std::string& name) const {
    int i = IndexOfName(name);
    return i < 0 ? std::string() : ValueFromIndex(i);
}

void TStringList::SetValue(const std::string& name, const std::string& value) {
    int i = IndexOfName(name);
    // An empty value removes the first entry of that name, or does nothing when there is none.
    if (value.empty()) {
        if (i >= 0) Delete(i);
        return;
    }
    if (i < 0) {
        Add(name + "=" + value);
    } else {
        items_[size_t(i)].s = name + "=" + value;
    }
}

std::vector<std::string> TStringList::ToVector() const {
    std::vector<std::string> v;
    v.reserve(items_.size());
    for (auto& it : items_) v.push_back(it.s);
    return v;
}

}  // namespace rtl
