/*
 * Shows either a notice with its link or the standard hint in one label, and passes link clicks to
 * the hint line object, which holds this label as its presenter.
 */
#include "app/notices/HintLineLabel.h"

#include "shell/NoticeText.h"

#include <QDesktopServices>

namespace plovik {

HintLineLabel::HintLineLabel(QWidget* parent, QString standardHint)
    : QLabel(parent), standardHint_(std::move(standardHint)) {
    setObjectName(QStringLiteral("HintLine"));
    setTextFormat(Qt::RichText);
    // With this off, a click raises linkActivated; otherwise Qt would open the link itself and
    // hintLine_ would not hear of it.
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(this, &QLabel::linkActivated, this,
            [this](const QString& link) { hintLine_.linkClicked(QUrl(link)); });
    refresh();
}

void HintLineLabel::showNotice(const NoticeText& text) {
    setText(text.toHtml());
}

void HintLineLabel::showStandardHint() {
    // The label reads its text as rich text, so a < or & in the hint must be escaped to appear as
    // written.
    setText(standardHint_.toHtmlEscaped());
}

void HintLineLabel::openURL(const QUrl& link) {
    emit linkOpened(link);
    QDesktopServices::openUrl(link);
}

} // namespace plovik
