/*
 * Collects runs in the order appended and renders them as bare text or as HTML, wrapping each run
 * from the inside out: underline, colour, link.
 */
#include "NoticeText.h"

namespace plovik {

NoticeText& NoticeText::append(const QString& text) {
    runs_.append({text, QUrl(), false, false});
    return *this;
}

NoticeText& NoticeText::appendLink(const QString& text, const QUrl& link) {
    runs_.append({text, link, true, true});
    return *this;
}

QString NoticeText::plainText() const {
    QString text;
    for (const Run& run : runs_)
        text += run.text;
    return text;
}

QString NoticeText::toHtml() const {
    QString html;
    for (const Run& run : runs_) {
        QString piece = run.text.toHtmlEscaped();
        if (run.underlined)
            piece = QStringLiteral("<u>%1</u>").arg(piece);
        if (run.blue)
            piece = QStringLiteral("<span style=\"color:#0000ff\">%1</span>").arg(piece);
        // Both values go into one arg() call: an encoded address may hold "%20", whose "%2" a
        // second, chained call would take for a placeholder.
        if (!run.link.isEmpty())
            piece = QStringLiteral("<a href=\"%1\">%2</a>")
                        .arg(QString::fromUtf8(run.link.toEncoded()).toHtmlEscaped(), piece);
        html += piece;
    }
    return html;
}

} // namespace plovik
