/*
 * Holds the listing's rows and shows them in a sortable grid. Rows refer to shared texts by pool
 * id and to icons by cache index, and the model turns both back into text and pictures when a cell
 * is asked for. Sorting never moves the rows: order_ maps each view row to a record, and
 * RowOfRecord gives the inverse, rebuilt after order_ changes. The model only points at the table
 * and the icon cache, so both must outlive their attachment, and the rows must not change
 * meanwhile.
 */
#include "archiver/app/main_window/listing_table.h"

#include <QApplication>
#include <QFileIconProvider>
#include <QMimeDatabase>
#include <QStyle>
#include <algorithm>
#include <cstdio>
#include <type_traits>

#include "archiver/engine/component/zip_common.h"

namespace vornix {

// ---- TTextPool -------------------------------------------------------------------

TTextPool::TTextPool() { Clear(); }

// An id is the text's index in texts_, so equal texts get equal ids and an id stays valid until
// Clear. The empty text takes the reserved slot 0 without a lookup.
uint32_t TTextPool::Intern(const std::string& text) {
    if (text.empty()) return 0;
    auto it = ids_.find(text);
    if (it != ids_.end()) return it->second;
    const auto id = uint32_t(texts_.size());
    texts_.push_back(text);
    ids_.emplace(text, id);
    return id;
}

// Slot 0 is put back at once, since default rows refer to it. Ids handed out earlier no longer
// name their texts.
void TTextPool::Clear() {
    texts_.assign(1, std::string());
    ids_.clear();
}

// ---- TFileTypeCache --------------------------------------------------------------

int32_t TFileTypeCache::IconIndex(const std::string& extension) {
    auto it = iconOfExt_.find(extension);
    if (it != iconOfExt_.end()) return it->second;
    static QMimeDatabase mimes;
    QIcon icon;
    // MatchExtension judges by the name alone, so the made-up file "x.ext" need not exist.
    const QMimeType type = mimes.mimeTypeForFile(QStringLiteral("x.") + QString::fromStdString(extension),
                                                 QMimeDatabase::MatchExtension);
    if (!extension.empty() && type.isValid()) {
        icon = QIcon::fromTheme(type.iconName());
        if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
    }
    // Falls back from the type's own icon to its generic one and then to the style's plain file
    // icon. Without an application object the icon may stay null, but it is still cached under a
    // valid index.
    if (icon.isNull() && qApp) icon = qApp->style()->standardIcon(QStyle::SP_FileIcon);
    const auto index = int32_t(icons_.size());
    icons_.push_back(icon);
    iconOfExt_.emplace(extension, index);
    return index;
}

// The cached ids belong to this table's Pool; clearing the Pool alone would leave typeOfExt_
// pointing at the wrong texts.
uint32_t TListingTable::TypeName(const std::string& extension) {
    auto it = typeOfExt_.find(extension);
    if (it != typeOfExt_.end()) return it->second;
    const uint32_t id = Pool.Intern(TZipCommon::GetFileTypeName(extension.empty() ? "x" : "x." + extension));
    typeOfExt_.emplace(extension, id);
    return id;
}

QIcon TFileTypeCache::Icon(int32_t index) const {
    // An index outside the cache gives a null icon, which paints nothing.
    if (index < 0 || size_t(index) >= icons_.size()) return {};
    return icons_[size_t(index)];
}

// ---- Formatting -------------------------------------------------------------------

std::string FormatListingDate(const std::string& format, double value) {
    const rtl::TDateParts p = rtl::DecodeDateTime(rtl::TDateTime(value));
    std::string out;
    for (size_t i = 0; i < format.size();) {
        // The format is cut into runs of one letter, upper and lower case alike: "dd/mm/yyyy"
        // gives dd, /, mm, / and yyyy. The run's length n then selects the padding.
        const char c = char(std::tolower(static_cast<unsigned char>(format[i])));
        size_t n = 1;
        while (i + n < format.size() && std::tolower(static_cast<unsigned char>(format[i + n])) == c) ++n;
        char buf[16];
        auto two = [&](int v) {
            std::snprintf(buf, sizeof buf, n >= 2 ? "%02d" : "%d", v);
            out += buf;
        };
        switch (c) {
        case 'd': two(p.Day); break;
        // "m" is the month wherever it stands, even next to hours; minutes are "n", as in "hh:nn".
        case 'm': two(p.Month); break;
        case 'h': two(p.Hour); break;
        case 'n': two(p.Minute); break;
        case 's': two(p.Second); break;
        case 'y':
            // Up to two letters give the year within its century, so 2005 shows as "05"; longer
            // runs give four digits.
            std::snprintf(buf, sizeof buf, n <= 2 ? "%02d" : "%04d", n <= 2 ? p.Year % 100 : p.Year);
            out += buf;
            break;
        // Separators and letters without a meaning are copied as they stand.
        default: out.append(n, format[i]); break;
        }
        i += n;
    }
    return out;
}

std::string FormatGroupedNumber(int64_t value, const std::string& thousands) {
    const bool negative = value < 0;
    // Negated as unsigned, because the magnitude of INT64_MIN does not fit a signed 64-bit number.
    const uint64_t magnitude = negative ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    const std::string digits = std::to_string(magnitude);
    std::string out;
    const size_t n = digits.size();
    for (size_t i = 0; i < n; ++i) {
        out += digits[i];
        // Counts the digits still to come; a separator follows when they form whole groups. In
        // 1234567 that is after the 1 (six left) and after the 4 (three left), giving "1.234.567".
        const size_t left = n - 1 - i;
        if (left > 0 && left % 3 == 0) out += thousands;
    }
    return negative ? "-" + out : out;
}

// ---- TListingModel ----------------------------------------------------------------

TListingModel::TListingModel(QObject* parent) : QAbstractTableModel(parent) {}
TListingModel::~TListingModel() = default;

void TListingModel::Attach(const TListingTable* table, const TFileTypeCache* icons) {
    beginResetModel();
    table_ = table;
    icons_ = icons;
    order_.clear();
    rowOfValid_ = false;
    if (table_) {
        order_.resize(table_->Rows.size());
        // Begins in record order with one view row per record; rows added to the table later stay
        // invisible until it is attached again.
        for (size_t i = 0; i < order_.size(); ++i) order_[i] = int(i);
        Reorder();
    }
    endResetModel();
}

int TListingModel::rowCount(const QModelIndex& parent) const {
    // A table's cells have no children, so any valid parent reports zero rows; columnCount does
    // likewise.
    return parent.isValid() ? 0 : int(order_.size());
}

int TListingModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : lcColumnCount; }

