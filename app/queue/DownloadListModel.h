#pragma once

#include "common/CoalescedCall.h"
#include "engine/RemoteFile.h"
#include "window/RemoteFileRowTexts.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QSet>
#include <functional>
#include <vector>

namespace plovik {

class Pasteboard;
class RemoteFilesArrayController;

// The download list as the table shows it: one row per arranged download, one column. Rows are
// cached (the facts a row shows, read once, and its status line): the table's paints read the
// cache, never the records. Changes are coalesced: however many records change in one turn of
// the event loop, the model announces one change at the next turn. The one-second refresh
// (refresh()) recomputes only the rows the table asks for again; the others catch up when read.
class DownloadListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role {
        FileRole = Qt::UserRole + 1, // the RemoteFile*, for commands on a row
        StatusTextRole,
        PercentCompleteRole,
        IndeterminateRole,
        AnimatedRole,
        MultipartRole,
        StateRole,
    };

    // The MIME type of dragged rows: a property list, an array of the dragged row numbers.
    static QString rowMimeType() { return QStringLiteral("com.orrinlab.Plovik.tablerow"); }

    // schedulerIsActive answers whether the queue runs by itself (it changes the status lines).
    DownloadListModel(RemoteFilesArrayController& list, std::function<bool()> schedulerIsActive,
                      QObject* parent = nullptr);
    ~DownloadListModel() override;

    // Drops other than of rows go here (the window controller's acceptDrop).
    void setDropHandler(std::function<bool(const Pasteboard&)> handler) { dropHandler_ = std::move(handler); }

    RemoteFilePtr fileAt(int row) const;
    // The row showing the record, or -1.
    int rowOf(const RemoteFile* file) const { return rowOf_.value(file, -1); }
    // The one-second refresh: status lines (speed, time, countdowns) are made again when read,
    // and the rows first..last (those on screen) are announced as changed at once.
    void refresh(int first, int last);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

    // The row numbers a row drag carries, or none when data holds no rows.
    static std::vector<qsizetype> draggedRows(const QMimeData& data);
    static QByteArray encodeRows(const std::vector<qsizetype>& rows);

signals:
    // Dragged rows were moved; they now stand at first..first+count-1.
    void rowsReordered(int first, int count);

private:
    struct Row {
        RemoteFilePtr file;
        RemoteFileRowTexts::Facts facts;
        QString statusText;
        quint64 generation = 0;
    };

    void observe(const RemoteFilePtr& file);
    void unobserve(const RemoteFilePtr& file);
    void recordChanged(const RemoteFile* file);
    void replaceRow(qsizetype contentRow);
    // The arranged order changed: rows are built again (one reset).
    void rebuild();
    void flushChangedRows();
    void fill(Row& row) const;
    const Row& cachedRow(int row) const;

    RemoteFilesArrayController& list_;
    std::function<bool()> schedulerIsActive_;
    std::function<bool(const Pasteboard&)> dropHandler_;
    mutable std::vector<Row> rows_;
    QHash<const RemoteFile*, int> rowOf_;
    QSet<const RemoteFile*> observed_;
    QSet<const RemoteFile*> changed_;
    quint64 generation_ = 1;
    bool orderChanged_ = false;
    CoalescedCall flush_{this, [this] { flushChangedRows(); }};
};

} // namespace plovik
