// Saving and restoring a project's copy of the processor.

#include "ZkShellProcessor.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace zk
{

namespace
{
const juce::Identifier uiAttribute{"ui"};
const juce::Identifier winScaleAttribute{"winScale"};
const juce::Identifier engineAttribute{"eng"};
const juce::Identifier programAttribute{"program"};
const juce::Identifier idAttribute{"id"};
const juce::Identifier valueAttribute{"value"};

/** The XML text of a saved block, as JUCE's getXmlFromBinary takes it: a block longer than 8
    bytes with the magic number and a length above 0 read as a signed 32-bit number, its text cut
    to the bytes present. The bytes are decoded here, not by JUCE: a damaged project can hold bytes
    that are not UTF-8, which JUCE would decode past the end of a cut-off character; each such
    byte reads as U+FFFD instead, and the text ends at a 0 byte as JUCE's does. */
/** A value tree has no text nodes; a damaged project can hold text between the elements, which
    JUCE's conversion would trip over. They carry nothing a restore uses. */
void dropTextElements(juce::XmlElement& element)
{
    element.deleteAllTextElements();
    for (auto* child : element.getChildIterator())
        dropTextElements(*child);
}

/** Whether every tag in the text is well formed: legal XML names, no attribute twice, every
    attribute a quoted value, nothing else before the tag ends. JUCE's parser reads names more loosely
   ("<1a>", "-x=") and then asserts on them, and keeps both copies of a repeated attribute, so that the tree
   made from it does not save what it restored; and on some malformed tags it does not come to an end. Such a
   text counts as one that does not parse. The scan follows the parser: declarations, comments, CDATA and
   closing tags are skipped, quoted values too. */
bool namesAreWellFormed(const juce::String& text)
{
    auto p = text.getCharPointer();
    auto identifier = [](juce::juce_wchar c)
    { return juce::CharacterFunctions::isLetterOrDigit(c) || c == '_' || c == '-' || c == ':' || c == '.'; };
    auto skipSpace = [&p] { p = p.findEndOfWhitespace(); };
    auto skipPast = [&p](const char* end)
    {
        const int at = p.indexOf(juce::CharPointer_ASCII(end));
        if (at < 0)
            p = p.findTerminatingNull();
        else
            p += at + (int)std::strlen(end);
    };
    auto readName = [&]() -> juce::String
    {
        auto start = p;
        while (identifier(*p))
            ++p;
        return juce::String(start, p);
    };
    while (!p.isEmpty())
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }
        ++p;
        if (*p == '?')
            skipPast("?>");
        else if (p.compareUpTo(juce::CharPointer_ASCII("!--"), 3) == 0)
            skipPast("-->");
        else if (p.compareUpTo(juce::CharPointer_ASCII("![CDATA["), 8) == 0)
            skipPast("]]>");
        else if (*p == '!' || *p == '/')
            skipPast(">");
        else
        {
            skipSpace();
            const auto tag = readName();
            if (!juce::XmlElement::isValidXmlName(tag)) return false; // an empty name too
            juce::StringArray attributes;
            for (;;) // attributes, until the tag ends; anything else is malformed
            {
                skipSpace();
                if (*p == '>' || (*p == '/' && p[1] == '>')) break;
                if (!identifier(*p)) return false;
                const auto name = readName();
                if (!juce::XmlElement::isValidXmlName(name) || attributes.contains(name)) return false;
                attributes.add(name);
                skipSpace();
                if (*p != '=') return false;
                ++p;
                skipSpace();
                const auto quote = *p;
                if (quote != '"' && quote != '\'') return false;
                ++p;
                while (!p.isEmpty() && *p != quote)
                    ++p;
                if (p.isEmpty()) return false;
                ++p;
            }
        }
    }
    return true;
}

