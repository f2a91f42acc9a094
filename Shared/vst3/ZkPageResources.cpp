#include "ZkPageResources.h"

#include <algorithm>

namespace zk
{

juce::String mimeTypeForPath(const juce::String& path)
{
    static const std::pair<const char*, const char*> types[] = {
        {".html", "text/html"},   {".css", "text/css"},          {".js", "text/javascript"},
        {".woff2", "font/woff2"}, {".png", "image/png"},         {".svg", "image/svg+xml"},
        {".jpg", "image/jpeg"},   {".json", "application/json"},
    };
    for (const auto& [ending, type] : types)
        if (path.endsWithIgnoreCase(ending)) return type;
    return "application/octet-stream";
}

std::optional<juce::WebBrowserComponent::Resource> findPageResource(const ShellDescription& description,
                                                                    const juce::String& address)
{
    const auto whole =
        address.upToFirstOccurrenceOf("?", false, false).upToFirstOccurrenceOf("#", false, false);
    auto path = whole.fromLastOccurrenceOf("/", false, false);
    if (path.isEmpty())
    {
        // the root is the document; any other folder is not a file
        if (whole.isNotEmpty() && whole != "/") return std::nullopt;
        path = "index.html";
    }

    if (description.resourceNames == nullptr || description.getResource == nullptr ||
        description.getResourceFileName == nullptr)
        return std::nullopt;

    for (int i = 0; i < description.resourceCount; ++i)
    {
        const char* name = description.resourceNames[i];
        const char* fileName = description.getResourceFileName(name);
        if (fileName == nullptr || path != juce::String::fromUTF8(fileName)) continue;
        int size = 0;
        const char* bytes = description.getResource(name, size);
        if (bytes == nullptr) size = 0;
        juce::WebBrowserComponent::Resource resource;
        resource.mimeType = mimeTypeForPath(path);
        // The page's texts are UTF-8. A byte-order mark is the one sign of that every web view
        // obeys for every kind of text: WebKitGTK is told no character set for what the editor
        // serves and reads scripts as Latin-1 whatever the document declares ("·" shows as "Â·").
        static constexpr std::byte bom[] = {std::byte{0xef}, std::byte{0xbb}, std::byte{0xbf}};
        const auto* first = reinterpret_cast<const std::byte*>(bytes);
        const bool text = resource.mimeType.startsWith("text/") || resource.mimeType == "application/json";
        if (text && size > 0 && !(size >= 3 && std::equal(bom, bom + 3, first)))
            resource.data.assign(bom, bom + 3);
        resource.data.insert(resource.data.end(), first, first + size);
        return resource;
    }
    return std::nullopt;
}

} // namespace zk
