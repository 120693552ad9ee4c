/*
 * Previews local files one at a time on a stack of four pages: an empty note, an image, text, and
 * an icon with details. showFiles() reduces a selection to the paths of finished downloads and the
 * arrow keys move current_ through them; both end in showCurrent(), which sets the title and picks
 * a page by MIME type. showImage() and showText() fall back to showIcon() when the file cannot be
 * read. current_ indexes paths_, so it goes back to 0 whenever the paths are replaced.
 */
#include "app/preview/PreviewWindow.h"

#include "common/States.h"

#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QStringDecoder>
#include <QVBoxLayout>

namespace plovik {

namespace {

// Both the window's initial size and the limit to which larger images are scaled down.
constexpr QSize previewSize(420, 320);

} // namespace

PreviewWindow::PreviewWindow(QWidget* parent)
    : QWidget(parent, Qt::Tool), pages_(new QStackedWidget(this)), image_(new QLabel(this)),
      text_(new QPlainTextEdit(this)), iconPage_(new QWidget(this)), icon_(new QLabel(iconPage_)),
      details_(new QLabel(iconPage_)),
      empty_(new QLabel(QStringLiteral("No finished download selected"), this)) {
    setObjectName(QStringLiteral("PreviewWindow"));
    setWindowTitle(QStringLiteral("Preview"));
    image_->setAlignment(Qt::AlignCenter);
    // A label otherwise demands at least its pixmap's size, which would keep the window from being
    // made smaller than the image.
    image_->setMinimumSize(1, 1);
    text_->setReadOnly(true);
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text_->setFont(QFont(QStringLiteral("monospace")));
    icon_->setAlignment(Qt::AlignCenter);
    details_->setAlignment(Qt::AlignCenter);
    // A file name may look like HTML, which a label would detect and render unless told to show
    // plain text.
    details_->setTextFormat(Qt::PlainText);
    details_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    empty_->setAlignment(Qt::AlignCenter);
    auto* iconLayout = new QVBoxLayout(iconPage_);
    iconLayout->addStretch(1);
    iconLayout->addWidget(icon_);
    iconLayout->addWidget(details_);
    iconLayout->addStretch(1);
    // The first page added becomes the current one, so a new window shows the empty note, in
    // keeping with Kind::Nothing.
    for (QWidget* page : {static_cast<QWidget*>(empty_), static_cast<QWidget*>(image_),
                          static_cast<QWidget*>(text_), iconPage_})
        pages_->addWidget(page);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pages_);
    resize(previewSize);
}

void PreviewWindow::showFiles(const std::vector<RemoteFilePtr>& files) {
    std::vector<QString> paths;
    for (const RemoteFilePtr& file : files) {
        if (file->currentState() == RF_SUCCEEDED && !file->activeFile().isEmpty())
            paths.push_back(file->activeFile().toLocalFile());
    }
    // An unchanged selection keeps the file the user has stepped to, instead of jumping back to
    // the first and reading it again.
    if (paths == paths_ && kind_ != Kind::Nothing)
        return;
    paths_ = std::move(paths);
    current_ = 0;
    showCurrent();
}

void PreviewWindow::keyPressEvent(QKeyEvent* event) {
    if (paths_.size() > 1 && (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right)) {
        // Stepping wraps at both ends. Left adds size - 1 because the unsigned index cannot go
        // below zero: with 3 files, left from 0 gives (0 + 2) % 3 = 2, and right from 2 gives 3 %
        // 3 = 0.
        current_ = (current_ + (event->key() == Qt::Key_Right ? 1 : paths_.size() - 1)) % paths_.size();
        showCurrent();
        return;
    }
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PreviewWindow::showCurrent() {
    if (paths_.empty()) {
        kind_ = Kind::Nothing;
        shownPath_.clear();
        pages_->setCurrentWidget(empty_);
        setWindowTitle(QStringLiteral("Preview"));
        return;
    }
    const QString& path = paths_[current_];
    shownPath_ = path;
    QString title = QFileInfo(path).fileName();
    if (paths_.size() > 1)
        title += QStringLiteral(" (%1 of %2)").arg(current_ + 1).arg(paths_.size());
    setWindowTitle(title);
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    // An image type alone is not enough; a reader must also recognise the file. An SVG without its
    // image plugin therefore falls through to the text branch, as inherits() follows parent types
    // and SVG descends from plain text through XML.
    if (type.name().startsWith(QStringLiteral("image/")) && !QImageReader(path).format().isEmpty())
        showImage(path);
    else if (type.inherits(QStringLiteral("text/plain")))
        showText(path);
    else
        showIcon(path);
}

void PreviewWindow::showImage(const QString& path) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // The size usually comes from the header, so a large image can be scaled as it is read: 4200 x
    // 1600 becomes 420 x 160. Smaller images keep their size, and one whose size is unknown is
    // read in full.
    const QSize full = reader.size();
    if (full.isValid() && (full.width() > previewSize.width() || full.height() > previewSize.height()))
        reader.setScaledSize(full.scaled(previewSize, Qt::KeepAspectRatio));
    const QImage image = reader.read();
    // A file can have a readable header and still fail to decode, so the icon page remains the
    // last resort.
    if (image.isNull()) {
        showIcon(path);
        return;
    }
    image_->setPixmap(QPixmap::fromImage(image));
    kind_ = Kind::Image;
    pages_->setCurrentWidget(image_);
}

void PreviewWindow::showText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        showIcon(path);
        return;
    }
    const QByteArray start = file.read(textPreviewBytes);
    // The cut at textPreviewBytes may fall inside a multi-byte character. The decoder holds such
    // an unfinished tail back, where a plain conversion would end the text with a replacement
    // character.
    QStringDecoder decode(QStringDecoder::Utf8);
    QString text = decode(start);
    if (file.size() > textPreviewBytes)
        text += QStringLiteral("\n…");
    text_->setPlainText(text);
    kind_ = Kind::Text;
    pages_->setCurrentWidget(text_);
}

void PreviewWindow::showIcon(const QString& path) {
    const QFileInfo info(path);
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    QIcon icon = QIcon::fromTheme(type.iconName(), QFileIconProvider().icon(info));
    icon_->setPixmap(icon.pixmap(64, 64));
    // Passing all three values to one arg() call fills the markers in a single pass, so a file
    // name that itself contains %2 stays as it is.
    details_->setText(QStringLiteral("%1\n%2\n%3")
                          .arg(info.fileName(), QLocale().formattedDataSize(info.size()), type.comment()));
    kind_ = Kind::Icon;
    pages_->setCurrentWidget(iconPage_);
}

} // namespace plovik
