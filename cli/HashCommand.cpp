/*
 * Checks that the operand names a regular file, hashes it while a delegate rewrites one progress
 * line on stderr, and prints the digest to stdout; the exit status is 0, or 1 when the file is
 * missing or cannot be read.
 */
#include "cli/HashCommand.h"

#include "window/PKFileHash.h"

#include <QFileInfo>
#include <cstdio>
#include <unistd.h>

namespace plovik {

namespace {

class ProgressLine : public PKFileHashDelegate {
public:
    explicit ProgressLine(bool show) : show_(show) {}
    // Erases the line only if one was drawn, so a redirected stderr gets no escape codes.
    ~ProgressLine() override {
        if (shown_)
            std::fputs("\r\033[2K", stderr);
    }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    bool update(PKFileHash&, qint64 processed, qint64 of) override {
        if (show_) {
            const double percent =
                of > 0 ? static_cast<double>(processed) * 100.0 / static_cast<double>(of) : -1;
            std::fprintf(stderr, "\rHashing... %5.1f%%", percent);
            std::fflush(stderr);
            shown_ = true;
        }
        return true;
    }

private:
    bool show_;
    bool shown_ = false;
};

} // namespace

int HashCommand::run(const CliArguments& arguments) {
    const QString path = arguments.operands.first();
    if (!QFileInfo(path).isFile()) {
        std::fprintf(stderr, "plovik-cli: %s is not a file that can be read\n", qPrintable(path));
        return 1;
    }
    std::optional<QString> digest;
    {
        // The inner scope ends before any result is printed, so the progress line is erased first;
        // hash, declared later, is destroyed before the delegate it was given.
        ProgressLine progress(::isatty(STDERR_FILENO));
        PKFileHash hash(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()), &progress);
        digest = arguments.digest == CliArguments::Digest::SHA1 ? hash.computeSHA1() : hash.computeMD5();
    }
    if (!digest) {
        std::fprintf(stderr, "plovik-cli: %s could not be read\n", qPrintable(path));
        return 1;
    }
    std::fprintf(stdout, "%s  %s\n", qPrintable(*digest), qPrintable(path));
    return 0;
}

} // namespace plovik
