// Fuzz target: what a user types into a host's parameter field (text -> value) and the texts an
// edition's labels may carry (repairText).
//
// Input: the first byte picks a setting (its range and unit); the rest is the text, read once as
// UTF-8 for the parser and once as one character per byte for repairText.
//
// text -> value: always finite and inside the range; a value shown by the host and typed back reads
// as that value to the shown precision.
// repairText: text with wide characters or without bytes of 128 and above comes back unchanged;
// otherwise it is repaired exactly when the bytes are well-formed UTF-8 (checked here against the
// table of well-formed byte sequences, written independently of the code under test), and then
// the repaired text encodes back to the very same bytes.

#include "ZkParameters.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
void fail(const char* what)
{
    std::fprintf(stderr, "fuzz_parameters: %s\n", what);
    std::abort();
}

const zk::SettingSpec& specFor(uint8_t pick)
{
    static const zk::SettingSpec specs[] = {
        zk::numberSpec("highcut", "Tone", 500.0f, 20000.0f, 7000.0f, "Hz"),
        zk::numberSpec("feedback", "Feedback", 0.0f, 110.0f, 42.0f, "%"),
        zk::numberSpec("time", "Time", 1.0f, 2000.0f, 380.0f, "ms"),
        zk::numberSpec("len", "Length", 0.0f, 10.0f, 1.0f, "s"),
        zk::numberSpec("out", "Output", -24.0f, 24.0f, 0.0f, "dB"),
        zk::numberSpec("flat", "Flat", 5.0f, 5.0f, 5.0f, ""),
    };
    return specs[pick % std::size(specs)];
}

/** Well-formed UTF-8 after the Unicode standard's table of byte sequences (its Table 3-7). */
bool wellFormed(const std::vector<uint8_t>& b)
{
    struct Row
    {
        uint8_t lead0, lead1, second0, second1;
        int length;
    };
    static constexpr Row rows[] = {
        {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3}, {0xE1, 0xEC, 0x80, 0xBF, 3},
        {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3}, {0xF0, 0xF0, 0x90, 0xBF, 4},
        {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4},
    };
    for (size_t i = 0; i < b.size();)
    {
        if (b[i] < 0x80)
        {
            ++i;
            continue;
        }
        const Row* row = nullptr;
        for (const auto& r : rows)
            if (b[i] >= r.lead0 && b[i] <= r.lead1) row = &r;
        if (row == nullptr || i + (size_t)row->length > b.size()) return false;
        if (b[i + 1] < row->second0 || b[i + 1] > row->second1) return false;
        for (int k = 2; k < row->length; ++k)
            if (b[i + (size_t)k] < 0x80 || b[i + (size_t)k] > 0xBF) return false;
        i += (size_t)row->length;
    }
    return true;
}

void checkTextToValue(const zk::SettingSpec& spec, const uint8_t* text, size_t size)
{
    // a host hands over text it has decoded: bytes that are not UTF-8 are taken one per character
    juce::String typed;
    if (juce::CharPointer_UTF8::isValidString((const char*)text, (int)size))
        typed = juce::String::fromUTF8((const char*)text, (int)size);
    else
        for (size_t i = 0; i < size && text[i] != 0; ++i)
            typed += juce::String::charToString((juce::juce_wchar)text[i]);
    const float v = zk::textToValue(spec, typed);
    if (!std::isfinite(v) || v < spec.min || v > spec.max) fail("a typed value outside the range");

    // shown, then typed back: the same value to the precision shown
    const float back = zk::textToValue(spec, zk::valueToText(v));
    const float step = std::abs(v) >= 100.0f ? 0.5f : (std::abs(v) >= 10.0f ? 0.05f : 0.005f);
    if (!(std::abs(back - v) <= step * 1.0001f)) fail("a shown value types back as another");
}

void checkRepairText(const uint8_t* text, size_t size)
{
    std::vector<uint8_t> bytes;
    juce::String latin;
    bool high = false;
    for (size_t i = 0; i < size; ++i)
    {
        if (text[i] == 0) continue; // a character code of 0 ends a JUCE string
        bytes.push_back(text[i]);
        latin += juce::String::charToString((juce::juce_wchar)text[i]);
        high = high || text[i] >= 0x80;
    }
    const auto repaired = zk::repairText(latin);
    const bool shouldRepair = high && wellFormed(bytes);
    if (!shouldRepair)
    {
        if (repaired != latin) fail("text that is not UTF-8 was changed");
    }
    else
    {
        const auto utf8 = repaired.toUTF8();
        const auto length = std::strlen(utf8.getAddress());
        if (length != bytes.size() || std::memcmp(utf8.getAddress(), bytes.data(), length) != 0)
            fail("repaired text does not encode back to its bytes");
    }

    // text that already has wide characters passes untouched
    const auto wide = juce::String::charToString(0x3A9) + latin;
    if (zk::repairText(wide) != wide) fail("text with wide characters was changed");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 4096) return -1;
    checkTextToValue(specFor(data[0]), data + 1, size - 1);
    checkRepairText(data + 1, size - 1);
    return 0;
}
