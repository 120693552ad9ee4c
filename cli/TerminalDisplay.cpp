/*
 * Renders the downloads on a stream according to the mode: Live redraws a block of rows in place,
 * Plain appends lines as states change, Quiet prints errors alone. updateTransferStatus() drives
 * both drawing modes, once per tick. Live rests on drawnLines_, the number of rows above the
 * cursor that belong to the last frame: whatever else writes to the terminal must call stepAside()
 * first, or the next redraw would overwrite it. Add sheets and web pages are answered at once,
 * without waiting for the user.
 */
#include "cli/TerminalDisplay.h"

#include "cli/TerminalColumns.h"
#include "cli/TerminalText.h"
#include "common/MainThread.h"
#include "common/States.h"
#include "queue/PKQueueSchedulerDelegate.h"
#include "queue/RemoteFilesArrayController.h"
#include "window/AddSheetModel.h"
#include "window/RemoteFileRowTexts.h"

#include <QDateTime>
#include <cmath>
#include <sys/ioctl.h>
#include <unistd.h>

namespace plovik {

namespace {

constexpr int widestName = 28;
constexpr int wideBar = 20;
constexpr int narrowBar = 10; // below 100 columns
constexpr int plainEveryTicks = 5;

bool isActive(int state) {
    return state == RF_RUNNING || state == RF_READYING;
}

QString speedText(qint64 bytesPerSecond) {
    if (bytesPerSecond < 1024)
        return QStringLiteral("%1 B/s").arg(bytesPerSecond);
    return RemoteFileRowTexts::speedText(bytesPerSecond);
}

// "12 waiting, 30 finished, 1 failed" for the downloads the frame has no row for.
QString countsLine(const std::vector<const RemoteFile*>& hidden,
                   const std::function<bool(const RemoteFile&)>& willRetry) {
    int running = 0, waiting = 0, retrying = 0, finished = 0, failed = 0;
    for (const RemoteFile* file : hidden) {
        const int state = file->currentState();
        // The willRetry test comes before the plain failed one, so a failure awaiting another
        // attempt is not counted as failed. What is left over, paused and stopped included, counts
        // as waiting.
        if (isActive(state))
            ++running;
        else if (state == RF_SUCCEEDED)
            ++finished;
        else if (state == RF_FAILED && willRetry && willRetry(*file))
            ++retrying;
        else if (state == RF_FAILED)
            ++failed;
        else
            ++waiting;
    }
    QStringList parts;
    const auto add = [&parts](int count, const char* what) {
        if (count > 0)
            parts.append(QStringLiteral("%1 %2").arg(count).arg(QLatin1String(what)));
    };
    add(running, "more running");
    add(waiting, "waiting");
    add(retrying, "retrying");
    add(finished, "finished");
    add(failed, "failed");
    return parts.join(QStringLiteral(", "));
}

} // namespace

TerminalDisplay::TerminalDisplay(Mode mode, std::FILE* stream) : mode_(mode), stream_(stream) {}

void TerminalDisplay::setAddSheetOverrides(std::optional<QUrl> directory, std::optional<int> connections) {
    directory_ = std::move(directory);
    connections_ = connections;
}

TerminalDisplay::Size TerminalDisplay::terminalSize() const {
    winsize size{};
    // A stream that is no terminal fails the ioctl, and a terminal may report a size of 0; both
    // get the defaults of Size.
    if (::ioctl(::fileno(stream_), TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0)
        return {size.ws_col, size.ws_row};
    return {};
}

QString TerminalDisplay::progressBar(double percent, bool indeterminate, int width) {
    if (indeterminate || percent < 0)
        return QLatin1Char('[') + QString(width, u'?') + QLatin1Char(']');
    // Rounded down, so the bar is full only from 100 percent: 47% of 20 columns is 9.4, hence 9 #
    // and 11 -. The clamp keeps the second count from going negative above 100.
    const int filled = std::clamp(static_cast<int>(std::floor(percent * width / 100.0)), 0, width);
    return QLatin1Char('[') + QString(filled, u'#') + QString(width - filled, u'-') + QLatin1Char(']');
}

// The desktop's texts tell a user to click; these tell what a terminal user can do, and show no
// speed or time before the first measurement.
QString TerminalDisplay::statusText(const RemoteFile& file, bool willRetry) {
    const RemoteFileRowTexts::Facts facts = RemoteFileRowTexts::Facts::of(file);
    switch (facts.state) {
    case RF_INIT:
    case RF_READY:
        return facts.recoveredSession ? QStringLiteral("Waiting to continue") : QStringLiteral("Waiting");
    case RF_READYING:
        return QStringLiteral("Asking the server");
    case RF_RUNNING: {
        if (facts.bytesPerSecond <= 0)
            return QStringLiteral("Downloading");
        // The bar says that it is downloading; the speed and time have the room.
        const QString speed = speedText(facts.bytesPerSecond);
        const QString remaining =
            facts.percentComplete < 0 ? QString() : RemoteFileRowTexts::timeText(facts.secondsRemaining);
        return remaining.isEmpty() ? speed : QStringLiteral("%1 - %2").arg(speed, remaining);
    }
    case RF_PAUSED:
        return QStringLiteral("Paused");
    case RF_STOPPED:
        return QStringLiteral("Stopped");
    case RF_SUCCEEDED:
        return QStringLiteral("Finished");
    case RF_FAILED: {
        const QString reason = facts.error.localizedDescription();
        if (!willRetry)
            return QStringLiteral("Failed: %1").arg(reason);
        if (!facts.nextScheduledRun.isValid())
            return QStringLiteral("Retrying: %1").arg(reason);
        // A time already past reads as 0 s rather than negative; parts of a second are dropped, so
        // 4900 ms reads as 4 s.
        const qint64 seconds =
            std::max<qint64>(0, QDateTime::currentDateTime().msecsTo(facts.nextScheduledRun) / 1000);
        return QStringLiteral("Retrying in %1 s: %2").arg(seconds).arg(reason);
    }
    default:
        return QStringLiteral("Unknown state");
    }
}

QString TerminalDisplay::lineFor(const RemoteFile& file, bool willRetry, int width) {
    const RemoteFileRowTexts texts(file, true);
    const double percent = texts.percentComplete();
    // Both forms take five columns, so that the statuses line up.
    const QString percentText =
        percent < 0 ? QStringLiteral("   ?%") : QString::asprintf("%4.0f%%", std::min(percent, 100.0));
    // The bar and then the name give way on a narrow terminal, the name down to a few columns.
    const int barWidth = width >= 100 ? wideBar : narrowBar;
    // At a width of 59 the bar is 10, leaving 59 - 12 - 6 - 28 = 13 for the name; at 79 the 33
    // left are cut to widestName, and below 54 the name stays at 8.
    const int nameWidth = std::clamp(width - (barWidth + 2) - 6 - 28, 8, widestName);
    const QString name = TerminalColumns::fitted(TerminalText::printable(texts.fileName()), nameWidth, true);
    // One arg() call takes all four texts: chained calls would also replace a %2 that is part of a
    // file name.
    const QString line = QStringLiteral("%1 %2 %3  %4")
                             .arg(name, progressBar(percent, texts.isIndeterminate(), barWidth), percentText,
                                  TerminalText::printable(statusText(file, willRetry)));
    return TerminalColumns::fitted(line, width);
}

// Lists every download when they fit; otherwise active ones get rows in list order and the rest
// are summed up in a last line. The frame never exceeds the rows available, which the cursor
// movement in redraw() depends on: rows scrolled off the top cannot be reached again.
QStringList TerminalDisplay::frameFor(const std::vector<RemoteFilePtr>& files,
                                      const std::function<bool(const RemoteFile&)>& willRetry, Size size) {
    // The last column and the last row stay free: writing into the last column makes some
    // terminals wrap, and a full screen would scroll at the next line feed.
    const int width = std::max(size.columns - 1, 1);
    const int rows = std::max(size.rows - 1, 1);
    const auto retries = [&willRetry](const RemoteFile& file) { return willRetry && willRetry(file); };
    QStringList frame;
    if (static_cast<qsizetype>(files.size()) <= rows) {
        for (const RemoteFilePtr& file : files)
            frame.append(lineFor(*file, retries(*file), width));
        return frame;
    }
    std::vector<const RemoteFile*> hidden;
    for (const RemoteFilePtr& file : files) {
        // One row is kept for the counts: with 24 terminal rows and 40 downloads, at most 22
        // active ones are listed. Active ones beyond that are counted as more running.
        if (isActive(file->currentState()) && frame.size() < rows - 1)
            frame.append(lineFor(*file, retries(*file), width));
        else
            hidden.push_back(file.get());
    }
    frame.append(TerminalColumns::fitted(countsLine(hidden, willRetry), width));
    return frame;
}

void TerminalDisplay::stepAside() {
    if (mode_ != Mode::Live || drawnLines_ == 0)
        return;
    // The cursor rests on the row below the frame, so going up drawnLines_ rows reaches its first
    // one, and everything from there down is erased. With drawnLines_ at 0, the next redraw starts
    // wherever the cursor then is.
    std::fprintf(stream_, "\r\033[%dA\033[J", drawnLines_);
    std::fflush(stream_);
    drawnLines_ = 0;
}

void TerminalDisplay::redraw() {
    if (mode_ != Mode::Live || !list_)
        return;
    const QStringList lines = frameFor(list_->arrangedObjects(), willRetry_, terminalSize());
    // The frame is put together first and written in one go, over the old rows rather than after
    // erasing them all, which keeps flicker down.
    QByteArray frame = "\r";
    if (drawnLines_ > 0)
        frame += QByteArray("\033[") + QByteArray::number(drawnLines_) + "A";
    for (const QString& line : lines)
        frame += "\033[2K" + line.toUtf8() + "\n";
    // A shorter frame leaves old rows below it: going from 5 lines to 3, this erases the last two.
    frame += "\033[J";
    std::fwrite(frame.constData(), 1, static_cast<size_t>(frame.size()), stream_);
    std::fflush(stream_);
    drawnLines_ = static_cast<int>(lines.size());
}

void TerminalDisplay::windowResized() {
    if (mode_ != Mode::Live)
        return;
    // A narrower terminal may have wrapped the old lines into more rows than were drawn.
    if (drawnLines_ > 0)
        std::fputs("\r\033[H\033[J", stream_);
    // Reset first, so that redraw() does not move up by the old count.
    drawnLines_ = 0;
    redraw();
}

void TerminalDisplay::writePlainLines() {
    const bool periodic = ticks_ % plainEveryTicks == 0;
    for (const RemoteFilePtr& file : list_->arrangedObjects()) {
        const int state = file->currentState();
        const bool changed = printedStates_.value(file.get(), -1) != state;
        if (!changed && !(periodic && state == RF_RUNNING))
            continue;
        // A running download's first line waits for its first speed measurement, so that it
        // tells the speed and the time remaining.
        if (changed && state == RF_RUNNING && file->bytesPerSecond() == 0)
            continue;
        // Noted only when a line is printed, so a running download held back above still counts as
        // changed at the next tick.
        printedStates_.insert(file.get(), state);
        std::fprintf(stream_, "%s\n", lineFor(*file, willRetry(*file), 1000).trimmed().toUtf8().constData());
    }
    std::fflush(stream_);
}

void TerminalDisplay::updateTransferStatus() {
    ++ticks_;
    if (!list_)
        return;
    if (mode_ == Mode::Live)
        redraw();
    else if (mode_ == Mode::Plain)
        writePlainLines();
}

void TerminalDisplay::printMessage(const QString& text, bool isError) {
    if (mode_ == Mode::Quiet && !isError)
        return;
    // The frame is removed so that the message takes its place; the next redraw draws a new frame
    // below it.
    stepAside();
    std::fprintf(stream_, "%s\n", TerminalText::utf8(text).constData());
    std::fflush(stream_);
}

void TerminalDisplay::presentError(const Error& error) {
    QString text = QStringLiteral("plovik-cli: ") + error.localizedDescription();
    if (!error.recoverySuggestion().isEmpty())
        text += QLatin1Char(' ') + error.recoverySuggestion();
    printMessage(text, true);
}

// The terminal answers the sheet at once, with the folder and connections of the command line.
void TerminalDisplay::showAddSheet(AddSheetModel& sheet) {
    sheet.finish();
}

void TerminalDisplay::prepareAddSheet(AddSheetModel& sheet) {
    // Without an override the sheet keeps its own value.
    if (directory_)
        sheet.setDirectory(*directory_);
    if (connections_)
        sheet.setConnectionBoxText(QString::number(*connections_));
}

void TerminalDisplay::openBrowserFor(const RemoteFilePtr& file,
                                     std::function<void(quint64, RemoteFilePtr)> completion) {
    printMessage(QStringLiteral("plovik-cli: %1 is a web page, not a file; give the address of the file "
                                "itself (the page may link to it).")
                     .arg(file->URL().toDisplayString(QUrl::RemovePassword)),
                 true);
    // The callback gets the page's download before the completion reports a closed browser with no
    // file, as nothing is opened here.
    if (onHTMLPage_)
        onHTMLPage_(file);
    completion(PKBrowserEndReason::Closed, nullptr);
}

} // namespace plovik