std::optional<juce::String> textOfBlock(const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magic = 0x21324356;
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt(data) != magic) return {};
    const auto length = (int)juce::ByteOrder::littleEndianInt(static_cast<const char*>(data) + 4);
    if (length <= 0) return {};
    const auto* bytes = static_cast<const uint8_t*>(data) + 8;
    const auto size = (size_t)juce::jmin(sizeInBytes - 8, length);
    std::vector<juce::juce_wchar> characters;
    characters.reserve(size + 1);
    for (size_t at = 0; at < size && bytes[at] != 0;)
    {
        uint32_t codePoint = 0;
        if (readUtf8(bytes, size, at, codePoint))
            characters.push_back((juce::juce_wchar)codePoint);
        else
        {
            characters.push_back(0xFFFD);
            ++at;
        }
    }
    characters.push_back(0);
    return juce::String(juce::CharPointer_UTF32(
        reinterpret_cast<const juce::CharPointer_UTF32::CharType*>(characters.data())));
}
} // namespace

void ShellProcessor::repairLoadedValues(juce::ValueTree& state) const
{
    // JUCE reads "NaN" and "inf" as such and would hand them to the parameter, which the host then
    // shows and saves again. Every child of the root that names a parameter is read (JUCE reads
    // them all, whatever their tag): a value that is not a finite number keeps the parameter's
    // current one; a finite one is clamped to the range while still a double (1e300 is beyond a
    // float). A missing value stays missing: JUCE gives the default.
    for (auto child : state)
    {
        const int index = settingIndexOf(child.getProperty(idAttribute).toString());
        if (index < 0 || !child.hasProperty(valueAttribute)) continue;
        const auto& spec = description.settings[(size_t)index];
        const double value = child.getProperty(valueAttribute).toString().getDoubleValue();
        const double current = paramValues[(size_t)index]->load();
        const double lo = spec.min, hi = spec.max;
        const double repaired =
            !std::isfinite(value) ? current : (value < lo ? lo : (value > hi ? hi : value));
        if (repaired != value) child.setProperty(valueAttribute, repaired, nullptr);
    }
}

void ShellProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    // copyState writes every parameter's current value into the tree and copies it under the
    // tree's lock; the root attributes are set on the copy only.
    auto state = parameterTree.copyState();
    const auto text = getUiText(); // takes uiLock, never together with the tree's lock
    state.setProperty(uiAttribute, text, nullptr);
    if (const double scale = winScale.load(); scale > 0.0)
        state.setProperty(winScaleAttribute, scale, nullptr);
    state.setProperty(engineAttribute, engine->saveState(), nullptr);
    // the factory preset last chosen, for an edition that has them: a host that sets its program
    // parameter again after a restore then finds it chosen already and leaves the restored values
    if (!description.presets.empty()) state.setProperty(programAttribute, currentPreset.load(), nullptr);

    if (const auto xml = state.createXml()) copyXmlToBinary(*xml, destData);
}

void ShellProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    const auto text = textOfBlock(data, sizeInBytes);
    if (!text || !namesAreWellFormed(*text)) return;
    const auto xml = juce::parseXML(*text);
    // the root's tag exactly (JUCE's hasTagName ignores letter case)
    if (xml == nullptr || xml->getTagName() != parameterTree.state.getType().toString()) return;
    dropTextElements(*xml);

    auto state = juce::ValueTree::fromXml(*xml);
    repairLoadedValues(state);

    setUiText(state.getProperty(uiAttribute).toString());
    // A scale that is not a finite number (a damaged project) would size the editor to nothing;
    // it is treated like a missing one.
    if (state.hasProperty(winScaleAttribute))
        if (const auto scale = static_cast<double>(state.getProperty(winScaleAttribute));
            std::isfinite(scale))
            winScale.exchange(scale);
    engine->loadState(state.getProperty(engineAttribute).toString());
    // read as a number first: a damaged text's value may be no whole number an int can hold
    const double program = state.getProperty(programAttribute).toString().getDoubleValue();
    const bool known = program >= 0.0 && program < (double)description.presets.size();
    currentPreset.store(known ? (int)program : 0);

    // Under the tree's lock; JUCE then sets each parameter from its child ("value", clamped by the
    // parameter's range; a missing child gives the default).
    parameterTree.replaceState(state);
    stateSerial.fetch_add(1);
}

} // namespace zk