Qt::ItemFlags TListingModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QString TListingModel::DisplayText(int record, int column) const {
    if (!table_ || record < 0 || record >= table_->RecordCount()) return {};
    const TListingRow& r = table_->Rows[size_t(record)];
    const TTextPool& pool = table_->Pool;
    switch (column) {
    case lcArquivo: return QString::fromStdString(r.Arquivo);
    case lcTipo: return QString::fromStdString(pool.Text(r.Tipo));
    case lcData: return QString::fromStdString(FormatListingDate(DateFormat, r.DateTime));
    case lcHora: return QString::fromStdString(FormatListingDate("hh:nn", r.DateTime));
    case lcSize: return QString::fromStdString(FormatGroupedNumber(r.Size, ThousandsSeparator));
    case lcPacked: return r.Packed < 0 ? QString() : QString::fromStdString(FormatGroupedNumber(r.Packed, ThousandsSeparator));
    case lcRatio: return r.Ratio < 0 ? QString() : QStringLiteral("   %1%").arg(r.Ratio);
    case lcCaminho: return QString::fromStdString(r.Caminho);
    case lcCompressao: return QString::fromStdString(pool.Text(r.Comp));
    case lcCRC: {
        // A CRC of zero is shown blank, just like a missing one.
        if (!r.HasCrc || r.Crc == 0) return {};
        char buf[12];
        std::snprintf(buf, sizeof buf, "%08X", unsigned(r.Crc));
        return QString::fromLatin1(buf);
    }
    case lcAtributos: return QString::fromStdString(pool.Text(r.Atrib));
    case lcCriptografia: return QString::fromStdString(pool.Text(r.Cripto));
    case lcVolumeID: return QString::fromStdString(pool.Text(r.Volume));
    case lcPosicao: return r.HasPosition ? QString::number(r.Posicao) : QString();
    default: return {};
    }
}

QVariant TListingModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !table_ || size_t(index.row()) >= order_.size()) return {};
    // View rows pass through order_ here; everything below works with the record.
    const int record = order_[size_t(index.row())];
    if (role == Qt::DisplayRole) return index.column() == lcIcone ? QVariant() : QVariant(DisplayText(record, index.column()));
    if (role == Qt::DecorationRole && index.column() == lcIcone && icons_)
        return icons_->Icon(table_->Rows[size_t(record)].Icone);
    if (role == Qt::TextAlignmentRole) {
        switch (index.column()) {
        case lcSize:
        case lcPacked:
        case lcPosicao: return int(Qt::AlignRight | Qt::AlignVCenter);
        case lcHora: return int(Qt::AlignHCenter | Qt::AlignVCenter);
        default: return int(Qt::AlignLeft | Qt::AlignVCenter);
        }
    }
    return {};
}

QVariant TListingModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= lcColumnCount) return {};
    if (role == Qt::DisplayRole) return captions_[section];
    if (role == Qt::TextAlignmentRole && (section == lcHora || section == lcRatio)) return int(Qt::AlignCenter);
    return {};
}

bool TListingModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) {
    // Captions are accepted under DisplayRole only. Qt's usual default for this call is EditRole,
    // which is refused, so callers have to name the role.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= lcColumnCount)
        return false;
    captions_[section] = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}

int TListingModel::RowOfRecord(int record) const {
    // Built on the first request after a reorder, so a sort that nobody asks about afterwards does
    // not pay for it. A record outside the table gives -1.
    if (!rowOfValid_) {
        rowOf_.assign(order_.size(), -1);
        for (size_t i = 0; i < order_.size(); ++i) rowOf_[size_t(order_[i])] = int(i);
        rowOfValid_ = true;
    }
    return record >= 0 && size_t(record) < rowOf_.size() ? rowOf_[size_t(record)] : -1;
}

