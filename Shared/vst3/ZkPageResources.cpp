#include "ZkPageResources.h"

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
        resource.data.assign(reinterpret_cast<const std::byte*>(bytes),
                             reinterpret_cast<const std::byte*>(bytes) + size);
        resource.mimeType = mimeTypeForPath(path);
        return resource;
    }
    return std::nullopt;
}

} // namespace zk
