#pragma once
// The listing of the open archive, kept in memory: one compact row per entry
// (the dbXxx fields of the listing), texts that repeat from row to row
// (type names, methods, attributes, ciphers, volumes) interned once, and the
// table model the grid shows it through.
//
// Appending a row costs a few moves and a hash lookup; the grid learns of
// the rows once, when the listing is attached to the model after the walk.
#include <QAbstractTableModel>
#include <QIcon>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "rtl/datetime.h"

namespace vornix {

// The grid's columns, in their order.
enum TListingColumn : int {
    lcIcone = 0,
    lcArquivo,
    lcTipo,
    lcData,
    lcHora,
    lcSize,
    lcPacked,
    lcRatio,
    lcCaminho,
    lcCompressao,
    lcCRC,
    lcAtributos,
    lcCriptografia,
    lcVolumeID,
    lcPosicao,
    lcColumnCount
};

// Texts that many rows share, stored once and referred to by number (0 is
// the empty text).
class TTextPool {
public:
    TTextPool();
    uint32_t Intern(const std::string& text);
    const std::string& Text(uint32_t id) const { return texts_[id]; }
    void Clear();

private:
    std::vector<std::string> texts_;
    std::unordered_map<std::string, uint32_t> ids_;
};

// One entry of the listing. A field the listing left empty holds its "none"
// value: packed and ratio -1 for cabinets, CRC and position HasCrc/HasPosition
// false for columns that are off.
struct TListingRow {
    std::string Arquivo;  // file-name part, "*" appended for an encrypted entry
    std::string Caminho;  // folder part of the stored name ("" or ending in the separator)
    double DateTime = 0;  // the entry's date and time (TDateTime value)
    int64_t Size = 0;
    int64_t Packed = -1;
    int64_t Posicao = 0;
    uint32_t Crc = 0;
    uint32_t Tipo = 0;   // pool ids
    uint32_t Comp = 0;
    uint32_t Atrib = 0;
    uint32_t Cripto = 0;
    uint32_t Volume = 0;
    int32_t Icone = 0;   // index into the icon cache
    int16_t Ratio = -1;
    bool HasCrc = false;
    bool HasPosition = false;
};

// Icons and type names per extension, looked up once each.
class TFileTypeCache {
public:
    // The index of the icon of `fileName`'s extension (lower-cased); the
    // first request for an extension asks the desktop's MIME database.
    int32_t IconIndex(const std::string& extension);
    QIcon Icon(int32_t index) const;
    int32_t IconCount() const { return int32_t(icons_.size()); }

private:
    std::unordered_map<std::string, int32_t> iconOfExt_;
    std::vector<QIcon> icons_;
};

// The in-memory table of one listing.
class TListingTable {
public:
    std::vector<TListingRow> Rows;
    TTextPool Pool;
    int RecordCount() const { return int(Rows.size()); }
    // The type text of an extension (the engine's GetFileTypeName), interned
    // once per listing.
    uint32_t TypeName(const std::string& extension);

private:
    std::unordered_map<std::string, uint32_t> typeOfExt_;
};

// The rows an add wrote, for the script runner's count.
class TAddedFilesTable {
public:
    struct TRow {
        std::string Arquivo;  // full path of the source file
        int32_t Data = 0;     // its DOS date and time
        int32_t Atrib = 0;    // its attributes
    };
    std::vector<TRow> Rows;
    int RecordCount() const { return int(Rows.size()); }
};

// Frees a table and forgets it. The tables live in memory: there is no file
// to delete, whatever `deleteFile` says.
template <class Table>
void FreeTempTable(std::unique_ptr<Table>& table, bool deleteFile) {
    (void)deleteFile;
    table.reset();
}

// The display side of the grid: read-only, sorted on keys computed once per
// sort, texts made only for the rows painted.
class TListingModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TListingModel(QObject* parent = nullptr);
    ~TListingModel() override;

    // Attaches a finished listing (or none) and sorts it by the current
    // sort column: one reset of the view.
    void Attach(const TListingTable* table, const TFileTypeCache* icons);
    const TListingTable* Table() const { return table_; }

    // Texts the cells are shown with.
    std::string DateFormat = "dd/mm/yyyy";   // text 883
    std::string ThousandsSeparator = ".";

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void sort(int column, Qt::SortOrder order) override;

    // The record (index into the table's rows) shown at view row `row`.
    int RecordOfRow(int row) const { return order_.at(size_t(row)); }
    int RowOfRecord(int record) const;
    // The cell texts as the grid shows them.
    QString DisplayText(int record, int column) const;
    int SortColumn() const { return sortColumn_; }
    Qt::SortOrder SortOrder() const { return sortOrder_; }

private:
    void Reorder();

    const TListingTable* table_ = nullptr;
    const TFileTypeCache* icons_ = nullptr;
    std::vector<int> order_;  // view row -> record
    mutable std::vector<int> rowOf_;  // record -> view row, built on demand
    mutable bool rowOfValid_ = false;
    int sortColumn_ = lcArquivo;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    QString captions_[lcColumnCount];
};

// "dd/mm/yyyy"-style formats (d, m, y, h, n, s runs) of a TDateTime.
std::string FormatListingDate(const std::string& format, double value);
// "###,###,###,##0" with `thousands` between groups.
std::string FormatGroupedNumber(int64_t value, const std::string& thousands);

}  // namespace vornix
