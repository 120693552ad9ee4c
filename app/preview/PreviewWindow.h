#pragma once

#include "engine/RemoteFile.h"

#include <QWidget>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QStackedWidget;

namespace plovik {

// A small window previewing the selected finished downloads: an image, the start of a text file,
// or the file's icon with its name, size and type. Space in the list toggles it; it follows the
// selection while shown. With several files, the left and right arrow keys step through them.
class PreviewWindow : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Nothing, Image, Text, Icon };
    // How much of a text file is shown.
    static constexpr qint64 textPreviewBytes = 16 * 1024;

    explicit PreviewWindow(QWidget* parent);

    // The finished downloads among files; the first is shown.
    void showFiles(const std::vector<RemoteFilePtr>& files);
    Kind kind() const { return kind_; }
    QString shownPath() const { return shownPath_; }
    QLabel* imageView() const { return image_; }
    QPlainTextEdit* textView() const { return text_; }
    QLabel* detailsView() const { return details_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showCurrent();
    void showImage(const QString& path);
    void showText(const QString& path);
    void showIcon(const QString& path);

    std::vector<QString> paths_;
    size_t current_ = 0;
    Kind kind_ = Kind::Nothing;
    QString shownPath_;
    QStackedWidget* pages_;
    QLabel* image_;
    QPlainTextEdit* text_;
    QWidget* iconPage_;
    QLabel* icon_;
    QLabel* details_;
    QLabel* empty_;
};

} // namespace plovik
