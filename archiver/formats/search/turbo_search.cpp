/*
 * Searches each member for several phrases and counts it as one match when a boolean expression
 * over them holds. Search turns SearchText into items_, whose records owned_ keeps, and the group
 * tree groupParent_, compiles the phrases, then hands the walk to TZipSearch::Search. That walk
 * calls back: BeginMember resets the records, SearchBuffer marks phrases found block by block, and
 * EndMember evaluates the expression and reports. Parsing and compiling must come before the walk,
 * because PrepareSearchText merely checks that items exist.
 */
#include "archiver/formats/search/turbo_search.h"

#include <algorithm>
#include <string>

#include "rtl/sysutils.h"

namespace vornix {

namespace {

constexpr Integer kOpenQuote = 25280;  // "Open quote, but no close quote"
constexpr Integer kOpenParen = 25281;  // "Open paran, but no close paran"

// Three-valued logic: a phrase not found yet may still be found.
constexpr Byte kFalse = 0, kTrue = 1, kUnknown = 2;

// False decides the result even beside an unknown operand, while true beside unknown stays
// unknown. Settled relies on this to end a member's search early.
Byte And3(Byte a, Byte b) {
    if (a == kFalse || b == kFalse) return kFalse;
    return a == kTrue && b == kTrue ? kTrue : kUnknown;
}
Byte Or3(Byte a, Byte b) {
    if (a == kTrue || b == kTrue) return kTrue;
    return a == kFalse && b == kFalse ? kFalse : kUnknown;
}
Byte Not3(Byte a) { return a == kUnknown ? kUnknown : Byte(a == kTrue ? kFalse : kTrue); }

// One operand folded into a group's running value by the group's operator.
Byte Fold3(Byte v, Byte op, Byte f) {
    // Codes 0 and 1 both mean AND, so operands with no operator between them, as in (a)(b), must
    // both hold. NOT joins two operands: a NOT b means a and not b.
    switch (op) {
        case 2: return Or3(f, v);
        case 3: return And3(Not3(f), v);
        default: return And3(f, v);
    }
}

bool IsDelimiter(char c) { return c == ' ' || c == '"' || c == '(' || c == ')'; }

}  // namespace

TTurboSearch::TTurboSearch(rtl::TComponent* owner) : TZipSearch(owner) {}

TTurboSearch::~TTurboSearch() = default;

// The list is emptied first because its objects are bare pointers to the records in owned_.
void TTurboSearch::ClearItems() {
    items_.Clear();
    owned_.clear();
    groupParent_.clear();
}

void TTurboSearch::Search() {
    SetCancel(false);
    baseOffset_ = 0;
    if (SearchText.empty()) return;
    // A folder search calls this once a file: the phrases are parsed and
    // compiled again only when what they depend on changed.
    const String key = SearchText + '\0' + std::to_string(int(SearchMode)) + (CaseSensitive ? "c" : "i") +
                       std::to_string(OemCodePage());
    if (key != compiledKey_ || items_.Count() == 0) {
        // Emptied before parsing, so a failure or an exception leaves no key that claims compiled
        // phrases.
        compiledKey_.clear();
        ClearItems();
        if (!CheckSyntax(SearchText) || !ParseExpression(SearchText) || items_.Count() == 0) {
            ClearItems();
            return;
        }
        ConvertPhrases();
        compiledKey_ = key;
    }
    // With sfAll the base's EndMember would report a failed checksum on an unencrypted member;
    // with sfFirst it does not.
    SearchFind = TkqvSearchFind::sfFirst;
    // The totals are reported once the items are judged, not by the base.
    TOnSearchFinish finish = std::move(OnFinish);
    OnFinish = nullptr;
    try {
        TZipSearch::Search();
    } catch (...) {
        OnFinish = std::move(finish);
        throw;
    }
    OnFinish = std::move(finish);
    if (OnFinish) OnFinish(this, filesSearched_, matches_, bytesSearched_);
}

// Replaces the base's version, which would compile the whole expression as one phrase. Returning
// false makes the base's Search end before it scans anything.
bool TTurboSearch::PrepareSearchText() {
    // The phrases are converted and compiled already.
    return items_.Count() > 0;
}

// ---- Syntax and parsing ----------------------------------------------------------------------

bool TTurboSearch::CheckSyntax(const String& text) {
    if (text.empty()) return false;
    bool inQuotes = false;
    Int64 depth = 0;
    bool unbalanced = false;
    for (char c : text) {
        if (c == '"') {
            inQuotes = !inQuotes;
        } else if (!inQuotes && c == '(') {
            ++depth;
        } else if (!inQuotes && c == ')') {
            // A parenthesis closed before it was opened never balances.
            if (--depth < 0) unbalanced = true;
        }
    }
    // Parentheses are judged before quotes, so a text with both faults reports 25281 alone. The
    // flag is needed for )( whose depth ends at 0.
    if (unbalanced || depth != 0) {
        ReportArchiveError(GetArchiveFile(), "", "", kOpenParen);
        return false;
    }
    if (inQuotes) {
        ReportArchiveError(GetArchiveFile(), "", "", kOpenQuote);
        return false;
    }
    return true;
}

// A delimiter is a token by itself and a word runs up to the next one: cat (dog gives lengths 3,
// 1, 1 and 3. Zero comes back only at the end of the text, so the parser's loop always advances.
Integer TTurboSearch::TokenLength(const String& text, size_t pos) {
    if (pos >= text.size()) return 0;
    if (IsDelimiter(text[pos])) return 1;
    size_t end = pos;
    while (end < text.size() && !IsDelimiter(text[end])) ++end;
    return Integer(end - pos);
}

String TTurboSearch::NextToken(const String& text, size_t& pos) {
    const Integer n = TokenLength(text, pos);
    String token = text.substr(pos, size_t(n));
    pos += size_t(n);
    return token;
}

Byte TTurboSearch::OperatorCode(const String& word) {
    if (rtl::SameText(word, "AND")) return 1;
    if (rtl::SameText(word, "OR")) return 2;
    if (rtl::SameText(word, "NOT")) return 3;
    return 0;
}

bool TTurboSearch::IsBlank(const String& text) { return rtl::Trim(text).empty(); }

void TTurboSearch::AddItem(const String& text, Integer level, Byte code, bool phrase, Integer group) {
    auto item = std::make_unique<TPhraseRecTyp>();
    item->Level = level;
    item->OperatorCode = code;
    item->IsPhrase = phrase ? 1 : 0;
    item->Group = group;
    // A phrase keeps its inner spaces; those around it only separate it.
    items_.AddObject(phrase ? rtl::Trim(text) : text, item.get());
    owned_.push_back(std::move(item));
}

// Words gather in pending until an operator, a parenthesis or the end of the text flushes them as
// one phrase. For cat AND (dog OR "red fox") the items are cat and AND in group 0, then dog, OR
// and red fox in group 1, and groupParent_ is {-1, 0}.
bool TTurboSearch::ParseExpression(const String& text) {
    ClearItems();
    groupParent_.push_back(-1);  // group 0: the whole text
    std::vector<Integer> open{0};
    Integer level = 0;
    bool inQuotes = false;
    Byte lastCode = 0;
    String pending;
    size_t pos = 0;
    auto flush = [&](Byte code) {
        if (!IsBlank(pending)) AddItem(pending, level, code, true, open.back());
        pending.clear();
    };
    while (pos < text.size()) {
        const String token = NextToken(text, pos);
        if (token == "\"") {
            inQuotes = !inQuotes;
            continue;
        }
        if (token == "(" || token == ")") {
            // Inside quotes a parenthesis is dropped.
            if (inQuotes) continue;
            flush(lastCode);
            if (token == "(") {
                ++level;
                groupParent_.push_back(open.back());
                open.push_back(Integer(groupParent_.size() - 1));
            } else if (open.size() > 1) {
                // The size test keeps group 0 open even when a text with a surplus closing
                // parenthesis is parsed without CheckSyntax.
                --level;
                open.pop_back();
            }
            continue;
        }
        pending += token;
        // There is no look-ahead inside quotes, so a quoted salt AND pepper stays one phrase.
        if (inQuotes) continue;
        // An operator word counts only right after a word of a phrase.
        size_t next = pos;
        while (next < text.size() && text[next] == ' ') ++next;
        const Integer n = TokenLength(text, next);
        const String word = text.substr(next, size_t(n));
        lastCode = OperatorCode(word);
        if (lastCode != 0) {
            flush(0);
            AddItem(word, level, lastCode, false, open.back());
            pos = next + size_t(n);
            if (pos < text.size() && text[pos] == ' ') ++pos;
        }
    }
    flush(0);
    return items_.Count() > 0;
}

void TTurboSearch::ConvertPhrases() {
    const bool text = SearchMode == TkqvSearchMode::smAsc;
    for (int i = 0; i < items_.Count(); ++i) {
        TPhraseRecTyp* item = Item(i);
        if (!item->IsPhrase) continue;
        item->Bytes = ConvertSearchText(items_[i], SearchMode);
        item->Finder.Init(item->Bytes, text, CaseSensitive, OemCodePage());
    }
}

// ---- Evaluation ------------------------------------------------------------------------------

bool TTurboSearch::InGroup(Integer itemGroup, Integer group) const {
    // Climbs from the item's group to the root, whose parent -1 ends the loop, so an item also
    // counts as being in every group that encloses its own.
    for (Integer g = itemGroup; g >= 0; g = groupParent_[size_t(g)])
        if (g == group) return true;
    return false;
}

// Folds from left to right without precedence: a OR b AND c is (a OR b) AND c. A frame starts at
// true with code 0, so its first operand becomes its value. On return index stands at the first
// item outside the group, or at the item count.
Byte TTurboSearch::EvaluateGroup(size_t& index, Integer group, bool unfoundUnknown) const {
    // An explicit stack of open groups, so deep nesting costs no recursion.
    struct Frame {
        Integer group;
        Byte value;
        Byte op;
    };
    std::vector<Frame> stack{{group, kTrue, 0}};
    auto closeTop = [&stack] {
        const Frame done = stack.back();
        stack.pop_back();
        Frame& parent = stack.back();
        parent.value = Fold3(parent.value, parent.op, done.value);
    };
    const size_t count = size_t(items_.Count());
    for (; index < count; ++index) {
        const TPhraseRecTyp* item = Item(int(index));
        if (!InGroup(item->Group, group)) break;
        while (!InGroup(item->Group, stack.back().group)) closeTop();
        // Open the groups between the innermost open one and the item's.
        std::vector<Integer> path;
        // Gathered innermost first and pushed in reverse, so each frame lies on its parent and
        // closeTop folds into the right one.
        for (Integer g = item->Group; g != stack.back().group; g = groupParent_[size_t(g)]) path.push_back(g);
        for (auto it = path.rbegin(); it != path.rend(); ++it) stack.push_back({*it, kTrue, 0});
        if (!item->IsPhrase) {
            stack.back().op = item->OperatorCode;
            continue;
        }
        const Byte f = item->Found ? kTrue : (unfoundUnknown ? kUnknown : kFalse);
        stack.back().value = Fold3(stack.back().value, stack.back().op, f);
    }
    while (stack.size() > 1) closeTop();
    return stack.back().value;
}

bool TTurboSearch::Evaluate() const {
    if (groupParent_.empty()) return false;
    size_t index = 0;
    return EvaluateGroup(index, 0, false) == kTrue;
}

// For a NOT b, finding b gives false whatever a does and settles it; finding a alone leaves it
// open, as b may still come.
bool TTurboSearch::Settled() const {
    if (groupParent_.empty()) return true;
    size_t index = 0;
    return EvaluateGroup(index, 0, true) != kUnknown;
}

// ---- Members and blocks ----------------------------------------------------------------------

void TTurboSearch::DoChangeSearchFile() { TZipSearch::DoChangeSearchFile(); }

void TTurboSearch::BeginMember(const String& name, bool& accept, Integer count) {
    // The records serve every member in turn, so old flags and kept bytes must go; a leftover tail
    // would join the bytes of two members.
    for (auto& item : owned_) {
        item->Found = 0;
        item->Tail.clear();
    }
    lastHit_ = -1;
    TZipSearch::BeginMember(name, accept, count);
    memberSettled_ = Settled();
    memberDone_ = memberSettled_;
}

Integer TTurboSearch::SearchBuffer(TCustomDClass* reader, uint8_t* buffer, bool decrypt, Integer crcWidth,
                                   Integer count, Integer isEntryData) {
    if (count <= 0) return 0;
    // Must come before the scan: it decrypts in place, and both the search and the tails need the
    // plain bytes.
    PrepareBlock(reader, buffer, decrypt, crcWidth, count, isEntryData);
    if (isEntryData == 1) {
        if (InArchive()) bytesSearched_ += count;
        const size_t len = size_t(count);
        if (!memberSettled_ && !GetCancel()) {
            for (auto& item : owned_) {
                if (!item->IsPhrase || item->Found) continue;
                const size_t n = size_t(item->Finder.PatternLength());
                if (n == 0) continue;
                const size_t t = item->Tail.size();
                Int64 hit = -1;
                if (t > 0) {
                    // A phrase that starts in the kept bytes ends in the
                    // block's first n - 1 bytes.
                    std::vector<uint8_t> junction(item->Tail);
                    // With the phrase fox (n = 3), a tail fo and a block starting with x, the
                    // junction matches at 0, which is below t = 2, so the hit lies at baseOffset_
                    // - 2. A match starting at t or later belongs to the block scan below.
                    junction.insert(junction.end(), buffer, buffer + std::min(len, n - 1));
                    const Int64 junctionBase = baseOffset_ - Int64(t);
                    const Int64 skip = std::clamp<Int64>(rangeStart_ - junctionBase, 0, Int64(t));
                    const Int64 h = item->Finder.FindInBuffer(junction.data() + skip, junction.size() - size_t(skip));
                    if (h >= 0 && skip + h < Int64(t)) hit = junctionBase + skip + h;
                }
                if (hit < 0) {
                    const Int64 skip = std::clamp<Int64>(rangeStart_ - baseOffset_, 0, Int64(len));
                    const Int64 h = item->Finder.FindInBuffer(buffer + skip, len - size_t(skip));
                    if (h >= 0) hit = baseOffset_ + skip + h;
                }
                if (hit >= 0 && InRange(hit)) {
                    item->Found = 1;
                    // Phrases are visited in text order, so within one block this ends as the hit
                    // of the last phrase newly found, not as the highest offset.
                    lastHit_ = hit;
                }
            }
            memberSettled_ = Settled();
            // A plain file is read no further once its verdict is known.
            memberDone_ = memberSettled_;
        }
        baseOffset_ += count;
        for (auto& item : owned_) {
            if (!item->IsPhrase || item->Found) continue;
            const size_t n = size_t(item->Finder.PatternLength());
            // An unfinished match can cover at most n - 1 bytes of what was read, so that many are
            // kept. This runs for short blocks too, where KeepTail appends to the earlier bytes.
            KeepTail(item->Tail, buffer, len, n > 0 ? n - 1 : 0);
        }
    }
    BlockDone();
    return count;
}

void TTurboSearch::EndMember(TCustomDClass* reader, const String& name, bool crcPass) {
    // A cancelled member may not have been read to its end, so its unfound phrases prove nothing
    // and it is not judged.
    if (!GetCancel() && Evaluate()) {
        if (firstMatchPending_) {
            firstMatchPending_ = false;
            if (OnMatchInFile) OnMatchInFile(this, archiveFile_);
        }
        ++matches_;
        // A plain file raises no OnMatch: OnMatchInFile alone announces it, and its memberMatches_
        // stays 0.
        if (InArchive()) {
            ++memberMatches_;
            String member = memberName_;
            std::replace(member.begin(), member.end(), '\\', '/');
            if (OnMatch) OnMatch(this, member, lastHit_ < 0 ? 0 : lastHit_);
        }
    }
    // Called last because the base passes memberMatches_ on to OnSearchEnd.
    TZipSearch::EndMember(reader, name, crcPass);
}

}  // namespace vornix
