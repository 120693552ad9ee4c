#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <functional>

namespace plovik {

class AddSheetDelegate;
class UserDefaults;

// The add sheet apart from its window: the address text (one address per line), the target
// folder and connection count taken from the settings, which lines are supported, and the answer
// given to the delegate. A front end shows it and edits its text; with skip-interaction it
// answers at once. One model per use.
class AddSheetModel {
public:
    AddSheetModel(UserDefaults& defaults, AddSheetDelegate* delegate);

    // Appends text as new lines, always after a line feed (so an empty sheet starts with an empty
    // line).
    void addDownloadsByString(const QString& text);
    // Told the text appended (line feed included) while the sheet is shown, so that its window
    // can show it too.
    void setAppendHandler(std::function<void(const QString& appended)> handler) {
        appendHandler_ = std::move(handler);
    }
    // Appends content when it is not empty; with skipInteraction answers the delegate at once,
    // otherwise the front end shows the sheet and later calls finish() or cancel().
    void show(const QString& content, bool skipInteraction);
    bool isShown() const { return shown_; }

    void finish();
    void cancel();

    const QString& text() const { return text_; }
    void setText(const QString& text) { text_ = text; }
    QString connectionBoxText() const { return connectionBoxText_; }
    void setConnectionBoxText(const QString& text) { connectionBoxText_ = text; }
    const QString& directory() const { return directory_; }
    const QUrl& directoryURL() const { return directoryURL_; }
    void setDirectory(const QUrl& folder);
    bool addEnabled() const { return !text_.isEmpty(); }

    // The supported lines of text as URLs, in order; duplicates kept, lines without a valid
    // rebuilt address dropped.
    static QList<QUrl> validURLs(const QString& text);
    // The integer value of the box's text; anything below 1 counts as 1.
    static int connectionCount(const QString& boxText);

private:
    AddSheetDelegate* delegate_;
    QString text_;
    QString directory_;
    QUrl directoryURL_;
    QString connectionBoxText_;
    bool shown_ = false;
    std::function<void(const QString&)> appendHandler_;
};

} // namespace plovik
