/*
 * Opens, closes, posts, deletes, clears and exports datasets, and shows the user a message where a
 * step fails. The central routine opens a table without rows first and then applies the wanted
 * index and filter; the deletion, flag clearing, emptying and export of tables all go through it.
 * It reports database errors instead of throwing them, so its callers check whether the table is
 * active afterwards. A main status bar held here shows the progress. The last functions pack a
 * code into a combo item's text and read it back.
 */
#include "suite/foundation/table_routines.h"

#include <fstream>

#include "platform/hooks.h"
#include "rtl/exceptions.h"
#include "rtl/sysutils.h"
#include "suite/data/db_error.h"
#include "suite/data/filter_text.h"
#include "suite/foundation/regional.h"

namespace suite {

using data::EDatabaseError;
using data::TDataSet;
using data::TDataSetState;
using data::TTable;

const char* const SupportContactText = "Suporte CorvelSoft: suporte@corvelsoft.com.br";

namespace {

constexpr const char* kCaption = "CorvelParking";

// Borrowed, not owned, and null until one is set. The routines that receive it accept null and
// then show no progress.
StatusBar* gMainStatusBar = nullptr;

// Prefers the component's own name and falls back on the table name; a query without a name gives
// an empty string.
std::string NameOf(TDataSet& ds) {
    if (!ds.Name.empty()) return ds.Name;
    if (auto* t = dynamic_cast<TTable*>(&ds)) return t->TableName();
    return {};
}

void Show(platform::MessageKind kind, const std::string& text) {
    platform::CurrentPrompter().Message(kind, kCaption, text);
}

bool Editing(const TDataSet& ds) {
    return ds.State() == TDataSetState::dsEdit || ds.State() == TDataSetState::dsInsert;
}

// DisableControls for as long as it lives, also when an exception leaves.
class ControlsOff {
public:
    // The destructor undoes exactly one DisableControls, which is why copying is ruled out: a copy
    // would enable the controls once too often. The dataset must outlive this object.
    explicit ControlsOff(TDataSet& ds) : ds_(ds) { ds_.DisableControls(); }
    ~ControlsOff() { ds_.EnableControls(); }
    ControlsOff(const ControlsOff&) = delete;
    ControlsOff& operator=(const ControlsOff&) = delete;

private:
    TDataSet& ds_;
};

// Only tables have a selectable index. For a query this does nothing, so callers need not tell the
// two apart.
void SetIndex(TDataSet& ds, const std::string& indexName) {
    if (auto* t = dynamic_cast<TTable*>(&ds)) t->SetIndexName(indexName);
}

}  // namespace

StatusBar* MainStatusBar() { return gMainStatusBar; }

// Hands back the previous bar so that a window can put it back when it closes. The bar must be
// unset before it is destroyed, since only the pointer is kept.
StatusBar* SetMainStatusBar(StatusBar* bar) {
    StatusBar* old = gMainStatusBar;
    gMainStatusBar = bar;
    return old;
}

// For both the filter and the index, "-" means keep what is there and an empty string means clear
// it. So ("Cliente=7", "") filters and drops the index, while ("-", "-") only opens or refreshes.
// Opening, index and filter are guarded separately: a failure in one is shown and the next is
// still tried.
void OpenTableFiltered(TDataSet& ds, const std::string& filter, const std::string& indexName, StatusBar* bar) {
    const std::string name = NameOf(ds);
    if (bar) bar->SetSimpleText("Abrindo Tabela \"" + name + "\".  Aguarde . . .");
    ds.DisableControls();
    ds.AutoCalcFields = false;
    struct Enable {
        TDataSet& ds;
        ~Enable() { ds.EnableControls(); }
    } enable{ds};

    // Saved before the temporary filter below overwrites them; the "-" case puts them back.
    const std::string oldFilter = ds.Filter();
    const bool oldFiltered = ds.Filtered();
    // A dataset tied to a master gets its rows through that link, so its filter is neither
    // replaced for opening nor restored afterwards.
    const bool master = ds.MasterSource() != nullptr;
    try {
        if (!master) {
            // Opens (or refreshes) without rows; the wanted filter follows.
            ds.SetFilter("Codigo<0");
            ds.SetFiltered(true);
        }
        if (ds.Active())
            ds.Refresh();
        else
            ds.Open();
    } catch (const EDatabaseError& e) {
        Show(platform::MessageKind::Error, "Problema ao abrir a tabela " + name + "\r" + e.Message);
    }

    if (indexName != "-") {
        try {
            SetIndex(ds, indexName);
        } catch (const EDatabaseError& e) {
            Show(platform::MessageKind::Plain,
                 "Problemas na abertura do índice " + indexName + "\r" + "da tabela " + name + "\r" + e.Message);
        }
    }

    try {
        if (filter != "-") {
            if (!filter.empty()) {
                ds.SetFilter(filter);
                ds.SetFiltered(true);
            } else {
                ds.SetFiltered(false);
                ds.SetFilter("");
            }
        } else if (!master) {
            // Filtering is off while the text is exchanged and goes back to its former state only
            // after that. If the old filter is refused, the table ends unfiltered rather than
            // stuck on "Codigo<0", which would show no rows.
            try {
                ds.SetFiltered(false);
                ds.SetFilter(oldFilter);
                ds.SetFiltered(oldFiltered);
            } catch (const EDatabaseError&) {
                ds.SetFiltered(false);
                ds.SetFilter("");
            }
        }
    } catch (const EDatabaseError& e) {
        Show(platform::MessageKind::Plain,
             "Problemas na definição do filtro " + filter + "\r" + "da tabela " + name + "\r" + e.Message);
    } catch (const rtl::EConvertError&) {
        Show(platform::MessageKind::Plain, "Impossível definir filtro");
    }
    if (bar) bar->SetSimpleText(SupportContactText);
}

// Leaves the dataset closed, unfiltered and without an index. A caller that wants to reopen it as
// it was must save those settings beforehand, as ClearFlagColumn does.
void CloseTable(TDataSet& ds, StatusBar* bar) {
    const std::string name = NameOf(ds);
    // Repaints at once, because the message loop does not run between the steps.
    const auto step = [bar](const std::string& text) {
        if (!bar) return;
        bar->SetPanelText(0, text);
        bar->Repaint();
    };
    if (bar) bar->SetSimplePanel(false);
    step("Fechando Tabela " + name);
    ds.Close();
    step("Zerando Filtro " + name);
    ds.SetFilter("");
    ds.SetFiltered(false);
    step("Zerando Índice " + name);
    SetIndex(ds, "");
    if (bar) {
        bar->SetSimplePanel(true);
        bar->SetSimpleText(SupportContactText);
    }
}

// True only when a record was really posted. An expected code of 0 skips the identity check;
// otherwise the current record's Codigo must equal it, which stops a write to the wrong record. A
// dataset that is not being edited gives false without a message.
bool PostRecordChecked(int64_t expectedCode, TDataSet& ds) {
    if (expectedCode != 0 && ds.FieldByName("Codigo").AsInteger() != expectedCode) {
        Show(platform::MessageKind::Error,
             "Registro está sendo gravado indevidamente\rO processo de gravação será interrompido.\r"
             "Confira os dados e tente novamente.");
        ds.Cancel();
        // After the wrong edit is dropped, the expected record is looked up and, if found, put in
        // edit mode so the user can enter the data again.
        if (auto* t = dynamic_cast<TTable*>(&ds); t && t->FindKey({rtl::Variant(expectedCode)})) t->Edit();
        return false;
    }
    if (!Editing(ds)) return false;
    try {
        ds.Post();
        return true;
    } catch (const EDatabaseError& e) {
        Show(platform::MessageKind::Error, "Problemas na Gravação.\rda Tabela: " + NameOf(ds) + "\r" + e.Message);
        return false;
    }
}

// Returns the deleted record's Codigo, 0 when there is nothing to delete or dependent rows forbid
// it, and -1 when the user may not delete, declines, or the database fails. The order is
// permission, question, dependents, deletion, so nothing is changed before the last step.
int64_t DeleteRecordChecked(TTable& table, TDataSet& logTable, const rtl::Variant& key, const std::string& displayField,
                            bool userMayDelete, const std::vector<TTable*>& dependents,
                            const std::vector<std::string>& dependentKeyFields) {
    if (!userMayDelete) {
        Show(platform::MessageKind::Warning, "Atenção!\rEste usuário não tem autorização para deletar itens");
        return -1;
    }
    if (!table.Active() || table.IsEmpty()) return 0;
    data::TField& shown = table.FieldByName(displayField);
    const std::string label = shown.DisplayLabel.empty() ? shown.FieldName() : shown.DisplayLabel;
    if (!platform::CurrentPrompter().YesNoOfKind(platform::MessageKind::Question, kCaption,
                                                 "Deseja realmente apagar este registro?\rda tabela \"" +
                                                     NameOf(table) + "\"" + "\r" + "cujo \"" + label + "\" seja \"" +
                                                     shown.DisplayText() + "\""))
        return -1;

    const data::TBookmark mark = table.GetBookmark();
    std::string list;
    // Tables and key fields are paired by position; null or unnamed tables and those without a
    // matching key field are skipped. The dependents end up closed and unfiltered even if they
    // were open.
    for (size_t i = 0; i < dependents.size(); ++i) {
        TTable* dep = dependents[i];
        if (!dep || dep->TableName().empty() || i >= dependentKeyFields.size()) continue;
        // Set before opening because the call below passes "-", which keeps this filter and
        // restores it after the opening without rows.
        dep->SetFilter(data::FilterEquals(dependentKeyFields[i], key));
        dep->SetFiltered(true);
        OpenTableFiltered(*dep, "-", "-", MainStatusBar());
        const bool rows = dep->Active() && !dep->IsEmpty();
        dep->Close();
        dep->SetFilter("");
        dep->SetFiltered(false);
        if (rows) list += (i == 0 ? "[" : " - [") + dep->TableName() + "]";
    }
    // Returns to the chosen record in case the checks moved the table, as the text and code read
    // below must belong to it.
    if (table.BookmarkValid(mark)) table.GotoBookmark(mark);
    if (!list.empty()) {
        Show(platform::MessageKind::Error, "Atenção!!!\rEste registro não pode ser deletado, \r[" + shown.DisplayText() +
                                               "]" + "\r" + "pois há registros, em outras tabelas, ligados a ele." +
                                               "\r" + list + "\r" + "\r" +
                                               "Por favor, primeiro resolva estes outros registros para apagar este principal.");
        return 0;
    }

    // Both values are taken before the deletion, after which the table stands on another record.
    const std::string text = shown.DisplayText();
    const int64_t code = table.FieldByName("Codigo").AsInteger();
    // The record goes and its log row comes in one transaction: a deletion
    // is never left without its log row, nor a log row without its deletion.
    data::TSession& session = table.DataSession();
    // Inside a caller's transaction the work joins it; the caller commits.
    bool started = false;
    try {
        if (!session.InTransaction()) {
            session.StartTransaction();
            started = true;
        }
        table.Delete();
        OpenTableFiltered(logTable, "-", "-", MainStatusBar());
        logTable.Append();
        logTable.FieldByName("Tabela").SetAsString(NameOf(table));
        logTable.FieldByName("Descricao").SetAsString(text);
        logTable.FieldByName("Data").SetAsDateTime(BusinessDate());
        logTable.FieldByName("CodOrig").SetAsInteger(code);
        logTable.Post();
        if (started) session.Commit();
        // From here on the deletion is final, so an error while closing the log must not lead to a
        // rollback.
        started = false;
        CloseTable(logTable, nullptr);
        return code;
    } catch (...) {
        // Only a transaction begun here is rolled back; one that the caller started is left for
        // the caller to end.
        if (started && session.InTransaction()) session.Rollback();
        if (logTable.Active()) logTable.Cancel();
        CloseTable(logTable, nullptr);
        // What the views showed as gone is there again.
        if (table.Active()) table.Refresh();
        // Throwing again inside a nested try sorts the error by type: a database error becomes -1,
        // while others go on to the caller.
        try {
            throw;
        } catch (const EDatabaseError&) {
            return -1;
        }
    }
}

// Empties Flag in the records that hold the given value, or in all that hold one when `flag` is
// empty. The table's filter, index and open state are saved first, because the closing at the end
// resets them.
void ClearFlagColumn(TTable& table, const std::string& flag) {
    const bool wasOpen = table.Active();
    const std::string oldFilter = table.Filter();
    const bool oldFiltered = table.Filtered();
    const std::string oldIndex = table.IndexName();
    OpenTableFiltered(table,
                      flag.empty() ? data::FilterCompare("Flag", "<>", std::string()) : data::FilterEquals("Flag", flag),
                      "-", MainStatusBar());
    if (table.Active()) {
        ControlsOff off(table);
        table.First();
        while (!table.Eof()) {
            // Has nothing to clear, and posting it would not take it out of the view, so the loop
            // must step on by itself.
            if (table.FieldByName("Flag").IsNull()) {
                table.Next();
                continue;
            }
            table.Edit();
            table.FieldByName("Flag").Clear();
            // A posted record leaves the filtered view and the next comes up;
            // one that could not be written is passed over.
            if (!PostRecordChecked(0, table)) {
                table.Cancel();
                table.Next();
            }
        }
    }
    CloseTable(table, MainStatusBar());
    if (wasOpen) {
        OpenTableFiltered(table, oldFilter, oldIndex, MainStatusBar());
        // Opening with a non-empty filter switches filtering on, so a filter that was set but
        // inactive is switched off again here.
        table.SetFiltered(oldFiltered);
    }
}

// Tries the quick way first, which needs the table closed and opened exclusively. If that raises a
// database error, the records are deleted one by one in shared mode.
void EmptyTableRecords(TTable& table) {
    const bool wasOpen = table.Active();
    table.Close();
    try {
        table.SetExclusive(true);
        table.EmptyTable();
        table.SetExclusive(false);
        table.SetFiltered(false);
    } catch (const EDatabaseError&) {
        // Someone else has it open: delete record by record.
        table.SetExclusive(false);
        OpenTableFiltered(table, "-", "-", MainStatusBar());
        const bool filtered = table.Filtered();
        // Filtering is off during the deletion, otherwise records outside the filter would
        // survive.
        table.SetFiltered(false);
        if (table.Active()) {
            table.First();
            while (!table.IsEmpty()) table.Delete();
        }
        table.Close();
        table.SetFiltered(filtered);
    }
    if (wasOpen) OpenTableFiltered(table, "-", "-", MainStatusBar());
}

namespace {

// Quotes a value only if it holds the separator, a quote or a line break. With ";" the text "Rua
// A; 10" is quoted; with "," it is written as it is.
std::string CsvValue(const std::string& v, char sep) {
    if (v.find_first_of(std::string{sep, '"', '\r', '\n'}) == std::string::npos) return v;
    return data::QuoteWith(v, '"');
}

}  // namespace

// Takes one source: with both given it warns, with neither it returns silently. An empty `header`
// writes the field labels as the first line, and a `filter` of "-" leaves the source's filter
// alone.
void ExportToTextFile(TTable* table, data::TQuery* query, char separator, const std::string& fieldList,
                      const std::string& header, const std::string& filter, const std::string& indexName,
                      const std::string& fileName) {
    if (table && query) {
        Show(platform::MessageKind::Warning, "Escolha apenas 1 origem de dados, uma Table ou uma Query");
        return;
    }
    TDataSet* ds = table ? static_cast<TDataSet*>(table) : static_cast<TDataSet*>(query);
    if (!ds) return;
    const auto names = data::SplitFieldNames(fieldList);
    std::string oldFilter;
    const bool setFilter = filter != "-";
    if (setFilter) {
        oldFilter = ds->Filter();
        ds->SetFilter(filter);
        ds->SetFiltered(true);
    }
    // Created before the source is opened, so a bad path fails early. Binary mode keeps "\r\n"
    // from being translated on Windows.
    std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
    if (!out) {
        if (setFilter) ds->SetFilter(oldFilter);
        throw rtl::EFCreateError("Não foi possível criar o arquivo " + fileName);
    }
    if (table)
        OpenTableFiltered(*table, filter, indexName, nullptr);
    else
        query->Open();

    const std::string sep(1, separator);
    const auto line = [&](const std::vector<std::string>& values) {
        std::string text;
        for (size_t i = 0; i < values.size(); ++i) text += (i ? sep : "") + CsvValue(values[i], separator);
        out << text << "\r\n";
    };
    std::vector<data::TField*> fields;
    for (const auto& n : names) fields.push_back(&ds->FieldByName(n));
    if (!header.empty()) {
        out << header << "\r\n";
    } else {
        std::vector<std::string> labels;
        for (auto* f : fields) labels.push_back(f->DisplayLabel.empty() ? f->FieldName() : f->DisplayLabel);
        line(labels);
    }
    {
        ControlsOff off(*ds);
        for (ds->First(); !ds->Eof(); ds->Next()) {
            std::vector<std::string> values;
            for (auto* f : fields) values.push_back(f->DisplayText());
            line(values);
            platform::ProcessMessages();
        }
    }
    // Closing flushes what is still buffered, so the test after it also catches a failure on the
    // last block, such as a full disk.
    out.close();
    if (!out) throw rtl::EWriteError("Não foi possível gravar o arquivo " + fileName);
    if (setFilter) ds->SetFilter(oldFilter);
    Show(platform::MessageKind::Info, "Arquivo exportado em formato texto, gravado em \r" + fileName);
}

void AfterPostHook(TDataSet&) {}

std::string ComboItemText(const std::string& display, const std::string& code) {
    return display + " |:" + code + ":|";
}

// Reverses ComboItemText. "Ana |:12:|" gives "12" as the code and "Ana" as the display text; text
// without "|:" gives an empty string for both.
std::string ComboItemPart(const std::string& itemText, bool codeWanted) {
    const auto start = itemText.find("|:");
    if (start == std::string::npos) return {};
    if (codeWanted) {
        const auto end = itemText.find(":|", start + 2);
        // In "Ana |:12:|" `start` is 4 and `end` is 8, so two characters are taken from position
        // 6. Without an end mark the rest of the text is the code.
        return itemText.substr(start + 2, end == std::string::npos ? std::string::npos : end - start - 2);
    }
    // Drops the one blank that ComboItemText put before the mark; further blanks belong to the
    // display text.
    return itemText.substr(0, start > 0 && itemText[start - 1] == ' ' ? start - 1 : start);
}

// Items without a code are passed over. On a match `itemIndex` equals the result; with an empty
// list it is not touched.
int ComboIndexOfCode(const std::vector<std::string>& items, int64_t code, int& itemIndex) {
    for (size_t i = 0; i < items.size(); ++i) {
        itemIndex = int(i);
        if (items[i].find("|:") == std::string::npos) continue;
        if (rtl::StrToInt(ComboItemPart(items[i], true)) == code) return int(i);
    }
    return 0;
}

}  // namespace suite
