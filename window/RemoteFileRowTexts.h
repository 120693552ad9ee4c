#pragma once

#include "common/Error.h"

#include <QDateTime>
#include <QString>
#include <QtGlobal>

namespace plovik {

class RemoteFile;

// What a row of the download list shows about one download, apart from how it is drawn: the
// status line (speed and time remaining, retry countdown, failure reason), the name, the progress
// value and whether the progress bar is indeterminate or animated. The desktop rows and the
// terminal lines both show these texts.
class RemoteFileRowTexts {
public:
    // The values of a download the texts are made from, read once so that one line is consistent.
    struct Facts {
        int state = 0;
        double percentComplete = 0;
        qint64 fileSize = 0;
        qint64 bytesPerSecond = 0;
        double secondsRemaining = 0;
        bool recoveredSession = false;
        Error error;
        quint64 attemptNumber = 0;
        QDateTime nextScheduledRun;
        QString displayName;

        static Facts of(const RemoteFile& file);
    };

    // Facts of the download; schedulerIsActive tells whether the queue runs by itself.
    RemoteFileRowTexts(Facts facts, bool schedulerIsActive);
    RemoteFileRowTexts(const RemoteFile& file, bool schedulerIsActive);

    QString statusText(const QDateTime& now = QDateTime::currentDateTime()) const;
    QString fileName() const { return facts_.displayName.isNull() ? QString("") : facts_.displayName; }
    double percentComplete() const { return facts_.percentComplete; }
    bool isIndeterminate() const;
    // Whether the bar animates; none when the state leaves the animation as it is.
    enum class Animation { Stopped, Started, Unchanged };
    Animation progressBarAnimation() const;

    static QString speedText(qint64 bytesPerSecond);
    static QString timeText(double secondsRemaining);
    QString recoveredSessionText() const;
    QString failedText(const QDateTime& now) const;

private:
    Facts facts_;
    bool schedulerIsActive_;
};

} // namespace plovik
