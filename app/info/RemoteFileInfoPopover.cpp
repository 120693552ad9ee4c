/*
 * Shows one download live in a popup: a caution line, a table of its connections and the hash
 * panel. refreshData() hands the file's easy handles and the time since the last pass to
 * EasyHandleRows, then copies the resulting rows into the table. It runs once during construction
 * and afterwards from a timer that showEvent() starts and hideEvent() stops. The caution line does
 * not wait for the timer but follows currentStateChanged.
 */
#include "app/info/RemoteFileInfoPopover.h"

#include "app/info/FileHashPanel.h"
#include "common/States.h"
#include "window/RemoteFileRowTexts.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QScreen>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

namespace plovik {

// The hash panel is built from file_, not from the parameter, which has been moved from by then;
// file_ must therefore stay declared before hashPanel_.
RemoteFileInfoPopover::RemoteFileInfoPopover(std::shared_ptr<CURLRemoteFile> file, QWidget* parent)
    : QFrame(parent, Qt::Popup), file_(std::move(file)), caution_(new QLabel(this)),
      table_(new QTableWidget(0, 4, this)), hashPanel_(new FileHashPanel(file_, this)) {
    setObjectName(QStringLiteral("RemoteFileInfo"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);

    auto* title = new QLabel(this);
    // As plain text, a file name containing angle brackets is shown as it stands and not read as
    // rich text.
    title->setTextFormat(Qt::PlainText);
    title->setText(RemoteFileRowTexts(*file_, false).fileName());
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    caution_->setWordWrap(true);
    caution_->setTextFormat(Qt::PlainText);

    table_->setObjectName(QStringLiteral("easyHandleTableView"));
    table_->setHorizontalHeaderLabels({QStringLiteral("Range"), QStringLiteral("Offset"),
                                       QStringLiteral("State"), QStringLiteral("Speed")});
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
    table_->setMinimumWidth(460);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(caution_);
    layout->addWidget(table_, 1);
    layout->addWidget(hashPanel_);

    refreshTimer_.setInterval(refreshIntervalMs);
    connect(&refreshTimer_, &QTimer::timeout, this, &RemoteFileInfoPopover::refreshData);
    // The file is shared and can outlive the popover; with the popover as receiver, Qt drops the
    // connection when it is deleted.
    connect(file_.get(), &RemoteFile::currentStateChanged, this, &RemoteFileInfoPopover::updateCaution);
    // Fills the table at once, as the timer's first tick comes only a full interval after showing.
    refreshData();
    updateCaution();
    resize(560, 460);
}

void RemoteFileInfoPopover::showNextTo(const QRect& anchor) {
    QPoint at(anchor.right() + 4, anchor.center().y() - height() / 2);
    if (const QScreen* screen = QApplication::screenAt(anchor.center())) {
        const QRect room = screen->availableGeometry();
        // Moves to the left side when the right has no room. With an anchor from 1500 to 1523, a
        // width of 560 and a right edge of 1919, 1527 + 560 is too far, so x becomes 1500 - 560 -
        // 4 = 936.
        if (at.x() + width() > room.right())
            at.setX(anchor.left() - width() - 4);
        // The inner max matters when the popover is taller than the screen: std::clamp needs an
        // upper bound not below the lower one, and the top edge then wins.
        at.setY(std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() - height())));
    }
    move(at);
    show();
}

void RemoteFileInfoPopover::refreshData() {
    // Milliseconds since the last pass. The first time there is none to measure from, so the comma
    // expression starts the clock and yields 0.
    const qint64 elapsed = sinceRefresh_.isValid() ? sinceRefresh_.restart() : (sinceRefresh_.start(), 0);
    rows_.refresh(file_->easyHandles(), elapsed);
    const std::vector<EasyHandleRows::Row>& rows = rows_.rows();
    table_->setRowCount(static_cast<int>(rows.size()));
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const EasyHandleRows::Row& row = rows[static_cast<size_t>(i)];
        const QStringList cells{row.range, QLocale().toString(row.offset), row.state,
                                row.ended ? QString() : RemoteFileRowTexts::speedText(row.bytesPerSecond)};
        for (int column = 0; column < cells.size(); ++column) {
            QTableWidgetItem* item = table_->item(i, column);
            // Cells are kept between passes and only created for new rows. The table owns them,
            // and setRowCount() deletes those of rows that went away.
            if (!item) {
                item = new QTableWidgetItem;
                table_->setItem(i, column, item);
            }
            item->setText(cells[column]);
            item->setTextAlignment(column == 1 || column == 3 ? Qt::AlignRight | Qt::AlignVCenter
                                                              : Qt::AlignLeft | Qt::AlignVCenter);
        }
    }
}

void RemoteFileInfoPopover::updateCaution() {
    QString text;
    // A failure takes precedence over the note on connections. That note also stays away in
    // RF_INIT and RF_READYING, even while supportsMultipartDownloads() is false.
    if (file_->currentState() == RF_FAILED) {
        const QString reason = file_->error().localizedDescription();
        text = reason.isEmpty() ? QStringLiteral("⚠ This download failed.")
                                : QStringLiteral("⚠ This download failed: %1").arg(reason);
    } else if (!file_->supportsMultipartDownloads() && file_->currentState() != RF_INIT &&
               file_->currentState() != RF_READYING) {
        text = QStringLiteral("⚠ The server sends this file over one connection only.");
    }
    caution_->setText(text);
    caution_->setVisible(!text.isEmpty());
}

void RemoteFileInfoPopover::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    refreshTimer_.start();
}

void RemoteFileInfoPopover::hideEvent(QHideEvent* event) {
    refreshTimer_.stop();
    // Stops a computation whose result could no longer be seen. sinceRefresh_ runs on, so if the
    // popover is shown again the next elapsed time includes the hidden spell.
    hashPanel_->willClose();
    QFrame::hideEvent(event);
}

} // namespace plovik
