/*
 * Mirrors the controller's arranged downloads as table rows and caches what they display. Record
 * signals collect pointers in changed_, and order signals set orderChanged_; both request flush_,
 * which ends in flushChangedRows(), where the order is rebuilt before changed rows are refilled.
 * data() reads through cachedRow(), which refills a row whose generation differs from generation_.
 * rowOf_ maps records to rows and has to agree with rows_ once a rebuild or replacement is done.
 * Dropped rows are moved in the controller and rebuilt at once, while other drops go to the drop
 * handler.
 */
#include "app/queue/DownloadListModel.h"

#include "input/PKPasteboardExtractor.h"
#include "platform/Pasteboard.h"
#include "queue/RemoteFilesArrayController.h"

#include <QDateTime>
#include <QMimeData>
#include <algorithm>
#include <plist/plist.h>

namespace plovik {

DownloadListModel::DownloadListModel(RemoteFilesArrayController& list,
                                     std::function<bool()> schedulerIsActive, QObject* parent)
    : QAbstractTableModel(parent), list_(list), schedulerIsActive_(std::move(schedulerIsActive)) {
    // The order is just marked here, so several order signals before the flush cost one rebuild.
    connect(&list_, &RemoteFilesArrayController::arrangedObjectsChanged, this, [this] {
        orderChanged_ = true;
        flush_.request();
    });
    // Handled at once, not at the flush: the row must hold its new record before a rebuild
    // compares the lists, or the rebuild would remove the old row and append another. A
    // replacement signalled after an order change is left to that rebuild.
    connect(&list_, &RemoteFilesArrayController::rowReplaced, this, &DownloadListModel::replaceRow);
    rebuild();
}

DownloadListModel::~DownloadListModel() = default;

// Gives null outside the list. dropMimeData() counts on this for a drop below the last row, where
// row equals rowCount().
RemoteFilePtr DownloadListModel::fileAt(int row) const {
    if (row < 0 || row >= rowCount())
        return nullptr;
    return rows_[static_cast<size_t>(row)].file;
}

void DownloadListModel::refresh(int first, int last) {
    // Raising the counter makes the cached rows stale without visiting them.
    ++generation_;
    // The range is cut to the existing rows: -3..50 in a list of 20 becomes 0..19. In an empty
    // list last becomes -1 and nothing is announced.
    first = std::max(first, 0);
    last = std::min(last, rowCount() - 1);
    if (first <= last)
        emit dataChanged(index(first, 0), index(last, 0));
}

int DownloadListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int DownloadListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 1;
}

QVariant DownloadListModel::data(const QModelIndex& index, int role) const {
    // cachedRow() indexes rows_ without a check, so a stale or foreign index has to be stopped
    // here.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = cachedRow(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return row.facts.displayName.isNull() ? QString("") : row.facts.displayName;
    case FileRole:
        return QVariant::fromValue(static_cast<void*>(row.file.get()));
    case StatusTextRole:
        return row.statusText;
    case PercentCompleteRole:
        return row.facts.percentComplete;
    case IndeterminateRole:
        return RemoteFileRowTexts(row.facts, false).isIndeterminate();
    case AnimatedRole:
        return RemoteFileRowTexts(row.facts, false).progressBarAnimation() ==
               RemoteFileRowTexts::Animation::Started;
    case MultipartRole:
        return row.file->supportsMultipartDownloads();
    case StateRole:
        return row.facts.state;
    default:
        return {};
    }
}

