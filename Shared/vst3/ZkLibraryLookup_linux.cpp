#include "ZkLibraryLookup_linux.h"

#include <cstring>
#include <dlfcn.h>

// JUCE's web view runs WebKitGTK in a child process, so that a host never gets GTK 3, WebKit and
// libsoup in its own address space (hosts bring their own toolkits, GTK 2 among them, and their own
// libsoup; two generations of either in one process crash it). Yet before it starts that child,
// JUCE opens WebKit, JavaScriptCore, libsoup, GTK 3 and GLib in the calling process, only to learn
// whether they are there, and keeps them loaded. This binary is linked with --wrap for dlopen,
// dlsym and dlclose, so that every call of those in its own code (JUCE's included) comes here
// first: outside the web view child, those five are only looked up by name, never mapped, and a
// library found is answered with a stand-in handle. JUCE's calling side uses nothing of them but
// the answer; its child, where WebKit really runs, opens them for real.

namespace zk::editorPlatform
{
namespace
{
constexpr char cacheMagic[] = "glibc-ld.so.cache1.1";
constexpr char oldCacheMagic[] = "ld.so-1.7.0";

/** The machine of the ELF file at `file`: its class byte and machine number, or {0, 0}. */
std::pair<int, int> elfMachine(const juce::File& file)
{
    unsigned char header[20] = {};
    juce::FileInputStream in(file);
    if (!in.openedOk() || in.read(header, (int)sizeof(header)) != (int)sizeof(header)) return {0, 0};
    if (std::memcmp(header,
                    "\x7f"
                    "ELF",
                    4) != 0)
        return {0, 0};
    const bool little = header[5] == 1;
    const int machine = little ? header[18] | (header[19] << 8) : (header[18] << 8) | header[19];
    return {header[4], machine};
}

/** This process's own machine, from its executable. */
std::pair<int, int> ownMachine()
{
    static const auto machine = elfMachine(juce::File("/proc/self/exe"));
    return machine;
}

bool usable(const juce::File& file)
{
    if (!file.existsAsFile()) return false;
    const auto machine = elfMachine(file);
    return machine.first != 0 && machine == ownMachine();
}

juce::uint32 read32(const char* p)
{
    juce::uint32 v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}
} // namespace

juce::StringArray cacheEntriesFor(const juce::File& cache, const juce::String& name)
{
    juce::MemoryBlock data;
    juce::StringArray paths;
    if (!cache.loadFileAsData(data)) return paths;
    const auto* bytes = static_cast<const char*>(data.getData());
    const size_t size = data.getSize();

    // an old-format part (16-byte header, 12-byte entries) may come first; the current one follows
    // it at the next multiple of 8
    size_t start = 0;
    if (size >= 16 && std::memcmp(bytes, oldCacheMagic, sizeof(oldCacheMagic) - 1) == 0)
        start = (16 + (size_t)read32(bytes + 12) * 12 + 7) & ~(size_t)7;
    constexpr size_t headerSize = 48, entrySize = 24;
    if (start + headerSize > size || std::memcmp(bytes + start, cacheMagic, sizeof(cacheMagic) - 1) != 0)
        return paths;
    const auto* header = bytes + start;
    const size_t count = read32(header + 20);
    if (count > (size - start - headerSize) / entrySize) return paths;

    // string offsets count from the start of the current-format header
    auto text = [&](juce::uint32 offset) -> const char*
    {
        if (start + offset >= size) return nullptr;
        const auto* s = header + offset;
        return std::memchr(s, 0, size - start - offset) != nullptr ? s : nullptr;
    };
    for (size_t i = 0; i < count; ++i)
    {
        const auto* entry = header + headerSize + i * entrySize;
        const auto* key = text(read32(entry + 4));
        const auto* value = text(read32(entry + 8));
        if (key != nullptr && value != nullptr && name == juce::CharPointer_UTF8(key))
            paths.add(juce::CharPointer_UTF8(value));
    }
    return paths;
}

LibrarySearch systemLibrarySearch()
{
    LibrarySearch search;
    const auto* path = std::getenv("LD_LIBRARY_PATH");
    if (path != nullptr) search.firstFolders.addTokens(juce::CharPointer_UTF8(path), ":;", "");
    search.cache = juce::File("/etc/ld.so.cache");
    search.defaultFolders = {"/lib64", "/usr/lib64", "/lib", "/usr/lib"};
    return search;
}

juce::File findLibrary(const juce::String& name, const LibrarySearch& search)
{
    if (name.isEmpty()) return {};
    if (name.containsChar('/'))
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(name);
        return usable(file) ? file : juce::File();
    }
    auto inFolder = [&name](const juce::String& folder)
    {
        // an empty entry of LD_LIBRARY_PATH is the current folder
        const auto base = folder.isEmpty() ? juce::File::getCurrentWorkingDirectory()
                                           : juce::File::getCurrentWorkingDirectory().getChildFile(folder);
        return base.getChildFile(name);
    };
    for (const auto& folder : search.firstFolders)
        if (const auto file = inFolder(folder); usable(file)) return file;
    for (const auto& path : cacheEntriesFor(search.cache, name))
        if (const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(path); usable(file))
            return file;
    for (const auto& folder : search.defaultFolders)
        if (const auto file = inFolder(folder); usable(file)) return file;
    return {};
}

