#pragma once

#include "engine/CURLRemoteFile.h"
#include "window/EasyHandleRows.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QTimer>

class QLabel;
class QTableWidget;

namespace plovik {

class FileHashPanel;

// The popover of a row's info button: for a segmented download, a table with one row per
// connection (its latest range, offset, state, speed: EasyHandleRows), refreshed every 1.5 s
// while it is shown, and the hash panel below. A caution line says when the download failed or
// when the server sends the file over one connection only. Closes when the user clicks
// elsewhere; a closed popover is deleted.
class RemoteFileInfoPopover : public QFrame {
    Q_OBJECT
public:
    static constexpr int refreshIntervalMs = 1500;

    RemoteFileInfoPopover(std::shared_ptr<CURLRemoteFile> file, QWidget* parent);

    // Shown beside anchor (global coordinates), on its right where the screen has room.
    void showNextTo(const QRect& anchor);

    QTableWidget* handleTable() const { return table_; }
    FileHashPanel* hashPanel() const { return hashPanel_; }
    QLabel* cautionLabel() const { return caution_; }
    const QTimer& refreshTimer() const { return refreshTimer_; }
    const std::shared_ptr<CURLRemoteFile>& remoteFile() const { return file_; }

    void refreshData();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateCaution();

    std::shared_ptr<CURLRemoteFile> file_;
    QLabel* caution_;
    QTableWidget* table_;
    FileHashPanel* hashPanel_;
    QTimer refreshTimer_;
    QElapsedTimer sinceRefresh_;
    EasyHandleRows rows_;
};

} // namespace plovik
