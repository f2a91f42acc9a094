// Runs a program and checks that it leaves no processes behind when it exits.
//
//   ChildGuard <program> [arguments...]
//
// The guard makes itself a child subreaper, so every process the program starts (directly or
// further down) that outlives its parent is handed to the guard instead of to init. Once the
// program has exited, the guard waits for such leftovers to finish (bounded) and names any that
// do not. On SIGTERM, SIGINT or SIGHUP it kills the program and everything it started.
//
// Prints "ChildGuard: ..." lines on stderr. Exit status: 0 when the program exited with status 0
// and left nothing behind, 1 otherwise, 2 on usage or start-up errors.
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int)
{
    stopRequested = 1;
}

void sleepFor(long milliseconds)
{
    timespec t{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    nanosleep(&t, nullptr);
}

double now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + 1.0e-9 * static_cast<double>(t.tv_nsec);
}

/** Parent pid from /proc/<pid>/stat (the field after the parenthesised command, which may hold spaces). */
pid_t parentOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    pid_t parent = -1;
    rest >> state >> parent;
    return parent;
}

std::string commandOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string command((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (auto& c : command)
        if (c == '\0') c = ' ';
    while (!command.empty() && command.back() == ' ')
        command.pop_back();
    return command;
}

/** The guard's living children: the program while it runs, and any leftovers handed over. */
std::vector<pid_t> children()
{
    std::vector<pid_t> found;
    const pid_t self = getpid();
    if (DIR* dir = opendir("/proc"))
    {
        while (const dirent* entry = readdir(dir))
        {
            char* end = nullptr;
            const long pid = std::strtol(entry->d_name, &end, 10);
            if (end != entry->d_name && *end == '\0' && parentOf(static_cast<pid_t>(pid)) == self)
                found.push_back(static_cast<pid_t>(pid));
        }
        closedir(dir);
    }
    return found;
}

/** Reaps whatever has finished; true once the guard has no children left at all. */
bool reapFinished()
{
    for (;;)
    {
        int status = 0;
        const pid_t pid = waitpid(-1, &status, WNOHANG);
        if (pid > 0) continue;
        return pid < 0 && errno == ECHILD;
    }
}

/** Kills the program's process group while the program still runs (its pid cannot have been reused
    then), and every process handed to the guard, until none is left. */
void killEverything(pid_t program, bool programRunning)
{
    if (programRunning)
    {
        kill(-program, SIGKILL);
        kill(program, SIGKILL);
    }
    const double deadline = now() + 30.0;
    while (!reapFinished() && now() < deadline)
    {
        for (const pid_t pid : children())
            kill(pid, SIGKILL);
        sleepFor(20);
    }
}

std::string describe(int status)
{
    if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "was killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
               strsignal(WTERMSIG(status)) + ")";
    return "ended with wait status " + std::to_string(status);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: ChildGuard <program> [arguments...]\n");
        return 2;
    }
    if (prctl(PR_SET_CHILD_SUBREAPER, 1L, 0L, 0L, 0L) != 0)
    {
        std::perror("ChildGuard: PR_SET_CHILD_SUBREAPER");
        return 2;
    }

    struct sigaction action = {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);

    const pid_t program = fork();
    if (program < 0)
    {
        std::perror("ChildGuard: fork");
        return 2;
    }
    if (program == 0)
    {
        setpgid(0, 0);
        struct sigaction restore = {};
        restore.sa_handler = SIG_DFL;
        sigemptyset(&restore.sa_mask);
        for (const int signal : {SIGTERM, SIGINT, SIGHUP})
            sigaction(signal, &restore, nullptr);
        execvp(argv[1], argv + 1);
        std::fprintf(stderr, "ChildGuard: cannot run %s: %s\n", argv[1], std::strerror(errno));
        _exit(127);
    }
    setpgid(program, program);

    int status = 0;
    for (;;)
    {
        if (stopRequested)
        {
            std::fprintf(stderr, "ChildGuard: stopped; killing the program and everything it started\n");
            killEverything(program, true);
            return 1;
        }
        const pid_t pid = waitpid(-1, &status, WNOHANG);
        if (pid == program) break;
        if (pid < 0 && errno != EINTR)
        {
            std::perror("ChildGuard: waitpid");
            killEverything(program, true);
            return 2;
        }
        if (pid == 0) sleepFor(20);
    }
    std::fprintf(stderr, "ChildGuard: the program %s\n", describe(status).c_str());

    // Helpers that are told to quit with their parent go within moments; the bound only keeps a
    // stuck one from holding the test up.
    const double deadline = now() + 10.0;
    bool alone = reapFinished();
    while (!alone && !stopRequested && now() < deadline)
    {
        sleepFor(20);
        alone = reapFinished();
    }
    if (!alone)
    {
        for (const pid_t pid : children())
            std::fprintf(stderr, "ChildGuard: left behind: pid %d: %s\n", static_cast<int>(pid),
                         commandOf(pid).c_str());
        killEverything(program, false);
        return 1;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
