#pragma once

// Linux only: finding shared libraries by name the way the dynamic linker does, without loading
// them, and keeping the web view's libraries out of the process that shows the editor.

#include <juce_core/juce_core.h>

namespace zk::editorPlatform
{

/** Where a library named without a folder is looked for, in order: the folders of
    LD_LIBRARY_PATH, the dynamic linker's cache (its entries in order), then the default folders. */
struct LibrarySearch
{
    juce::StringArray firstFolders;
    juce::File cache;
    juce::StringArray defaultFolders;
};

/** This process's search: LD_LIBRARY_PATH, /etc/ld.so.cache, /lib64, /usr/lib64, /lib, /usr/lib. */
LibrarySearch systemLibrarySearch();

/** The file the dynamic linker would load for `name` (a name with a slash is taken as a path): the
    first candidate that is a readable ELF file for this process's machine, or an empty File.
    Reads file headers and the cache; maps nothing. Any thread; allocates. */
juce::File findLibrary(const juce::String& name, const LibrarySearch& search);

/** The paths the cache file names for `name`, in its order (empty when it is unreadable or not a
    cache of the current format). */
juce::StringArray cacheEntriesFor(const juce::File& cache, const juce::String& name);

/** Whether this process is JUCE's web view child: this program, or JUCE's helper that loaded this
    plug-in, started again with "--juce-gtkwebkitfork-child". Decided once, when first asked;
    allocates nothing (the binary may be loading into a host). */
bool isWebViewChild();

/** Whether `name` is one of the libraries JUCE's web view opens by name (WebKitGTK, its
    JavaScriptCore and libsoup, GTK 3, GLib). */
bool isWebViewLibrary(const char* name);

} // namespace zk::editorPlatform
