// The page files as the web view asks for them: which address gives which file, with which type.

#include "Plugin.h"
#include "ZkPageResources.h"

#include <gtest/gtest.h>

namespace
{

// Reads a file from the source tree, to compare with what is served. One that cannot be read gives
// an empty block, not an error.
juce::MemoryBlock fileBytes(const char* relativePath)
{
    juce::MemoryBlock bytes;
    juce::File(ZK_SOURCE_DIR).getChildFile(relativePath).loadFileAsData(bytes);
    return bytes;
}

/** What the web view gets for a file: its bytes, behind a UTF-8 byte-order mark for texts. */
bool servedAs(const juce::WebBrowserComponent::Resource& r, const juce::MemoryBlock& file)
{
    // The answer's own type decides: anything that is not a font counts as text, which suffices
    // for the pages, styles, scripts and fonts compared here.
    const bool text = !r.mimeType.startsWith("font/");
    juce::MemoryBlock expected;
    if (text) expected.append("\xef\xbb\xbf", 3);
    expected.append(file.getData(), file.getSize());
    // Sizes are compared first, so memcmp never reads past the shorter of the two.
    return r.data.size() == expected.getSize() &&
           std::memcmp(r.data.data(), expected.getData(), expected.getSize()) == 0;
}

// A resource table of three small files of its own.
const char* const fakeNames[] = {"marked_js", "empty_css", "plain_js"};
// Gives a pointer to the bytes and their count through size. The count leaves out the literal's
// closing zero, so "marked_js" is 3 + 10 = 13 bytes. "empty_css" and unknown names give size 0.
const char* fakeResource(const char* name, int& size)
{
    // Static, because the caller reads the bytes after this function has returned.
    static const char marked[] = "\xef\xbb\xbfvar a = 1;";
    static const char plain[] = "var b = \"\xc2\xb7\";";
    const juce::String n(name);
    size = n == "marked_js" ? (int)sizeof(marked) - 1 : n == "plain_js" ? (int)sizeof(plain) - 1 : 0;
    return n == "marked_js" ? marked : n == "plain_js" ? plain : "";
}
// Turns a table name back into the file name that an address uses; nullptr for a name not in the
// table.
const char* fakeFileName(const char* name)
{
    const juce::String n(name);
    return n == "marked_js"   ? "marked.js"
           : n == "empty_css" ? "empty.css"
           : n == "plain_js"  ? "plain.js"
                              : nullptr;
}

// Keeps "no answer" apart from "an answer with no bytes", which the test of the empty stylesheet
// depends on.
std::string bytesOf(const std::optional<juce::WebBrowserComponent::Resource>& r)
{
    return r ? std::string(reinterpret_cast<const char*>(r->data.data()), r->data.size()) : "(none)";
}

} // namespace

TEST(PageResources, AddressesGiveTheirFileWithItsType)
{
    struct Case
    {
        const char* address;
        const char* file; ///< source file whose bytes come back; nullptr: no answer
        const char* mime;
    };
    // Only the last part of the path counts, matched with its letter case, and query and fragment
    // are dropped first: in "/zk-vell.js?a=b/c" the slash belongs to the query, so the name is not
    // "c". Only an empty address or "/" stands for the index page; "/fonts/" also ends in an empty
    // name but gets no answer.
    const Case cases[] = {
        {"/", "web/index.html", "text/html"},
        {"", "web/index.html", "text/html"},
        {"/index.html", "web/index.html", "text/html"},
        {"zk-host.js?v=2", "Shared/web/zk-host.js", "text/javascript"},
        {"/delay-vell.css#top", "web/delay-vell.css", "text/css"},
        {"/zk-vell.js?a=b/c", "Shared/web/zk-vell.js", "text/javascript"},
        {"fonts/Italiana-n400.woff2", "web/Italiana-n400.woff2", "font/woff2"},
        {"/Montserrat-n400.woff2", "web/Montserrat-n400.woff2", "font/woff2"},
        {"/Montserrat-n500.woff2", "web/Montserrat-n500.woff2", "font/woff2"},
        {"/Montserrat-n600.woff2", "web/Montserrat-n600.woff2", "font/woff2"},
        {"ZK-HOST.JS", nullptr, nullptr},
        {"/Index.html", nullptr, nullptr},
        {"missing.css", nullptr, nullptr},
        {"/fonts/", nullptr, nullptr},
        {"/zk-host.js/", nullptr, nullptr},
        {"zk-host", nullptr, nullptr},
    };
    const auto description = vell::makeDescription();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.address);
        const auto answer = zk::findPageResource(description, c.address);
        if (c.file == nullptr)
        {
            EXPECT_FALSE(answer.has_value());
            continue;
        }
        // Stops the test here, since the lines below dereference the answer.
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->mimeType, c.mime);
        EXPECT_TRUE(servedAs(*answer, fileBytes(c.file)));
    }
}

