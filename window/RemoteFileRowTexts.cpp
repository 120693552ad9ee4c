/*
 * Turns a snapshot of one download into the texts and progress bar flags of its row. Facts::of()
 * copies the values once and the later calls read only that copy, so an object does not follow the
 * download as it changes. statusText() chooses by state and leaves the longer wordings to the
 * helpers below it.
 */
#include "window/RemoteFileRowTexts.h"

#include "common/States.h"
#include "engine/RemoteFile.h"
#include "queue/RetryRule.h"

#include <algorithm>
#include <cmath>

namespace plovik {

RemoteFileRowTexts::Facts RemoteFileRowTexts::Facts::of(const RemoteFile& file) {
    Facts facts;
    facts.state = file.currentState();
    facts.percentComplete = file.percentComplete();
    facts.fileSize = file.fileSize();
    facts.bytesPerSecond = file.bytesPerSecond();
    facts.secondsRemaining = file.secondsRemaining();
    facts.recoveredSession = file.recoveredSession();
    facts.error = file.error();
    facts.attemptNumber = file.attemptNumber();
    facts.nextScheduledRun = file.nextScheduledRun();
    facts.displayName = file.displayName();
    return facts;
}

RemoteFileRowTexts::RemoteFileRowTexts(Facts facts, bool schedulerIsActive)
    : facts_(std::move(facts)), schedulerIsActive_(schedulerIsActive) {}

RemoteFileRowTexts::RemoteFileRowTexts(const RemoteFile& file, bool schedulerIsActive)
    : RemoteFileRowTexts(Facts::of(file), schedulerIsActive) {}

QString RemoteFileRowTexts::statusText(const QDateTime& now) const {
    switch (facts_.state) {
    case RF_INIT:
        return QStringLiteral("Initialized");
    case RF_READYING:
        return QStringLiteral("Retrieving info from server..");
    case RF_READY:
        if (facts_.recoveredSession)
            return recoveredSessionText();
        return QStringLiteral("Ready. Click 'start' to begin download");
    case RF_RUNNING:
        // A negative percentage selects this text; 0 still gets the line with speed and time.
        if (facts_.percentComplete < 0)
            return QStringLiteral("Downloading streaming file. Unknown time remaining (but should be fast).");
        // The two-argument arg() fills both markers in one pass: 1572864 bytes per second with 75
        // seconds left gives "Downloading 1.50 MB/s - 01:15 remaining".
        return QStringLiteral("Downloading %1 - %2")
            .arg(speedText(facts_.bytesPerSecond), timeText(facts_.secondsRemaining));
    case RF_PAUSED:
        return QStringLiteral("Paused");
    case RF_FAILED:
        return failedText(now);
    case RF_SUCCEEDED:
        return QStringLiteral("Finished");
    default:
        return QStringLiteral("Unknown State!");
    }
}

bool RemoteFileRowTexts::isIndeterminate() const {
    switch (facts_.state) {
    case RF_READY:
    case RF_SUCCEEDED:
        return false;
    case RF_RUNNING:
    case RF_PAUSED:
        // Only the size counts here, whatever the percentage says: a size of 0 leaves nothing to
        // measure progress against.
        return facts_.fileSize == 0;
    case RF_FAILED:
    case RF_STOPPED:
        // Negated rather than written as <= 0, so that a percentage that is not a number also
        // counts as indeterminate.
        return !(facts_.percentComplete > 0);
    default: // RF_INIT, RF_READYING and anything unknown
        return true;
    }
}

RemoteFileRowTexts::Animation RemoteFileRowTexts::progressBarAnimation() const {
    switch (facts_.state) {
    case RF_INIT:
    case RF_FAILED:
    case RF_STOPPED:
        return Animation::Stopped;
    case RF_READYING:
    case RF_READY:
    case RF_RUNNING:
    case RF_PAUSED:
    case RF_SUCCEEDED:
        return Animation::Started;
    default:
        return Animation::Unchanged;
    }
}

// The thresholds and divisions are done in single precision, as the speed is shown with few digits.
QString RemoteFileRowTexts::speedText(qint64 bytesPerSecond) {
    const float b = static_cast<float>(bytesPerSecond);
    // Exactly 1/1024, a power of two, so scaling by it adds no rounding of its own: 1536 becomes
    // 1.50 KB/s.
    constexpr float perKiB = 0.0009765625f;
    if (b < 1024.0f)
        return QString::asprintf("%1f B/s", static_cast<double>(b));
    if (b < 1048576.0f)
        return QString::asprintf("%1.2f KB/s", static_cast<double>(b * perKiB));
    if (b < 1073741824.0f)
        return QString::asprintf("%1.2f MB/s", static_cast<double>(b * perKiB * perKiB));
    return QString::asprintf("%1.4f GB/s", static_cast<double>(b * perKiB * perKiB * perKiB));
}

QString RemoteFileRowTexts::timeText(double secondsRemaining) {
    // The negated test catches NaN, which fails every ordering comparison, and keeps huge values
    // away from the integer cast below.
    if (!(secondsRemaining < 604800.0)) // a week or more, or not a number
        return {};
    const auto x = static_cast<qint64>(secondsRemaining);
    const int s = static_cast<int>(x % 60);
    const int m = static_cast<int>((x / 60) % 60);
    // Hours are not wrapped into days: 90061 seconds gives "25:01:01 remaining". Below one hour
    // the part is left out.
    const int h = static_cast<int>(x / 3600);
    QString text;
    if (h != 0)
        text = QString::asprintf("%02d:", h);
    return text + QString::asprintf("%02d:%02d remaining", m, s);
}

QString RemoteFileRowTexts::recoveredSessionText() const {
    if (schedulerIsActive_)
        return QStringLiteral("Recovered session from previous download. Waiting for scheduler to start.");
    return QStringLiteral("Recovered session from previous download. Click 'start' to resume");
}

QString RemoteFileRowTexts::failedText(const QDateTime& now) const {
    // Attempts are numbered from 1: a download that failed before it was ever started (a record
    // restored or added in a failed state) is on its first.
    const quint64 n = std::max<quint64>(facts_.attemptNumber, 1);
    const QString description = facts_.error.localizedDescription();
    // A retry is announced only if both hold: the queue runs by itself and the rule accepts this
    // error. Otherwise the text below tells the user what to do.
    if (schedulerIsActive_ && RetryRule::canMend(facts_.error)) {
        if (facts_.nextScheduledRun.isValid()) {
            // Division drops the fraction, so 4900 ms shows as 4 seconds.
            const auto seconds = static_cast<int>(now.msecsTo(facts_.nextScheduledRun) / 1000);
            // The description goes in last: chained arg() calls each replace the lowest marker
            // left, so a "%1" inside an error message inserted earlier would be taken for a
            // marker.
            return QStringLiteral("Attempt %1 scheduled in %2 seconds. Attempt %3 Failed: %4")
                .arg(n + 1)
                .arg(seconds)
                .arg(n)
                .arg(description);
        }
        return QStringLiteral("Attempt %1 scheduled. Attempt %2 Failed: %3")
            .arg(n + 1)
            .arg(n)
            .arg(description);
    }
    QString suggestion = facts_.error.recoverySuggestion();
    if (suggestion.isEmpty())
        suggestion = QStringLiteral("Right click and Reload to try again");
    // The number appears from the second attempt on; a first failure reads just "Failed: ...".
    if (n > 1)
        return QStringLiteral("Attempt %1 Failed: %2 (%3)").arg(n).arg(description, suggestion);
    return QStringLiteral("Failed: %1 (%2)").arg(description, suggestion);
}

} // namespace plovik
