#pragma once
// TStringList: the ordered string list with attached objects that the code
// passes around for masks, names, passwords and settings. Lookups ignore
// case unless CaseSensitive is set.
#include <functional>
#include <string>
#include <vector>

namespace rtl {

enum class TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList {
public:
    TStringList() = default;
    virtual ~TStringList() = default;
    TStringList(const TStringList&) = default;
    TStringList& operator=(const TStringList&) = default;

    int Count() const { return int(items_.size()); }
    bool Empty() const { return items_.empty(); }
    const std::string& operator[](int i) const { return items_.at(size_t(i)).s; }
    const std::string& Strings(int i) const { return (*this)[i]; }
    void SetString(int i, const std::string& s);
    void* Objects(int i) const { return items_.at(size_t(i)).obj; }
    void SetObject(int i, void* obj) { items_.at(size_t(i)).obj = obj; }

    // Returns the index the string landed at (sorted lists insert in order);
    // -1 when a duplicate was ignored.
    int Add(const std::string& s) { return AddObject(s, nullptr); }
    int AddObject(const std::string& s, void* obj);
    void Insert(int index, const std::string& s, void* obj = nullptr);
    void Delete(int index);
    void Clear() { items_.clear(); }
    void Exchange(int a, int b);
    void Assign(const TStringList& other);
    void AddStrings(const TStringList& other);

    int IndexOf(const std::string& s) const;
    int IndexOfObject(const void* obj) const;
    // Binary search of a sorted list: true and the index when found, else
    // false and the insertion index.
    bool Find(const std::string& s, int& index) const;

    void Sort();
    void CustomSort(const std::function<int(const TStringList&, int, int)>& compare);
    bool Sorted() const { return sorted_; }
    void SetSorted(bool v);
    TDuplicates Duplicates = TDuplicates::dupIgnore;
    bool CaseSensitive() const { return caseSensitive_; }
    void SetCaseSensitive(bool v);

    // Lines joined with LF; setting splits on CR LF, CR or LF.
    std::string Text() const;
    void SetText(const std::string& text);

    // Items separated by commas, those with spaces, commas or quotes quoted.
    std::string CommaText() const;
    void SetCommaText(const std::string& text);
    char Delimiter = ',';
    char QuoteChar = '"';
    std::string DelimitedText() const;
    void SetDelimitedText(const std::string& text);

    // Name=Value items.
    std::string Names(int i) const;
    std::string ValueFromIndex(int i) const;
    std::string Values(const std::string& name) const;
    void SetValue(const std::string& name, const std::string& value);
    int IndexOfName(const std::string& name) const;

    std::vector<std::string> ToVector() const;

    int CompareStrings(const std::string& a, const std::string& b) const;

private:
    struct Item {
        std::string s;
        void* obj = nullptr;
    };
    std::vector<Item> items_;
    bool sorted_ = false;
    bool caseSensitive_ = false;
};

using TStrings = TStringList;

}  // namespace rtl