namespace {

// Keys compare as texts without regard to case, then by record (stable).
std::string FoldCase(const std::string& s) {
    return QString::fromStdString(s).toCaseFolded().toStdString();
}

}  // namespace

void TListingModel::Reorder() {
    // Cleared before the early return, so no path leaves an old inverse marked as valid.
    rowOfValid_ = false;
    if (!table_ || order_.size() < 2) return;
    const auto& rows = table_->Rows;
    const auto& pool = table_->Pool;
    const bool desc = sortOrder_ == Qt::DescendingOrder;
    // Computes one key per record, in record order, and sorts order_ by them; a and b are records
    // and index keys directly. Descending swaps the operands instead of reversing the result, so
    // equal keys keep their record order in both directions.
    auto by = [&](auto key) {
        using K = std::remove_cvref_t<decltype(key(rows[0]))>;
        std::vector<K> keys;
        keys.reserve(rows.size());
        for (const auto& r : rows) keys.push_back(key(r));
        std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) {
            return desc ? keys[size_t(b)] < keys[size_t(a)] : keys[size_t(a)] < keys[size_t(b)];
        });
    };
    // Texts interned in the pool are folded once per distinct text.
    auto byPooled = [&](uint32_t TListingRow::*field) {
        // Maps a pool id to its folded text. The key function returns a reference into this map,
        // and K drops the reference, so keys holds its own copies.
        std::unordered_map<uint32_t, std::string> folded;
        by([&](const TListingRow& r) -> const std::string& {
            auto it = folded.find(r.*field);
            if (it == folded.end()) it = folded.emplace(r.*field, FoldCase(pool.Text(r.*field))).first;
            return it->second;
        });
    };
    // Returns to record order first. The stable sort then breaks ties by record rather than by
    // whatever column was sorted before.
    std::sort(order_.begin(), order_.end());
    switch (sortColumn_) {
    case lcArquivo: by([](const TListingRow& r) { return FoldCase(r.Arquivo); }); break;
    case lcCaminho: by([](const TListingRow& r) { return FoldCase(r.Caminho); }); break;
    case lcTipo: byPooled(&TListingRow::Tipo); break;
    case lcCompressao: byPooled(&TListingRow::Comp); break;
    case lcAtributos: byPooled(&TListingRow::Atrib); break;
    case lcCriptografia: byPooled(&TListingRow::Cripto); break;
    case lcVolumeID: byPooled(&TListingRow::Volume); break;
    // The whole part of a date value is the day and the fraction the time: 45000.75 sorts as 45000
    // under the date and as 0.75 under the hour. Entries of the same day therefore tie here and
    // stay in record order.
    case lcData: by([](const TListingRow& r) { return int64_t(r.DateTime); }); break;
    case lcHora: by([](const TListingRow& r) { return r.DateTime - double(int64_t(r.DateTime)); }); break;
    case lcSize: by([](const TListingRow& r) { return r.Size; }); break;
    case lcPacked: by([](const TListingRow& r) { return r.Packed; }); break;
    case lcRatio: by([](const TListingRow& r) { return r.Ratio; }); break;
    // Rows without a CRC get -1, below every real value, and so come first when ascending; rows
    // without a position do the same.
    case lcCRC: by([](const TListingRow& r) { return r.HasCrc ? int64_t(r.Crc) : -1; }); break;
    case lcPosicao: by([](const TListingRow& r) { return r.HasPosition ? r.Posicao : -1; }); break;
    default: break;
    }
}

void TListingModel::sort(int column, Qt::SortOrder order) {
    // The icon column is not sortable.
    if (column <= lcIcone || column >= lcColumnCount) return;
    // Attach already sorts by the current column and direction, so there is nothing to redo.
    if (column == sortColumn_ && order == sortOrder_) return;
    // Views hold selections and the current cell as persistent indexes, which must follow their
    // records. The order is fixed: announce the change, note the record behind each index,
    // reorder, hand over the new indexes, and only then report the layout as changed.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<int> records;
    records.reserve(size_t(before.size()));
    // Has to be read before Reorder, while the row numbers still match order_; -1 marks an index
    // that was already invalid.
    for (const QModelIndex& i : before) records.push_back(i.isValid() ? order_[size_t(i.row())] : -1);
    sortColumn_ = column;
    sortOrder_ = order;
    Reorder();
    QModelIndexList after;
    after.reserve(before.size());
    // Each index keeps its column and moves to its record's new row: if record 5 goes from row 2
    // to row 9, an index at (2, 3) becomes (9, 3). `after` must match `before` position by
    // position, so invalid entries are kept as empty indexes.
    for (qsizetype k = 0; k < before.size(); ++k)
        after.push_back(records[size_t(k)] < 0 ? QModelIndex()
                                               : index(RowOfRecord(records[size_t(k)]), before[k].column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

}  // namespace vornix
