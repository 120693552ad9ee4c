/*
 * Masks cookie values in log text and keeps the shared source in one atomic pointer.
 */
#include "engine/CookieHelper.h"

#include <QRegularExpression>
#include <atomic>

namespace plovik {

namespace {
std::atomic<const CookieSource*> sharedSource{nullptr};
}

QString CookieHelper::withoutCookieValues(const QString& message) {
    // The greedy match runs to the last quote before " for domain ", so a value that itself
    // contains quotes is masked whole.
    static const QRegularExpression value(QStringLiteral(R"((cookie [^=\s]*)=".*"( for domain ))"));
    QString masked = message;
    return masked.replace(value, QStringLiteral(R"(\1="****"\2)"));
}

const CookieSource* CookieHelper::sharedCookieSource() {
    return sharedSource.load();
}

void CookieHelper::setSharedCookieSource(const CookieSource* source) {
    sharedSource.store(source);
}

} // namespace plovik
