/*
 * Paints a download as an icon, a bold name, a progress bar, a status line and an info button, and
 * turns a click on that button into a signal. Positions are computed from the row's rectangle
 * alone; painting and hit testing share infoButtonRect(), so the drawn button and the clickable
 * area agree. paint() gets its data through the model's roles, and clock_, started in the
 * constructor, sets the place of the moving progress band. Icons are kept after their first lookup
 * because painting repeats it often.
 */
#include "app/queue/DownloadRowDelegate.h"

#include "app/queue/DownloadListModel.h"

#include <QApplication>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

namespace plovik {

namespace {

constexpr int margin = 10;
constexpr int iconSize = 32;
constexpr int buttonSize = 20;

// The column between icon and info button, shared by the name, bar and status line. For a row from
// x 0 to 399 it starts at 10 + 32 + 10 = 52 and is 359 - 52 = 307 wide.
QRect textArea(const QRect& row) {
    const int left = row.left() + margin + iconSize + margin;
    const int right = row.right() - margin - buttonSize - margin;
    return QRect(left, row.top(), right - left, row.height());
}

} // namespace

DownloadRowDelegate::DownloadRowDelegate(QObject* parent) : QStyledItemDelegate(parent) {
    clock_.start();
}

QRect DownloadRowDelegate::iconRect(const QRect& row) {
    return QRect(row.left() + margin, row.top() + (row.height() - iconSize) / 2, iconSize, iconSize);
}

QRect DownloadRowDelegate::infoButtonRect(const QRect& row) {
    return QRect(row.right() - margin - buttonSize, row.top() + (row.height() - buttonSize) / 2, buttonSize,
                 buttonSize);
}

QRect DownloadRowDelegate::progressRect(const QRect& row) {
    const QRect area = textArea(row);
    return QRect(area.left(), row.top() + 26, area.width(), 8);
}

QIcon DownloadRowDelegate::fileIcon(const QString& fileName) const {
    static const QMimeDatabase mimeTypes;
    // Matching by extension needs just the name, so no file is opened and none has to exist yet.
    const QMimeType type = mimeTypes.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    const auto cached = iconsByMimeType_.constFind(type.name());
    if (cached != iconsByMimeType_.constEnd())
        return *cached;
    // Falls back from the type's own icon to its generic one and then to the style's file icon.
    // The result is cached by type name, so files of one type share a single theme lookup.
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    iconsByMimeType_.insert(type.name(), icon);
    return icon;
}

// Picks the information icon for a download that supports multipart and the warning icon for one
// that does not. Both are looked up on first use and then kept for the life of the process.
QIcon DownloadRowDelegate::infoIcon(bool multipart) const {
    if (multipart) {
        static const QIcon info =
            QIcon::fromTheme(QStringLiteral("dialog-information"),
                             QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation));
        return info;
    }
    static const QIcon caution = QIcon::fromTheme(
        QStringLiteral("dialog-warning"), QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning));
    return caution;
}

QSize DownloadRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return QSize(option.rect.width(), rowHeight);
}

void DownloadRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    // The view paints its rows with the same painter, so the font, pen and render hint set here
    // must not leak into the next one.
    painter->save();
    const QRect row = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& palette = option.palette;
    const QPalette::ColorGroup group =
        option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
    // Selection wins over the alternate shade, which falls on odd rows counted from 0.
    if (selected)
        painter->fillRect(row, palette.brush(group, QPalette::Highlight));
    else if (index.row() % 2 == 1)
        painter->fillRect(row, palette.brush(group, QPalette::AlternateBase));

    const QString name = index.data(Qt::DisplayRole).toString();
    fileIcon(name).paint(painter, iconRect(row));

    const QRect area = textArea(row);
    const QColor text = palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    QFont nameFont = option.font;
    nameFont.setBold(true);
    painter->setFont(nameFont);
    painter->setPen(text);
    const QRect nameRect(area.left(), row.top() + 5, area.width(), 18);
    // Cutting the middle keeps the start of the name and its extension readable.
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(nameFont).elidedText(name, Qt::ElideMiddle, nameRect.width()));

    paintProgress(painter, option, index);

    QFont statusFont = option.font;
    // 85 percent of the view's font, but not below 6 points: 10 becomes 8.5, while 7 would give
    // 5.95 and is raised to 6.
    statusFont.setPointSizeF(std::max(6.0, option.font.pointSizeF() * 0.85));
    painter->setFont(statusFont);
    QColor statusColor = text;
    if (!selected)
        statusColor.setAlphaF(0.7f);
    painter->setPen(statusColor);
    const QRect statusRect(area.left(), row.top() + 37, area.width(), 18);
    const QString status = index.data(DownloadListModel::StatusTextRole).toString();
    painter->drawText(statusRect, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(statusFont).elidedText(status, Qt::ElideRight, statusRect.width()));

    infoIcon(index.data(DownloadListModel::MultipartRole).toBool()).paint(painter, infoButtonRect(row));
    painter->restore();
}

// Determinate bars are filled to the percentage; an indeterminate one shows a moving band while
// it animates and a resting striped track otherwise.
void DownloadRowDelegate::paintProgress(QPainter* painter, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
    const QRect bar = progressRect(option.rect);
    const QPalette& palette = option.palette;
    const bool selected = option.state & QStyle::State_Selected;
    QPainterPath track;
    track.addRoundedRect(QRectF(bar), 4, 4);
    painter->setRenderHint(QPainter::Antialiasing);
    // On a selected row the bar is drawn in the selection's colours: a darker track, a light fill.
    const QColor highlight = palette.color(QPalette::Highlight);
    QColor rest = palette.color(QPalette::Text);
    rest.setAlphaF(0.12f);
    painter->fillPath(track, selected ? highlight.darker(135) : rest);
    const QColor fill = selected ? palette.color(QPalette::HighlightedText) : highlight;
    painter->save();
    // The fills below are plain rectangles that may reach past the bar; the clip cuts them to the
    // rounded track. The save and restore around it keep the clip off the status line painted
    // next.
    painter->setClipPath(track);
    if (!index.data(DownloadListModel::IndeterminateRole).toBool()) {
        // Limited to 0..100 so the fill stays within the bar: 45 percent of a 300 pixel bar fills
        // 135.
        const double percent =
            std::clamp(index.data(DownloadListModel::PercentCompleteRole).toDouble(), 0.0, 100.0);
        const int width = static_cast<int>(bar.width() * percent / 100.0);
        painter->fillRect(QRect(bar.left(), bar.top(), width, bar.height()), fill);
    } else if (index.data(DownloadListModel::AnimatedRole).toBool()) {
        // The band enters from beyond the left end and leaves at the right, one pixel per 8 ms. A
        // 307 pixel bar has a band of 76 and a span of 383, so the offset runs from -76 to 306 in
        // about 3 seconds. As the place depends on elapsed time, irregular repaints do not change
        // the speed.
        const int band = std::max(bar.width() / 4, 20);
        const int span = bar.width() + band;
        const int offset = static_cast<int>((clock_.elapsed() / 8) % span) - band;
        painter->fillRect(QRect(bar.left() + offset, bar.top(), band, bar.height()), fill);
    } else {
        QColor stripe = fill;
        stripe.setAlphaF(0.35f);
        // Stripes of 6 pixels alternate with gaps of 6, starting left of the bar so that its
        // beginning is covered as well.
        for (int x = bar.left() - bar.height(); x < bar.right(); x += 12)
            painter->fillRect(QRect(x, bar.top(), 6, bar.height()), stripe);
    }
    painter->restore();
}

bool DownloadRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                      const QStyleOptionViewItem& option, const QModelIndex& index) {
    // A left release over the button is consumed by returning true; other events go on to the base
    // class.
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton &&
            infoButtonRect(option.rect).contains(mouse->position().toPoint())) {
            emit infoButtonClicked(index);
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

} // namespace plovik
