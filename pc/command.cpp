/*
 * Runs the user's command interpreter as a child process and blocks until it ends. The four entry
 * points share one fork-and-exec helper, which yields an exit status, or -1 with the errno when
 * the start failed. The overloads with a start_error pass that errno through the table at the end
 * to get a DOS number.
 */
#include "pc/command.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace pc {

std::string command_interpreter() {
    for (const char* name : {"COMSPEC", "SHELL"}) {
        const char* value = std::getenv(name);
        // An empty variable counts as unset, so an empty COMSPEC falls through to SHELL.
        if (value && *value) return value;
    }
    return "/bin/sh";
}

namespace {

// Forks and execs argv; a pipe closed on exec tells whether the exec worked.
int spawn_and_wait(const std::vector<std::string>& args, int* start_errno = nullptr) {
    int status_pipe[2];
    // With close-on-exec a successful exec shuts the child's write end and the parent reads end of
    // file; a failed exec leaves it open to carry errno.
    if (pipe2(status_pipe, O_CLOEXEC) != 0) {
        if (start_errno) *start_errno = errno;
        return -1;
    }

    struct sigaction ignore {}, old_int {}, old_quit {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // Ignored before the fork, so that a Ctrl-C cannot end this process while the command runs.
    sigaction(SIGINT, &ignore, &old_int);
    sigaction(SIGQUIT, &ignore, &old_quit);

    pid_t pid = fork();
    if (pid == 0) {
        // Ignored signals stay ignored across exec; without this reset the command would start out
        // deaf to Ctrl-C.
        signal(SIGINT, SIG_DFL);
        signal(SIGQUIT, SIG_DFL);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        int err = errno;
        ssize_t ignored = write(status_pipe[1], &err, sizeof err);
        (void)ignored;
        // Unlike exit, _exit does not flush the stdio buffers copied from the parent, which could
        // print their contents twice.
        _exit(127);
    }
    int fork_errno = errno;
    // The parent's write end must go before the read, which would otherwise never see end of file.
    close(status_pipe[1]);
    int result = -1;
    if (pid < 0 && start_errno) *start_errno = fork_errno;
    if (pid > 0) {
        int err = 0;
        ssize_t n;
        do {
            n = read(status_pipe[0], &err, sizeof err);
        } while (n < 0 && errno == EINTR);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (n <= 0) {
            // A command that exits with 3 gives 3; one ended by SIGKILL (9) gives 137.
            if (WIFEXITED(status)) result = WEXITSTATUS(status);
            else if (WIFSIGNALED(status)) result = 128 + WTERMSIG(status);
        } else if (start_errno) {
            *start_errno = err;
        }
    }
    close(status_pipe[0]);
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    return result;
}

}  // namespace

int run_command(const std::string& command) {
    return spawn_and_wait({command_interpreter(), "-c", command});
}

int run_interactive_shell() { return spawn_and_wait({command_interpreter()}); }

int run_command(const std::string& command, int& start_error) {
    int err = 0;
    int result = spawn_and_wait({command_interpreter(), "-c", command}, &err);
    start_error = result == -1 ? dos_error_number(err) : 0;
    return result;
}

int run_interactive_shell(int& start_error) {
    int err = 0;
    int result = spawn_and_wait({command_interpreter()}, &err);
    start_error = result == -1 ? dos_error_number(err) : 0;
    return result;
}

int dos_error_number(int host_errno) {
    struct Nearest {
        int host;
        int dos;
    };
    static constexpr Nearest nearest[] = {
        {0, 0},           {ENOSYS, 1},  {ENOENT, 2},  {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {ELOOP, 3},
        {EMFILE, 4},      {ENFILE, 4},  {EACCES, 5},  {EPERM, 5},   {ETXTBSY, 5},      {EISDIR, 5},
        {EROFS, 5},       {EBADF, 6},   {ENOMEM, 8},  {EAGAIN, 8},  {EFAULT, 9},       {E2BIG, 10},
        {ENOEXEC, 11},    {EINVAL, 13}, {ENODEV, 15}, {ENXIO, 15},  {EBUSY, 16},       {EXDEV, 17},
        {EEXIST, 19},     {ENOTTY, 20}, {ERANGE, 21}, {EDOM, 22},
    };
    // An errno that is not in the table, such as EIO, becomes 1.
    for (const Nearest& n : nearest)
        if (n.host == host_errno) return n.dos;
    return 1;
}

}  // namespace pc
