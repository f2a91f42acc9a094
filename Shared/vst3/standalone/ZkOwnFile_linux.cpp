// The standalone program starts JUCE's web view child from its own file, however it was started.
//
// JUCE finds "the current executable" through the dynamic linker, which for a program gives the
// program's argv[0] as it was typed, and makes a name without a folder relative to the current
// folder. Started by name from PATH (as the installed program is), that names a file that is not
// there, and the web view's child process cannot start. glibc hands constructors of the program
// the same argument vector as main: argv[0] is pointed at the program's real path here, before
// anything asks for it. The arguments as the process shows them (/proc/self/cmdline) are unchanged.

#include <climits>
#include <unistd.h>

namespace
{
char ownPath[PATH_MAX];

[[gnu::constructor]] void useOwnFileAsArgumentZero(int argc, char** argv, char**)
{
    if (argc < 1 || argv == nullptr) return;
    const auto length = ::readlink("/proc/self/exe", ownPath, sizeof(ownPath) - 1);
    if (length <= 0) return;
    ownPath[length] = '\0';
    argv[0] = ownPath;
}
} // namespace
