// Fuzz target: the page's "zk" requests as the editor receives them, from a page that is broken,
// old or hostile. Runs on a private X display (the editor measures its desktop).
//
// Input: a run of requests separated by newlines. A line starting with '{' (or any other text)
// is parsed as the JSON the page sends; a line starting with a byte below 0x20 builds a request
// from its bytes instead (a known kind, a parameter id, a value of a chosen type), so that
// mutations reach every kind's value checks.
//
// After every request: every parameter is finite and within its range; the host never sees a
// gesture end that did not begin, nor two begins of one parameter; page requests never count as a
// restored state; the window scale is finite; audio processed afterwards is finite.

#include "Plugin.h"
#include "ZkShellEditor.h"

#include "JuceFuzzEntry.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace
{
void fail(const char* what)
{
    std::fprintf(stderr, "fuzz_page_events: %s\n", what);
    std::abort();
}

/** Gestures as the host sees them: never an end without a begin, never two begins. */
struct GestureCheck : juce::AudioProcessorListener
{
    std::map<int, int> open;
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        if (++open[index] > 1) fail("a second gesture begun on one parameter");
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        if (--open[index] < 0) fail("a gesture ended that never began");
    }
};

/** Text as the web view hands it over, always decoded: bytes that are not UTF-8 one per character. */
juce::String textOf(const uint8_t* b, size_t n)
{
    if (juce::CharPointer_UTF8::isValidString((const char*)b, (int)n))
        return juce::String::fromUTF8((const char*)b, (int)n);
    juce::String text;
    for (size_t i = 0; i < n && b[i] != 0; ++i)
        text += juce::String::charToString((juce::juce_wchar)b[i]);
    return text;
}

/** Whether the bytes hold a run of 18 or more digits (an integer JUCE's JSON parser overflows on). */
bool longInteger(const uint8_t* b, size_t n)
{
    size_t run = 0;
    for (size_t i = 0; i < n; ++i)
        if ((run = (b[i] >= '0' && b[i] <= '9') ? run + 1 : 0) >= 18) return true;
    return false;
}

const char* const kinds[] = {"ready", "set", "grab", "ui", "msg", "zoom", "Ready", ""};
const char* const ids[] = {"div", "feedback", "highcut", "mix", "bypass", "time", "Bypass", ""};

juce::var built(const uint8_t* b, size_t n)
{
    auto at = [&](size_t i) { return i < n ? b[i] : (uint8_t)0; };
    auto* request = new juce::DynamicObject();
    juce::var payload(request);
    request->setProperty("t", kinds[at(1) % std::size(kinds)]);
    if (at(2) % 4 != 0) request->setProperty("id", ids[at(2) % std::size(ids)]);
    double x = 0.0;
    std::memcpy(&x, b + std::min<size_t>(n, 3), std::min<size_t>(8, n > 3 ? n - 3 : 0));
    juce::var v;
    switch (at(0) % 8)
    {
    case 0:
        v = x;
        break; // any double: NaN, infinity, denormals, huge
    case 1:
    {
        int32_t i = 0;
        std::memcpy(&i, &x, sizeof i);
        v = (int)i;
    }
    break;
    case 2:
        v = (juce::int64)at(4) << 40;
        break;
    case 3:
        v = (at(4) & 1) != 0;
        break;
    case 4:
        v = textOf(b + std::min<size_t>(n, 3), n > 3 ? n - 3 : 0);
        break;
    case 5:
        v = juce::var(juce::Array<juce::var>{x, true});
        break;
    case 6:
        v = juce::var();
        break;
    default:
        v = juce::var(new juce::DynamicObject());
        break;
    }
    if (at(0) % 16 < 15) request->setProperty("v", v);
    return payload;
}

struct Rig
{
    Rig() : editor(std::make_unique<zk::ShellEditor>(processor))
    {
        processor.addListener(&gestures);
        editor->setStateSink([](const juce::var&) {});
        processor.prepareToPlay(8000.0, 64);
    }
    ~Rig()
    {
        editor.reset(); // ends the gestures still open, as the host expects
        processor.removeListener(&gestures);
    }
    zk::ShellProcessor processor{vell::makeDescription()};
    std::unique_ptr<zk::ShellEditor> editor;
    GestureCheck gestures;
};

void check(zk::ShellProcessor& p)
{
    for (const auto& spec : p.description.settings)
    {
        const float v = p.parameterTree.getRawParameterValue(spec.id)->load();
        if (!std::isfinite(v) || v < spec.min || v > spec.max) fail("a parameter outside its range");
    }
    if (p.stateSerial.load() != 0) fail("a page request counted as a restored state");
    if (!std::isfinite(p.winScale.load())) fail("a window scale that is not finite");
}
} // namespace

int runOne(const uint8_t* data, size_t size)
{
    if (size > 1 << 15) return -1;
    Rig rig;
    size_t start = 0;
    for (size_t i = 0; i <= size; ++i)
    {
        if (i < size && data[i] != '\n') continue;
        const uint8_t* line = data + start;
        const size_t n = i - start;
        start = i + 1;
        // JSON text as the web view's bridge parses it. JUCE's parser asserts on an empty member
        // name, and multiplies an integer of 19 or more digits past the 64-bit range (undefined
        // behaviour), before the editor sees anything: such payloads are not handed on.
        juce::var payload;
        if (n > 0 && line[0] < 0x20)
            payload = built(line, n);
        else
        {
            if (longInteger(line, n)) continue;
            const zk::checked::ExpectedJuceAssertions parser;
            payload = juce::JSON::parse(textOf(line, n));
            if (parser.count() > 0) continue;
        }
        rig.editor->handlePageEvent(payload);
        check(rig.processor);
    }
    rig.editor->sendState(true);
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    for (int b = 0; b < 4; ++b)
    {
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 64; ++k)
                buffer.setSample(c, k, (b == 0 && k == 0) ? 1.0f : 0.0f);
        rig.processor.processBlock(buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 64; ++k)
                if (!std::isfinite(buffer.getSample(c, k))) fail("a non-finite output sample");
    }
    return 0;
}