Qt::ItemFlags DownloadListModel::flags(const QModelIndex& index) const {
    // The invalid index stands for the space between and around the rows; without this flag the
    // view would offer no drop there.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

// --- the cache ---------------------------------------------------------------------------------

void DownloadListModel::fill(Row& row) const {
    // The status line is made from the facts just read, so both describe the same moment. A
    // missing schedulerIsActive_ counts as an inactive queue.
    row.facts = RemoteFileRowTexts::Facts::of(*row.file);
    row.statusText =
        RemoteFileRowTexts(row.facts, schedulerIsActive_ ? schedulerIsActive_() : false).statusText();
    row.generation = generation_;
}

// Can refill from a const method because rows_ is mutable. The reference is good until rows_ is
// next changed.
const DownloadListModel::Row& DownloadListModel::cachedRow(int row) const {
    Row& cached = rows_[static_cast<size_t>(row)];
    // generation_ starts at 1 and grows, so a row stamped 0 is filled on its first read.
    if (cached.generation != generation_)
        fill(cached);
    return cached;
}

void DownloadListModel::observe(const RemoteFilePtr& file) {
    // The lambda keeps a plain pointer as a key and does not share ownership of the record. The
    // key is looked up in rowOf_ but not dereferenced, so a late entry for a record that has left
    // the list is simply not found.
    const RemoteFile* key = file.get();
    const auto changed = [this, key] { recordChanged(key); };
    connect(file.get(), &RemoteFile::currentStateChanged, this, changed);
    connect(file.get(), &RemoteFile::percentCompleteChanged, this, changed);
    connect(file.get(), &RemoteFile::displayNameChanged, this, changed);
    connect(file.get(), &RemoteFile::fileSizeChanged, this, changed);
    connect(file.get(), &RemoteFile::supportsMultipartDownloadsChanged, this, changed);
    connect(file.get(), &RemoteFile::errorChanged, this, changed);
}

void DownloadListModel::unobserve(const RemoteFilePtr& file) {
    // Null signal and slot match every connection from the record to this model, so a signal added
    // in observe() needs no counterpart here.
    disconnect(file.get(), nullptr, this, nullptr);
}

// A retry's fresh copy (or a download the browser caught) takes its record's row: the row keeps
// its place and selection. Only an unfiltered list in step with the rows can be followed so; any
// other case is left to the rebuild that the list's change of order asks for.
void DownloadListModel::replaceRow(qsizetype contentRow) {
    if (list_.hasFilterPredicate() || orderChanged_ || contentRow < 0 || contentRow >= rowCount())
        return;
    const RemoteFilePtr next = list_.content()[static_cast<size_t>(contentRow)];
    Row& row = rows_[static_cast<size_t>(contentRow)];
    // Nothing to do if the row already holds the record. If another row shows it, taking it here
    // too would give one record two rows, which rowOf_ cannot express.
    if (row.file == next || rowOf_.contains(next.get()))
        return;
    unobserve(row.file);
    rowOf_.remove(row.file.get());
    row.file = next;
    row.generation = 0;
    rowOf_.insert(next.get(), static_cast<int>(contentRow));
    observe(next);
    // Announces the row through the flush, like any other change to a record.
    recordChanged(next.get());
}

void DownloadListModel::recordChanged(const RemoteFile* file) {
    changed_.insert(file);
    flush_.request();
}

void DownloadListModel::flushChangedRows() {
    // The order comes first, because the lookups below need a rowOf_ that matches the current
    // rows.
    if (orderChanged_) {
        orderChanged_ = false;
        rebuild();
    }
    if (changed_.isEmpty())
        return;
    // These start values form an empty range, so nothing is announced if no changed record is
    // shown. Changes in rows 2 and 7 give one signal for 2..7, including the unchanged rows
    // between.
    int first = rowCount();
    int last = -1;
    for (const RemoteFile* file : std::as_const(changed_)) {
        const auto found = rowOf_.constFind(file);
        if (found == rowOf_.constEnd())
            continue;
        Row& row = rows_[static_cast<size_t>(*found)];
        // Filled even when the generation is current, since the record has changed after the last
        // fill.
        fill(row);
        first = std::min(first, *found);
        last = std::max(last, *found);
    }
    changed_.clear();
    if (first <= last)
        emit dataChanged(index(first, 0), index(last, 0));
}

// Brings the rows in line with the list's arranged order in three steps, so that the table keeps
// its selection and scroll position: rows of records no longer shown are removed, rows of new
// records are appended, and a changed order is a layout change that moves the persistent indexes.
void DownloadListModel::rebuild() {
    const std::vector<RemoteFilePtr> arranged = list_.arrangedObjects();
    QHash<const RemoteFile*, int> newRowOf;
    newRowOf.reserve(static_cast<qsizetype>(arranged.size()));
    for (size_t i = 0; i < arranged.size(); ++i)
        newRowOf.insert(arranged[i].get(), static_cast<int>(i));

    // Walks from the end, so a removal does not shift rows still to be checked, and takes
    // neighbouring rows out together. With B and C gone from A B C D E, i stops at 2, first moves
    // to 1, rows 1..2 are removed and the walk goes on at 0.
    for (int i = rowCount() - 1; i >= 0;) {
        if (newRowOf.contains(rows_[static_cast<size_t>(i)].file.get())) {
            --i;
            continue;
        }
        int first = i;
        while (first > 0 && !newRowOf.contains(rows_[static_cast<size_t>(first - 1)].file.get()))
            --first;
        beginRemoveRows({}, first, i);
        for (int r = first; r <= i; ++r)
            unobserve(rows_[static_cast<size_t>(r)].file);
        rows_.erase(rows_.begin() + first, rows_.begin() + i + 1);
        endRemoveRows();
        i = first - 1;
    }

    QSet<const RemoteFile*> present;
    present.reserve(rowCount());
    for (const Row& row : rows_)
        present.insert(row.file.get());
    std::vector<RemoteFilePtr> added;
    for (const RemoteFilePtr& file : arranged) {
        if (!present.contains(file.get()))
            added.push_back(file);
    }
    if (!added.empty()) {
        beginInsertRows({}, rowCount(), rowCount() + static_cast<int>(added.size()) - 1);
        for (const RemoteFilePtr& file : added) {
            observe(file);
            // Generation 0 leaves the facts and status line to be read when the row is first
            // shown.
            rows_.push_back(Row{file, {}, {}, 0});
        }
        endInsertRows();
    }

    // Provided the list shows a record once, rows_ and arranged now hold the same records and
    // differ at most in order, so one index serves both.
    bool sameOrder = true;
    for (size_t i = 0; i < arranged.size() && sameOrder; ++i)
        sameOrder = rows_[i].file == arranged[i];
    if (!sameOrder) {
        emit layoutAboutToBeChanged();
        // Taken before rows_ is reordered, because old.row() still refers to the old order. If A B
        // C becomes C A B, an index on A moves from row 0 to row 1.
        const QModelIndexList before = persistentIndexList();
        QModelIndexList after;
        after.reserve(before.size());
        for (const QModelIndex& old : before) {
            const int moved = newRowOf.value(rows_[static_cast<size_t>(old.row())].file.get(), -1);
            after.append(moved < 0 ? QModelIndex() : index(moved, old.column()));
        }
        std::vector<Row> reordered(arranged.size());
        for (Row& row : rows_)
            reordered[static_cast<size_t>(newRowOf.value(row.file.get()))] = std::move(row);
        rows_ = std::move(reordered);
        changePersistentIndexList(before, after);
        emit layoutChanged();
    }
    rowOf_ = std::move(newRowOf);
}

// --- dragging and dropping ---------------------------------------------------------------------

Qt::DropActions DownloadListModel::supportedDropActions() const {
    // Rows are dragged within the list as a move; links and text from elsewhere come in as a copy.
    return Qt::MoveAction | Qt::CopyAction;
}

Qt::DropActions DownloadListModel::supportedDragActions() const {
    return Qt::MoveAction;
}

QStringList DownloadListModel::mimeTypes() const {
    return {rowMimeType(),
            QStringLiteral("text/uri-list"),
            QStringLiteral("text/x-moz-url"),
            QStringLiteral("text/html"),
            QStringLiteral("text/rtf"),
            QStringLiteral("text/plain")};
}

QByteArray DownloadListModel::encodeRows(const std::vector<qsizetype>& rows) {
    // The array owns the nodes appended to it, so freeing it frees them too. The XML buffer
    // belongs to the library and is released after QByteArray has copied it.
    plist_t array = plist_new_array();
    for (const qsizetype row : rows)
        plist_array_append_item(array, plist_new_uint(static_cast<uint64_t>(row)));
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(array, &xml, &length);
    QByteArray encoded(xml, static_cast<qsizetype>(length));
    plist_to_xml_free(xml);
    plist_free(array);
    return encoded;
}

std::vector<qsizetype> DownloadListModel::draggedRows(const QMimeData& data) {
    if (!data.hasFormat(rowMimeType()))
        return {};
    const QByteArray encoded = data.data(rowMimeType());
    plist_t array = nullptr;
    plist_from_xml(encoded.constData(), static_cast<uint32_t>(encoded.size()), &array);
    std::vector<qsizetype> rows;
    // Data that does not parse to an array yields no rows, and items other than unsigned integers
    // are skipped. The numbers are not compared with the row count here; dropMimeData() does that.
    if (array && plist_get_node_type(array) == PLIST_ARRAY) {
        for (uint32_t i = 0; i < plist_array_get_size(array); ++i) {
            plist_t item = plist_array_get_item(array, i);
            if (plist_get_node_type(item) != PLIST_UINT)
                continue;
            uint64_t value = 0;
            plist_get_uint_val(item, &value);
            rows.push_back(static_cast<qsizetype>(value));
        }
    }
    plist_free(array);
    return rows;
}

QMimeData* DownloadListModel::mimeData(const QModelIndexList& indexes) const {
    std::vector<qsizetype> rows;
    for (const QModelIndex& index : indexes)
        rows.push_back(index.row());
    // std::unique drops only neighbouring duplicates, hence the sort first: 5, 2, 5 becomes 2, 5.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    auto* data = new QMimeData;
    data->setData(rowMimeType(), encodeRows(rows));
    return data;
}

bool DownloadListModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int row, int,
                                        const QModelIndex& parent) const {
    if (!data)
        return false;
    // The view passes row -1 for a drop onto an item or into empty space, so moving rows needs a
    // position between rows or at either end.
    if (data->hasFormat(rowMimeType()))
        return !parent.isValid() && row >= 0; // between rows, never onto one
    return PKPasteboardExtractor::suggestedDragOperation(Pasteboard::fromMimeData(*data)) ==
           DragOperation::Copy;
}

