#pragma once
// The routines every window of the parking program opens, posts, deletes,
// clears and exports its tables with, so each table is left in the same
// state for the next window and every failure shows the same message (through
// the platform prompter). Progress goes to a status bar through a hook, so
// the routines run without a window too.
#include <cstdint>
#include <string>
#include <vector>

#include "rtl/variant.h"
#include "suite/data/dataset.h"
#include "suite/data/query.h"

namespace suite {

// What the routines write progress into: a simple text, or panels.
class StatusBar {
public:
    virtual ~StatusBar() = default;
    virtual void SetSimpleText(const std::string& text) = 0;
    // True: the simple text shows; false: the panels do.
    virtual void SetSimplePanel(bool simple) = 0;
    virtual void SetPanelText(int index, const std::string& text) = 0;
    virtual void Repaint() {}
};

// The main window's status bar (none until the start-up sets it).
StatusBar* MainStatusBar();
StatusBar* SetMainStatusBar(StatusBar* bar);

// The maker's support line, shown when a table routine has finished.
extern const char* const SupportContactText;

// Opens (or refreshes) the dataset and sets its index and filter: "-" leaves
// either unchanged, an empty filter removes the filter. Automatic calculated
// fields are left off.
void OpenTableFiltered(data::TDataSet& ds, const std::string& filter, const std::string& indexName, StatusBar* bar);
// Closes the dataset and clears its filter and index name.
void CloseTable(data::TDataSet& ds, StatusBar* bar);
// Posts a pending edit or insert; with `expectedCode` not 0 a record whose
// Codigo differs is not written.
bool PostRecordChecked(int64_t expectedCode, data::TDataSet& ds);
// Asks, checks the dependent tables (each filtered on its key field equal to
// `key`), deletes the current record and logs it in `logTable`, the deletion
// and the log row in one transaction. The deleted record's Codigo; 0 when
// nothing was done (no records, or dependent records); -1 when refused,
// cancelled or failed.
int64_t DeleteRecordChecked(data::TTable& table, data::TDataSet& logTable, const rtl::Variant& key,
                            const std::string& displayField, bool userMayDelete,
                            const std::vector<data::TTable*>& dependents,
                            const std::vector<std::string>& dependentKeyFields);
// Clears Flag in the records marked `flag` (every marked record when empty).
void ClearFlagColumn(data::TTable& table, const std::string& flag);
// Deletes every record of the table.
void EmptyTableRecords(data::TTable& table);
// Writes the listed fields (';' between names) of every record of the table
// or the query to a text file, one line per record, values separated by
// `separator`. A value holding the separator, a double quote or a line break
// is quoted as RFC 4180 says; every other value is written as it is.
void ExportToTextFile(data::TTable* table, data::TQuery* query, char separator, const std::string& fieldList,
                      const std::string& header, const std::string& filter, const std::string& indexName,
                      const std::string& fileName);
// Run by the data modules after every post and delete; it has nothing to do.
void AfterPostHook(data::TDataSet& ds);

// Combo items carry their record's code: display text + " |:" + code + ":|".
std::string ComboItemText(const std::string& display, const std::string& code);
// The code of an item's text (`codeWanted`), or its display text; "" for a
// text without a code.
std::string ComboItemPart(const std::string& itemText, bool codeWanted);
// Selects the items one after the other (`itemIndex`) up to the first whose
// code is `code` and returns its index; when none is, the last stays
// selected and the answer is 0. EConvertError for a code that is no number.
int ComboIndexOfCode(const std::vector<std::string>& items, int64_t code, int& itemIndex);

}  // namespace suite
