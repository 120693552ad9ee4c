#pragma once

#include "shell/HintLine.h"
#include "shell/NoticePresenter.h"

#include <QLabel>

namespace plovik {

// The add sheet's hint line: one eligible notice with its clickable link, or the sheet's own hint
// when none is worth showing. A click on the link tells the notice, then opens the link in the
// desktop's browser.
class HintLineLabel : public QLabel, public NoticePresenter {
    Q_OBJECT
public:
    static QString validURLsHint() {
        return QStringLiteral("Valid URLs start with http:// https:// or sftp://");
    }

    explicit HintLineLabel(QWidget* parent = nullptr, QString standardHint = validURLsHint());

    // Chooses the notice again (each time the sheet opens).
    void refresh() { hintLine_.refresh(); }
    const HintLine& hintLine() const { return hintLine_; }

    // NoticePresenter
    void showNotice(const NoticeText& text) override;
    void showStandardHint() override;
    void openURL(const QUrl& link) override;

signals:
    void linkOpened(const QUrl& link);

private:
    QString standardHint_;
    HintLine hintLine_{*this};
};

} // namespace plovik