TEST(PageResources, TheSeventeenFilesAreAllThere)
{
    const char* files[] = {"web/index.html",
                           "Shared/web/zk-vell.css",
                           "web/delay-vell.css",
                           "Shared/web/zk-host.js",
                           "Shared/web/zk-window.js",
                           "Shared/web/orvale.js",
                           "Shared/web/orvale-audio.js",
                           "Shared/web/orvale-worklet.js",
                           "web/delay-dsp.js",
                           "Shared/web/zk-vell.js",
                           "web/aqueduct-scene.js",
                           "web/delay-face.js",
                           "web/delay-vell.js",
                           "web/Italiana-n400.woff2",
                           "web/Montserrat-n400.woff2",
                           "web/Montserrat-n500.woff2",
                           "web/Montserrat-n600.woff2"};
    const auto description = vell::makeDescription();
    // With the seventeen different names looked up below, this count also shows that the table
    // holds no further file.
    EXPECT_EQ(description.resourceCount, 17);
    for (const char* file : files)
    {
        SCOPED_TRACE(file);
        const auto answer =
            zk::findPageResource(description, juce::String(file).fromLastOccurrenceOf("/", false, false));
        ASSERT_TRUE(answer.has_value());
        EXPECT_TRUE(servedAs(*answer, fileBytes(file)));
        // For a font, an unreadable source and an empty answer would compare equal above; this
        // check rules that out.
        EXPECT_GT(answer->data.size(), 0u);
    }
}

// Endings ignore letter case, although file names in addresses do not. An ending outside the known
// set, such as ".jpeg" or ".woff", falls back to plain bytes.
TEST(PageResources, TypesByEndingWithoutLetterCase)
{
    const std::pair<const char*, const char*> cases[] = {
        {"a.html", "text/html"},
        {"A.HTML", "text/html"},
        {"a.css", "text/css"},
        {"a.Js", "text/javascript"},
        {"a.woff2", "font/woff2"},
        {"a.png", "image/png"},
        {"a.svg", "image/svg+xml"},
        {"a.jpg", "image/jpeg"},
        {"a.json", "application/json"},
        {"a.woff", "application/octet-stream"},
        {"a", "application/octet-stream"},
        {"a.jpeg", "application/octet-stream"},
    };
    for (const auto& [path, mime] : cases)
        EXPECT_EQ(zk::mimeTypeForPath(path), mime) << path;
}

// Even "/", which otherwise gives the index page, has no answer when the description lists no
// files.
TEST(PageResources, ADescriptionWithoutFilesAnswersNothing)
{
    EXPECT_FALSE(zk::findPageResource(zk::ShellDescription{}, "/").has_value());
}

TEST(PageResources, TextsGetOneByteOrderMark)
{
    zk::ShellDescription d;
    d.resourceNames = fakeNames;
    // Must equal the number of entries in fakeNames.
    d.resourceCount = 3;
    d.getResource = fakeResource;
    d.getResourceFileName = fakeFileName;
    // The file brings its own mark and must not get a second: 13 bytes, not 16.
    EXPECT_EQ(bytesOf(zk::findPageResource(d, "/marked.js")), "\xef\xbb\xbfvar a = 1;");
    EXPECT_EQ(bytesOf(zk::findPageResource(d, "/plain.js")), "\xef\xbb\xbfvar b = \"\xc2\xb7\";");
    EXPECT_EQ(bytesOf(zk::findPageResource(d, "/empty.css")), ""); // an empty text stays empty
    // The empty stylesheet is still a real answer with its type, not a missing file.
    EXPECT_EQ(zk::findPageResource(d, "/empty.css")->mimeType, "text/css");
}