bool isWebViewLibrary(const char* name)
{
    static const char* const names[] = {
        "libwebkit2gtk-4.1.so",
        "libjavascriptcoregtk-4.1.so",
        "libsoup-3.0.so",
        "libwebkit2gtk-4.0.so",
        "libjavascriptcoregtk-4.0.so",
        "libsoup-2.4.so",
        "libgtk-3.so",
        "libglib-2.0.so",
    };
    for (const auto* known : names)
        if (std::strcmp(name, known) == 0) return true;
    return false;
}

} // namespace zk::editorPlatform

namespace
{
// the handle answered for a web view library that is there but not loaded here
const char standIn = 0;
void* const standInHandle = const_cast<char*>(&standIn);

// what the stand-in's symbols point at: JUCE's calling side never calls them, and its own
// defaults for symbols it could not find return zero the same way
long notLoadedHere()
{
    return 0;
}
} // namespace

// A sanitizer runtime linked into a program finds its interceptors' targets with dlsym before it
// has set itself up, and so calls these wrappers then: they must not be instrumented.
#if defined(__has_attribute)
#if __has_attribute(disable_sanitizer_instrumentation)
#define ZK_UNINSTRUMENTED __attribute__((disable_sanitizer_instrumentation))
#endif
#endif
#ifndef ZK_UNINSTRUMENTED
#define ZK_UNINSTRUMENTED
#endif

extern "C"
{
    void* __real_dlopen(const char* name, int flags);
    void* __real_dlsym(void* handle, const char* symbol);
    int __real_dlclose(void* handle);

    ZK_UNINSTRUMENTED void* __wrap_dlopen(const char* name, int flags)
    {
        using namespace zk::editorPlatform;
        if (name == nullptr || !isWebViewLibrary(name) || isWebViewChild()) return __real_dlopen(name, flags);
        return findLibrary(juce::CharPointer_UTF8(name), systemLibrarySearch()) != juce::File()
                   ? standInHandle
                   : nullptr;
    }

    ZK_UNINSTRUMENTED void* __wrap_dlsym(void* handle, const char* symbol)
    {
        if (handle == standInHandle) return reinterpret_cast<void*>(&notLoadedHere);
        return __real_dlsym(handle, symbol);
    }

    ZK_UNINSTRUMENTED int __wrap_dlclose(void* handle)
    {
        if (handle == standInHandle) return 0;
        return __real_dlclose(handle);
    }
}
