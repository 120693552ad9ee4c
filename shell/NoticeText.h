#pragma once

#include <QList>
#include <QString>
#include <QUrl>

namespace plovik {

// The rich text of a hint: runs of text, some of them links. The desktop's hint line shows it
// (toHtml() suits a label with clickable links) and reports clicks on a run's link.
class NoticeText {
public:
    struct Run {
        QString text;
        QUrl link;         // empty for plain text
        bool blue = false; // links are shown in blue, underlined once
        bool underlined = false;
    };

    NoticeText& append(const QString& text);
    NoticeText& appendLink(const QString& text, const QUrl& link);

    const QList<Run>& runs() const { return runs_; }
    QString plainText() const;
    QString toHtml() const;

private:
    QList<Run> runs_;
};

} // namespace plovik
