#pragma once

#include "window/QueueWindowView.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstdio>
#include <functional>
#include <optional>

namespace plovik {

class RemoteFilesArrayController;

// The queue window as a terminal shows it, on standard error: one line per download with its
// name, a progress bar, the percentage and its status text. On a terminal the lines are redrawn
// in place, each cut to the terminal's width so that none wraps; when there are more downloads
// than rows, the running ones are shown and one line counts the others. Without a terminal,
// plain lines are written every few seconds; when quiet, only errors. Messages step in above
// the lines. The terminal has no selection, no file manager and no browser.
class TerminalDisplay : public QueueWindowView {
public:
    enum class Mode { Live, Plain, Quiet };
    struct Size {
        int columns = 80;
        int rows = 24;
    };

    explicit TerminalDisplay(Mode mode, std::FILE* stream = stderr);

    void attach(const RemoteFilesArrayController& list) { list_ = &list; }
    // Where added addresses go and over how many connections; unset values come from the settings.
    void setAddSheetOverrides(std::optional<QUrl> directory, std::optional<int> connections);
    // Whether a failed download will be tried again; without it every failure is final.
    void setWillRetry(std::function<bool(const RemoteFile&)> willRetry) { willRetry_ = std::move(willRetry); }
    // Told about every download whose address turned out to be a web page.
    void setOnHTMLPage(std::function<void(const RemoteFilePtr&)> onHTMLPage) {
        onHTMLPage_ = std::move(onHTMLPage);
    }

    Mode mode() const { return mode_; }
    // Removes the drawn lines (before a question or the outcome), or draws them again.
    void stepAside();
    void redraw();
    // The terminal's size changed: the old lines may have been reflowed, so they are cleared.
    void windowResized();
    // Leaves the drawn lines where they are; later output goes below them.
    void keepFrame() { drawnLines_ = 0; }
    void printMessage(const QString& text, bool isError);

    // The download's line, at most width terminal columns; willRetry tells a failure that will be
    // tried again from one that is final.
    static QString lineFor(const RemoteFile& file, bool willRetry, int width);
    static QString statusText(const RemoteFile& file, bool willRetry);
    static QString progressBar(double percent, bool indeterminate, int width);
    // The frame for a terminal of size: at most rows - 1 lines, each shorter than the width.
    static QStringList frameFor(const std::vector<RemoteFilePtr>& files,
                                const std::function<bool(const RemoteFile&)>& willRetry, Size size);

    // QueueWindowView
    bool isWindowVisible() const override { return mode_ != Mode::Quiet; }
    void setCanHide(bool) override {}
    void setStartStopControl(const QString&, bool) override {}
    void presentError(const Error& error) override;
    void showAlert(const QString&, const QString&, const QStringList&,
                   std::function<void(int)> completion) override {
        completion(-1);
    }
    void updateTransferStatus() override;
    // The run's own closing summary says what the desktop's notification would.
    void deliverNotification(const QString&, const QString&) override {}
    void revealFiles(const QList<QUrl>&) override {}
    void chooseBundleFiles(std::function<void(QList<QUrl>)> completion) override { completion({}); }
    void showAddSheet(AddSheetModel& sheet) override;
    void prepareAddSheet(AddSheetModel& sheet) override;
    void openBrowserFor(const RemoteFilePtr& file,
                        std::function<void(quint64, RemoteFilePtr)> completion) override;

private:
    Size terminalSize() const;
    void writePlainLines();
    bool willRetry(const RemoteFile& file) const { return willRetry_ && willRetry_(file); }

    Mode mode_;
    std::FILE* stream_;
    const RemoteFilesArrayController* list_ = nullptr;
    std::function<void(const RemoteFilePtr&)> onHTMLPage_;
    std::function<bool(const RemoteFile&)> willRetry_;
    std::optional<QUrl> directory_;
    std::optional<int> connections_;
    int drawnLines_ = 0;
    int ticks_ = 0;
    QHash<const RemoteFile*, int> printedStates_;
};

} // namespace plovik
