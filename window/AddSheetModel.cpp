/*
 * Collects addresses as text and turns them into a folder, a connection count and a list of URLs
 * when the sheet is answered. The constructor fills folder and count from the settings, and the
 * front end may change them until finish() or cancel(). Parsing waits until finish(), so
 * unsupported lines stay in the text and are left out of the answer alone.
 */
#include "window/AddSheetModel.h"

#include "input/PKStringURL.h"
#include "input/StringNumberFormatter.h"
#include "platform/Bookmark.h"
#include "platform/SettingsKeys.h"
#include "platform/UserDefaults.h"
#include "window/AddSheetDelegate.h"

#include <limits>

namespace plovik {

AddSheetModel::AddSheetModel(UserDefaults& defaults, AddSheetDelegate* delegate) : delegate_(delegate) {
    directory_ = defaults.string(SettingsKey::defaultDirectory());
    connectionBoxText_ = QString::number(defaults.integer(SettingsKey::defaultThreading()));
    const QByteArray bookmark = defaults.data(SettingsKey::defaultDirectoryBookmark());
    if (!bookmark.isEmpty()) {
        // A stored bookmark takes precedence over the plain path, which is used for the URL only
        // when there is no bookmark.
        if (const std::optional<QUrl> resolved =
                Bookmark::resolveData(bookmark, Bookmark::ResolutionWithSecurityScope))
            directoryURL_ = *resolved;
    } else if (!directory_.isEmpty()) {
        directoryURL_ = QUrl::fromLocalFile(directory_.endsWith(u'/') ? directory_ : directory_ + u'/');
    }
}

void AddSheetModel::addDownloadsByString(const QString& text) {
    const QString appended = QLatin1Char('\n') + text;
    text_ += appended;
    // Text added before the sheet is shown, including the content passed to show(), does not reach
    // the handler; the front end finds it in text().
    if (shown_ && appendHandler_)
        appendHandler_(appended);
}

void AddSheetModel::show(const QString& content, bool skipInteraction) {
    if (!content.isEmpty())
        addDownloadsByString(content);
    if (skipInteraction) {
        finish();
        return;
    }
    shown_ = true;
}

void AddSheetModel::finish() {
    // Cleared before the delegate is called, so the delegate already sees the sheet as closed.
    shown_ = false;
    if (delegate_)
        delegate_->addSheetFinished(*this, directoryURL_, connectionCount(connectionBoxText_),
                                    validURLs(text_));
}

void AddSheetModel::cancel() {
    shown_ = false;
    if (delegate_)
        delegate_->addSheetCancelled(*this);
}

void AddSheetModel::setDirectory(const QUrl& folder) {
    directory_ = folder.toLocalFile();
    directoryURL_ = folder;
}

QList<QUrl> AddSheetModel::validURLs(const QString& text) {
    QList<QUrl> urls;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const PKStringURL candidate(line);
        if (!candidate.isSupported())
            continue;
        const QUrl url = candidate.formattedURL();
        if (url.isValid() && !url.isEmpty())
            urls.append(url);
    }
    return urls;
}

int AddSheetModel::connectionCount(const QString& boxText) {
    const qint64 value = StringNumberFormatter::objectValueForString(boxText);
    if (value < 1)
        return 1;
    // Limits the value before narrowing, so 3000000000 becomes 2147483647 and does not wrap.
    return static_cast<int>(std::min<qint64>(value, std::numeric_limits<int>::max()));
}

} // namespace plovik
