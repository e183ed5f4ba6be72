#pragma once
// TTurboSearch: SearchText read as a boolean expression of phrases joined by
// the words AND, OR and NOT and grouped by parentheses. Every member (and,
// with stNonArchive, every plain file) is searched for the phrases still
// unfound, and the expression is judged at the member's end: a member whose
// expression holds is one match, reported with the offset of its last hit.
//
// A phrase is marked found only when it was found; the search of a member
// stops early only once the expression's value can no longer change,
// whatever the unfound phrases turn out to be.
#include <memory>
#include <vector>

#include "archiver/formats/search/zip_search.h"

namespace vornix {

// One item of the expression: a phrase or an operator word.
class TPhraseRecTyp : public rtl::TObject {
public:
    Integer Level = 0;      // nesting level (0: outside every parenthesis)
    Byte OperatorCode = 0;  // 0 none, 1 AND, 2 OR, 3 NOT
    Byte IsPhrase = 0;      // 0 marks an operator item
    Byte Found = 0;
    // The parenthesised group the item stands in (0: the whole text).
    Integer Group = 0;
    // What is searched (the phrase after the SearchMode conversion), its
    // compiled form and the bytes kept from the previous block.
    String Bytes;
    TSingleFindSearchObj Finder;
    std::vector<uint8_t> Tail;
};

class TTurboSearch : public TZipSearch {
public:
    explicit TTurboSearch(rtl::TComponent* owner = nullptr);
    ~TTurboSearch() override;

    // (OnNestedTarFile is published by the base.)
    void Search() override;

    // The expression's items, as the last ParseExpression left them: each
    // line's text is the phrase or operator word, its object the item.
    const rtl::TStringList& Items() const { return items_; }
    TPhraseRecTyp* Item(int index) const { return static_cast<TPhraseRecTyp*>(items_.Objects(index)); }

    // Balanced parentheses (by depth, never closing more than were opened)
    // and quotes outside of which they are counted; 25281 or 25280 through
    // OnError otherwise. An empty text fails without a message.
    bool CheckSyntax(const String& text);
    // Splits `text` into items; true when there is at least one.
    bool ParseExpression(const String& text);
    // The expression's value with the found flags as they stand (an unfound
    // phrase counts as absent).
    bool Evaluate() const;

protected:
    Integer SearchBuffer(TCustomDClass* reader, uint8_t* buffer, bool decrypt, Integer crcWidth, Integer count,
                         Integer isEntryData) override;
    void DoChangeSearchFile() override;
    void BeginMember(const String& name, bool& accept, Integer count) override;
    void DoDeactivate() override {}
    void EndMember(TCustomDClass* reader, const String& name, bool crcPass) override;
    bool PrepareSearchText() override;
    void FinishSearchText() override {}

    // Parser steps.
    static Integer TokenLength(const String& text, size_t pos);
    static String NextToken(const String& text, size_t& pos);
    static Byte OperatorCode(const String& word);
    void AddItem(const String& text, Integer level, Byte code, bool phrase, Integer group);
    static bool IsBlank(const String& text);
    // Each phrase through the SearchMode conversion, compiled.
    void ConvertPhrases();

private:
    // Three-valued: 0 false, 1 true, 2 not known yet.
    Byte EvaluateGroup(size_t& index, Integer group, bool unfoundUnknown) const;
    bool InGroup(Integer itemGroup, Integer group) const;
    // True once the value cannot change whatever the unfound phrases hold.
    bool Settled() const;
    void ClearItems();

    rtl::TStringList items_;
    std::vector<std::unique_ptr<TPhraseRecTyp>> owned_;
    // Parent of each group (group 0 is the whole text).
    std::vector<Integer> groupParent_;
    // What the compiled phrases were made from; empty when none are.
    String compiledKey_;
    bool memberSettled_ = false;
    Int64 lastHit_ = -1;
};

}  // namespace vornix
