#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QIcon>
#include <QStyledItemDelegate>

namespace plovik {

// Paints a row of the download list (60 pixels high): the file's icon, its name, the progress
// bar, the status line, and on the right the info button, a caution sign when the server sends
// the file over one connection only. Reads only the model's cached roles.
class DownloadRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int rowHeight = 60;

    explicit DownloadRowDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // Where a row's parts lie within its rectangle.
    static QRect iconRect(const QRect& row);
    static QRect infoButtonRect(const QRect& row);
    static QRect progressRect(const QRect& row);

    // The icon the desktop's theme has for a file of this name, by its MIME type.
    QIcon fileIcon(const QString& fileName) const;
    QIcon infoIcon(bool multipart) const;

signals:
    void infoButtonClicked(const QModelIndex& index);

private:
    void paintProgress(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;

    mutable QHash<QString, QIcon> iconsByMimeType_;
    QElapsedTimer clock_;
};

} // namespace plovik
