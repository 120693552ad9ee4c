#include "cli/TerminalDisplay.h"

#include "cli/TerminalText.h"
#include "common/MainThread.h"
#include "queue/PKQueueSchedulerDelegate.h"
#include "queue/RemoteFilesArrayController.h"
#include "window/AddSheetModel.h"
#include "window/RemoteFileRowTexts.h"

#include <cmath>
#include <sys/ioctl.h>
#include <unistd.h>

namespace plovik {

namespace {

constexpr int nameWidth = 28;
constexpr int barWidth = 20;
constexpr int plainEveryTicks = 5;

QString fitted(const QString& text, int width) {
    if (text.size() <= width)
        return text.leftJustified(width);
    return text.left(width - 1) + QChar(0x2026);
}

} // namespace

TerminalDisplay::TerminalDisplay(Mode mode, std::FILE* out, std::FILE* err)
    : mode_(mode), out_(out), err_(err) {}

void TerminalDisplay::attach(const RemoteFilesArrayController& list,
                             std::function<bool()> schedulerIsActive) {
    list_ = &list;
    schedulerIsActive_ = std::move(schedulerIsActive);
}

void TerminalDisplay::setAddSheetOverrides(std::optional<QUrl> directory, std::optional<int> connections) {
    directory_ = std::move(directory);
    connections_ = connections;
}

int TerminalDisplay::terminalWidth() const {
    winsize size{};
    if (::ioctl(::fileno(out_), TIOCGWINSZ, &size) == 0 && size.ws_col > 20)
        return size.ws_col;
    return 120;
}

QString TerminalDisplay::progressBar(double percent, bool indeterminate, int width) {
    if (indeterminate || percent < 0)
        return QLatin1Char('[') + QString(width, u'?') + QLatin1Char(']');
    const int filled = std::clamp(static_cast<int>(std::floor(percent * width / 100.0)), 0, width);
    return QLatin1Char('[') + QString(filled, u'#') + QString(width - filled, u'-') + QLatin1Char(']');
}

QString TerminalDisplay::lineFor(const RemoteFile& file, bool schedulerIsActive, int width) {
    const RemoteFileRowTexts texts(file, schedulerIsActive);
    const double percent = texts.percentComplete();
    const QString percentText =
        percent < 0 ? QStringLiteral("   ?%") : QString::asprintf("%4.0f%%", std::min(percent, 100.0));
    QString line =
        QStringLiteral("%1 %2 %3  %4")
            .arg(fitted(texts.fileName(), nameWidth), progressBar(percent, texts.isIndeterminate(), barWidth),
                 percentText, texts.statusText());
    if (line.size() > width)
        line = line.left(width);
    return TerminalText::printable(line);
}

void TerminalDisplay::stepAside() {
    if (mode_ != Mode::Live || drawnLines_ == 0)
        return;
    std::fprintf(out_, "\033[%dA\033[J", drawnLines_);
    std::fflush(out_);
    drawnLines_ = 0;
}

void TerminalDisplay::redraw() {
    if (mode_ != Mode::Live || !list_)
        return;
    const bool active = schedulerIsActive_ && schedulerIsActive_();
    const int width = terminalWidth() - 1;
    QByteArray frame;
    if (drawnLines_ > 0)
        frame += QByteArray("\033[") + QByteArray::number(drawnLines_) + "A";
    int lines = 0;
    for (const RemoteFilePtr& file : list_->arrangedObjects()) {
        frame += "\r\033[2K" + lineFor(*file, active, width).toUtf8() + "\n";
        ++lines;
    }
    if (lines < drawnLines_)
        frame += "\033[J";
    std::fwrite(frame.constData(), 1, static_cast<size_t>(frame.size()), out_);
    std::fflush(out_);
    drawnLines_ = lines;
}

void TerminalDisplay::writePlainLines() {
    const bool active = schedulerIsActive_ && schedulerIsActive_();
    const bool periodic = ticks_ % plainEveryTicks == 0;
    for (const RemoteFilePtr& file : list_->arrangedObjects()) {
        const int state = file->currentState();
        const bool changed = printedStates_.value(file.get(), -1) != state;
        if (!changed && !(periodic && state == RF_RUNNING))
            continue;
        // A running download's first line waits for its first speed measurement, so that it
        // tells the speed and the time remaining rather than "0 B/s".
        if (changed && state == RF_RUNNING && file->bytesPerSecond() == 0)
            continue;
        printedStates_.insert(file.get(), state);
        std::fprintf(out_, "%s\n", qPrintable(lineFor(*file, active, 1000).trimmed()));
    }
    std::fflush(out_);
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
    stepAside();
    std::FILE* stream = isError ? err_ : out_;
    std::fprintf(stream, "%s\n", TerminalText::utf8(text).constData());
    std::fflush(stream);
}

void TerminalDisplay::presentError(const Error& error) {
    QString text = QStringLiteral("plovik-cli: ") + error.localizedDescription();
    if (!error.recoverySuggestion().isEmpty())
        text += QLatin1Char(' ') + error.recoverySuggestion();
    printMessage(text, true);
}

void TerminalDisplay::deliverNotification(const QString& title, const QString& informativeText) {
    if (mode_ != Mode::Quiet)
        printMessage(QStringLiteral("%1: %2").arg(title, informativeText), false);
}

// The terminal answers the sheet at once, with the folder and connections of the command line.
void TerminalDisplay::showAddSheet(AddSheetModel& sheet) {
    sheet.finish();
}

void TerminalDisplay::prepareAddSheet(AddSheetModel& sheet) {
    if (directory_)
        sheet.setDirectory(*directory_);
    if (connections_)
        sheet.setConnectionBoxText(QString::number(*connections_));
}

void TerminalDisplay::openBrowserFor(const RemoteFilePtr& file,
                                     std::function<void(quint64, RemoteFilePtr)> completion) {
    printMessage(
        QStringLiteral("plovik-cli: %1 is a web page, not a file. Open it in the Plovik desktop app, "
                       "which shows the page so that you can start the real download there.")
            .arg(file->URL().toDisplayString(QUrl::RemovePassword)),
        true);
    if (onHTMLPage_)
        onHTMLPage_(file);
    completion(PKBrowserEndReason::Closed, nullptr);
}

} // namespace plovik
