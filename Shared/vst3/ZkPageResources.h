#pragma once

#include "ZkDescription.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <optional>

namespace zk
{

/** The MIME type the page's web view is told for a path, chosen by its ending (letter case
    ignored): .html, .css, .js, .woff2, .png, .svg, .jpg, .json; anything else is
    "application/octet-stream". */
juce::String mimeTypeForPath(const juce::String& path);

/** The compiled-in page file a web view request asks for, as a copy of its bytes with its MIME
    type; nothing when there is no such file.

    The address's query ("?...") and fragment ("#...") are dropped, then folders: only the text
    after the last "/" counts. The root ("/" or nothing) is "index.html"; any other address
    ending in "/" names a folder and gets nothing. The name must equal a resource's file name
    exactly, letter case included. Texts (HTML, CSS, JavaScript, JSON) come with a UTF-8
    byte-order mark in front, unless they have one or are empty. Message thread; allocates the
    copy. */
std::optional<juce::WebBrowserComponent::Resource> findPageResource(const ShellDescription& description,
                                                                    const juce::String& address);

} // namespace zk
