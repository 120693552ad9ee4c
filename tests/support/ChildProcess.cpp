/*
 * Starts child programs with fork() and execvp() and reads their standard output through a pipe.
 * Both ways of use share spawn(): runAndReadOutput() reads to the end of the output and then waits
 * for the exit, while a ChildProcess reads without blocking and keeps an unfinished last line for
 * the next call. Once the child is reaped its process id is not used again.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace plovik::test {

namespace {

// Starts program with its standard output on a pipe; the read end goes to output. -1 on failure.
pid_t spawn(const QString& program, const QStringList& arguments, int* output) {
    // All memory is allocated before the fork, because the child of a threaded process may make
    // only async-signal-safe calls until it runs the new program. argv points into words, which
    // must stay unchanged from then on.
    std::vector<std::string> words{program.toStdString()};
    for (const QString& argument : arguments)
        words.push_back(argument.toStdString());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    int ends[2];
    if (pipe(ends) != 0) {
        ADD_FAILURE() << "pipe failed";
        return -1;
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(ends[1], STDOUT_FILENO);
        close(ends[0]);
        close(ends[1]);
        execvp(argv[0], argv.data());
        // Leaves without running the exit handlers or flushing the buffers copied from the parent.
        // 127 is also the shell's code for a command not found.
        _exit(127);
    }
    // With its own write end open the parent would never see the end of the output.
    close(ends[1]);
    if (child < 0)
        close(ends[0]);
    else
        *output = ends[0];
    return child;
}

} // namespace

QByteArray runAndReadOutput(const QString& program, const QStringList& arguments) {
    int output = -1;
    const pid_t child = spawn(program, arguments, &output);
    QByteArray printed;
    if (child > 0) {
        char buffer[4096];
        // Reading comes before waiting, since a child blocked on a full pipe would never exit.
        for (ssize_t n; (n = read(output, buffer, sizeof buffer)) > 0;)
            printed.append(buffer, n);
        close(output);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        ADD_FAILURE() << qPrintable(program) << " did not run to a clean exit";
    return printed;
}

ChildProcess::ChildProcess(const QString& program, const QStringList& arguments) {
    pid_ = spawn(program, arguments, &output_);
    if (output_ >= 0)
        fcntl(output_, F_SETFL, fcntl(output_, F_GETFL) | O_NONBLOCK);
}

ChildProcess::~ChildProcess() {
    if (started() && !reaped_) {
        ::kill(pid_, SIGKILL);
        reap(0);
    }
    if (output_ >= 0)
        close(output_);
}

QList<QByteArray> ChildProcess::readLines() {
    char buffer[4096];
    // An empty pipe gives -1 here because it is non-blocking, which ends the loop just as the end
    // of the output does.
    for (ssize_t n; output_ >= 0 && (n = read(output_, buffer, sizeof buffer)) > 0;)
        pending_.append(buffer, n);
    QList<QByteArray> lines;
    for (qsizetype end; (end = pending_.indexOf('\n')) >= 0;) {
        lines.append(pending_.left(end));
        pending_.remove(0, end + 1);
    }
    return lines;
}

bool ChildProcess::isRunning() {
    return started() && !reaped_ && !reap(WNOHANG);
}

bool ChildProcess::kill() {
    if (!started() || reaped_)
        return false;
    ::kill(pid_, SIGKILL);
    return reap(0) && WIFSIGNALED(status_) && WTERMSIG(status_) == SIGKILL;
}

bool ChildProcess::reap(int options) {
    // With WNOHANG waitpid() gives 0 while the child runs, so reaped_ stays false.
    reaped_ = waitpid(pid_, &status_, options) == pid_;
    return reaped_;
}

} // namespace plovik::test
