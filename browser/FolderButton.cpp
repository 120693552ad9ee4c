#include "browser/FolderButton.h"

#include <QResizeEvent>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>

namespace plovik {

namespace {

// Room for a path of a few folders; a longer one is shortened rather than widening the bar.
constexpr int preferredCharacters = 40;
constexpr int leastCharacters = 16;

} // namespace

FolderButton::FolderButton(QWidget* parent) : QPushButton(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void FolderButton::setPath(const QString& path) {
    path_ = path;
    setToolTip(path);
    showPath();
    updateGeometry();
}

QSize FolderButton::sizeHint() const {
    const int least = minimumSizeHint().width();
    const int wanted = fontMetrics().horizontalAdvance(path_) + frameWidth();
    const int most = std::max(least, fontMetrics().averageCharWidth() * preferredCharacters + frameWidth());
    return {std::clamp(wanted, least, most), QPushButton::sizeHint().height()};
}

QSize FolderButton::minimumSizeHint() const {
    return {fontMetrics().averageCharWidth() * leastCharacters + frameWidth(),
            QPushButton::sizeHint().height()};
}

void FolderButton::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    showPath();
}

// What the style puts around a button's label: the button is that much wider than its text.
int FolderButton::frameWidth() const {
    QStyleOptionButton option;
    initStyleOption(&option);
    const QSize label(200, fontMetrics().height());
    return style()->sizeFromContents(QStyle::CT_PushButton, &option, label, this).width() - label.width();
}

void FolderButton::showPath() {
    setText(fontMetrics().elidedText(path_, Qt::ElideMiddle, width() - frameWidth()));
}

} // namespace plovik
