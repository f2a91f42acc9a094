// Loads the editor's live test library (EditorLiveTest.cpp) and runs it: a program that is not
// the binary the web view lives in, as a host is not the plug-in.
#include <dlfcn.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <editor_live_tests.so>\n", argv[0]);
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
    {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
        return 2;
    }
    auto* run = reinterpret_cast<int (*)()>(dlsym(library, "zkEditorLiveTest"));
    if (run == nullptr)
    {
        std::fprintf(stderr, "%s has no zkEditorLiveTest\n", argv[1]);
        return 2;
    }
    // not unloaded: the web view's threads may outlive the call by a moment
    return run();
}
