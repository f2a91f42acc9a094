#pragma once

/** Runs the editor host (see EditorHost.cpp) until "quit" arrives on stdin or stdin ends; the
    exit status: 0, or 2 when the plug-in cannot be loaded. */
int runEditorHost(const char* bundle);
