#include "tests/support/ChildProcess.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace plovik::test {

namespace {

// Forks and runs program with its standard output on a pipe; answers the child and the pipe's
// reading end (a child of -1 when it could not start).
std::pair<pid_t, int> spawn(const QString& program, const QStringList& arguments) {
    std::vector<std::string> words{program.toStdString()};
    for (const QString& argument : arguments)
        words.push_back(argument.toStdString());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    int output[2];
    if (pipe(output) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {-1, -1};
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(output[1], STDOUT_FILENO);
        close(output[0]);
        close(output[1]);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(output[1]);
    return {child, output[0]};
}

} // namespace

RunningChild::RunningChild(const QString& program, const QStringList& arguments) {
    std::tie(pid_, output_) = spawn(program, arguments);
    if (output_ >= 0)
        fcntl(output_, F_SETFL, fcntl(output_, F_GETFL) | O_NONBLOCK);
}

RunningChild::~RunningChild() {
    if (pid_ > 0)
        killAndWait(SIGKILL);
    if (output_ >= 0)
        close(output_);
}

QByteArray RunningChild::readAvailable() {
    QByteArray printed;
    char buffer[4096];
    for (ssize_t n; output_ >= 0 && (n = read(output_, buffer, sizeof buffer)) > 0;)
        printed.append(buffer, n);
    return printed;
}

bool RunningChild::killAndWait(int signal) {
    if (pid_ <= 0)
        return false;
    ::kill(pid_, signal);
    int status = 0;
    const bool reaped = waitpid(pid_, &status, 0) == pid_;
    pid_ = -1;
    return reaped && WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

QByteArray runAndReadOutput(const QString& program, const QStringList& arguments) {
    const auto [child, output] = spawn(program, arguments);
    if (child < 0)
        return {};
    QByteArray printed;
    char buffer[4096];
    for (ssize_t n; (n = read(output, buffer, sizeof buffer)) != 0;) {
        if (n < 0)
            break;
        printed.append(buffer, n);
    }
    close(output);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        ADD_FAILURE() << qPrintable(program) << " did not run to a clean exit";
    return printed;
}

} // namespace plovik::test