bool DownloadListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                     const QModelIndex& parent) {
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    if (!data->hasFormat(rowMimeType()))
        return dropHandler_ && dropHandler_(Pasteboard::fromMimeData(*data));

    // The payload may name rows that are no longer there, so numbers outside the current list are
    // left out before the controller sees them.
    std::vector<qsizetype> dragged;
    for (const qsizetype index : draggedRows(*data)) {
        if (index >= 0 && index < rowCount())
            dragged.push_back(index);
    }
    if (dragged.empty())
        return false;
    const RemoteFilePtr anchor = fileAt(row);
    list_.moveObjectsInArrangedObjectsFromIndexes(dragged, row);
    // Rebuilding now, not at the flush, brings rowOf_ up to date for the lookup below. Clearing
    // the mark first spares the flush a second rebuild for an order change the move has signalled.
    orderChanged_ = false;
    rebuild();
    // Without an anchor the rows were dropped at the end: two rows dropped there in a list of five
    // are reported as starting at row 3.
    const int anchorRow = anchor ? rowOf_.value(anchor.get(), rowCount()) : rowCount();
    const int count = static_cast<int>(dragged.size());
    emit rowsReordered(anchorRow - count, count);
    // The model removes no rows (removeRows is not offered), so the dragging view leaves them be.
    return true;
}

} // namespace plovik
