#pragma once

#include "window/QueueWindowView.h"

#include <QHash>
#include <QString>
#include <QUrl>
#include <cstdio>
#include <functional>
#include <optional>

namespace plovik {

class RemoteFilesArrayController;

// The queue window as a terminal shows it: one line per download with its name, a progress bar,
// the percentage and its status text, redrawn in place on a terminal, written as plain lines
// every few seconds otherwise, or not at all when quiet. Messages and errors step in above the
// lines. The terminal has no selection, no file manager and no browser.
class TerminalDisplay : public QueueWindowView {
public:
    enum class Mode { Live, Plain, Quiet };

    explicit TerminalDisplay(Mode mode, std::FILE* out = stdout, std::FILE* err = stderr);

    void attach(const RemoteFilesArrayController& list, std::function<bool()> schedulerIsActive);
    // Where added addresses go and over how many connections; unset values come from the settings.
    void setAddSheetOverrides(std::optional<QUrl> directory, std::optional<int> connections);
    // Told about every download whose address turned out to be a web page.
    void setOnHTMLPage(std::function<void(const RemoteFilePtr&)> onHTMLPage) {
        onHTMLPage_ = std::move(onHTMLPage);
    }

    Mode mode() const { return mode_; }
    // Removes the drawn lines (before a question or the outcome), or draws them again.
    void stepAside();
    void redraw();
    // Leaves the drawn lines where they are; later output goes below them.
    void keepFrame() { drawnLines_ = 0; }
    void printMessage(const QString& text, bool isError);

    // The download's line, at most width columns.
    static QString lineFor(const RemoteFile& file, bool schedulerIsActive, int width);
    static QString progressBar(double percent, bool indeterminate, int width);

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
    void deliverNotification(const QString& title, const QString& informativeText) override;
    void revealFiles(const QList<QUrl>&) override {}
    void chooseBundleFiles(std::function<void(QList<QUrl>)> completion) override { completion({}); }
    void showAddSheet(AddSheetModel& sheet) override;
    void prepareAddSheet(AddSheetModel& sheet) override;
    void openBrowserFor(const RemoteFilePtr& file,
                        std::function<void(quint64, RemoteFilePtr)> completion) override;

private:
    int terminalWidth() const;
    void writePlainLines();

    Mode mode_;
    std::FILE* out_;
    std::FILE* err_;
    const RemoteFilesArrayController* list_ = nullptr;
    std::function<bool()> schedulerIsActive_;
    std::function<void(const RemoteFilePtr&)> onHTMLPage_;
    std::optional<QUrl> directory_;
    std::optional<int> connections_;
    int drawnLines_ = 0;
    int ticks_ = 0;
    QHash<const RemoteFile*, int> printedStates_;
};

} // namespace plovik
