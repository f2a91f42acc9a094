/*
 * Turns a settings list into host parameters and converts number settings between their units,
 * normalised positions and text. makeParameters walks the list, taking curves from rangeOf and
 * attaching valueToText and textToValue as converters. rangeOf lets resolvedScale choose the
 * curve, while repairText checks its bytes through readUtf8 before decoding them. Nothing here
 * keeps state between calls.
 */
#include "ZkParameters.h"

#include <charconv>
#include <cmath>
#include <string>

namespace zk
{

namespace
{
float clampTo(float v, float lo, float hi)
{
    // NaN fails both comparisons and comes back as NaN, unlike in clampUnit, which makes it 0.
    return v < lo ? lo : (v > hi ? hi : v);
}

double clampUnit(double t)
{
    if (!(t >= 0.0)) // NaN too
        return 0.0;
    return t > 1.0 ? 1.0 : t;
}

/** The number at the start of s (sign, digits, point, digits); 0 when there is none. The
    matched characters are handed to the standard library's parser, which rounds correctly
    however many digits were typed and does not depend on the host's locale. */
double leadingNumber(const juce::String& s)
{
    std::string matched;
    auto p = s.getCharPointer();
    // from_chars rejects a leading plus, so the sign is stepped over here and put back at the end.
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    bool digits = false, point = false;
    for (;; ++p)
    {
        // A second point or any other character ends the number: "1.2.3" reads as 1.2 and "1e3" as
        // 1.
        const auto c = *p;
        if (c >= '0' && c <= '9')
            digits = true;
        else if (c != '.' || point)
            break;
        point = point || c == '.';
        matched += (char)c;
    }
    if (!digits) return 0.0;
    double x = 0.0;
    if (std::from_chars(matched.data(), matched.data() + matched.size(), x, std::chars_format::fixed).ec ==
        std::errc::result_out_of_range)
    {
        // beyond a double either way: too many whole digits is huge (clamped to the range's end),
        // a fraction with too many leading zeros is 0
        const auto whole = matched.substr(0, matched.find('.'));
        // from_chars leaves x untouched when out of range, so the digits before the point decide
        // which way it went.
        x = whole.find_first_not_of('0') != std::string::npos ? HUGE_VAL : 0.0;
    }
    return negative ? -x : x;
}

bool validUtf8(const std::vector<uint8_t>& b)
{
    uint32_t cp = 0;
    // readUtf8 moves i itself; on failure i stays put, so the loop must return at once.
    for (size_t i = 0; i < b.size();)
        if (!readUtf8(b.data(), b.size(), i, cp)) return false;
    return true;
}
} // namespace

// The lead byte gives the length and the top bits, and each continuation byte adds six more: C2 B5
// gives (2 << 6) | 0x35 = 0xB5. Both outputs are written only on success.
bool readUtf8(const uint8_t* bytes, size_t size, size_t& at, uint32_t& codePoint) noexcept
{
    const uint8_t c = bytes[at];
    if (c < 0x80)
    {
        codePoint = c;
        ++at;
        return true;
    }
    int extra;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF)
        extra = 1, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF)
        extra = 2, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4)
        extra = 3, cp = c & 0x07;
    else
        return false;
    // The last continuation byte sits at at + extra, which must be inside the buffer before the
    // loop reads it.
    if (at + (size_t)extra >= size) return false;
    for (int k = 1; k <= extra; ++k)
    {
        const uint8_t cc = bytes[at + (size_t)k];
        if ((cc & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (cc & 0x3F);
    }
    static constexpr uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    // Rejects over-long forms and values past the end of Unicode: E0 80 80 decodes to 0, below
    // 0x800, and F4 90 80 80 to 0x110000.
    if (cp < smallest[extra] || cp > 0x10FFFF) return false;
    if (cp >= 0xD800 && cp <= 0xDFFF) return false; // UTF-16 surrogates have no UTF-8 form
    codePoint = cp;
    at += (size_t)extra + 1;
    return true;
}

juce::NormalisableRange<float> rangeOf(const SettingSpec& spec)
{
    const float lo = spec.min, hi = spec.max;
    auto snapToRange = [](float start, float end, float v) { return clampTo(v, start, end); };
    // The curves below divide by the span or by the logarithm of the ratio, both 0 when the ends
    // are equal, so such a range stays at its start.
    if (!(lo < hi))
        return {lo, hi, [](float start, float, float) { return start; },
                [](float, float, float) { return 0.0f; }, [](float start, float, float) { return start; }};

    const int scale = resolvedScale(spec);
    // Equal travel multiplies by equal factors: from 20 to 20000, t = 0.5 gives about 632. Time
    // settings starting at 0 or below cannot use this, as it needs a positive start.
    if (scale == SettingSpec::logarithmic || (scale == SettingSpec::time && lo > 0.0f))
        return {lo, hi,
                [](float start, float end, float t)
                {
                    const double v = start * std::pow((double)end / start, clampUnit(t));
                    return clampTo((float)v, start, end);
                },
                [](float start, float end, float v)
                {
                    const double x = clampTo(v, start, end);
                    return (float)clampUnit(std::log(x / start) / std::log((double)end / start));
                },
                snapToRange};
    // Squaring gives short times more travel: from 0 to 1000, t = 0.5 gives 250, and the square
    // root takes 250 back to 0.5.
    if (scale == SettingSpec::time)
        return {lo, hi,
                [](float start, float end, float t)
                {
                    const double u = clampUnit(t);
                    return clampTo((float)(start + ((double)end - start) * u * u), start, end);
                },
                [](float start, float end, float v)
                {
                    const double x = clampTo(v, start, end);
                    return (float)clampUnit(std::sqrt((x - start) / ((double)end - start)));
                },
                snapToRange};
    return {lo, hi, 0.0f, 1.0f};
}

juce::String valueToText(float value)
{
    const double v = value;
    const double a = std::abs(v);
    // The size is tested before rounding, so 99.96 still takes the one-decimal path and shows as
    // "100.0".
    if (a >= 100.0) return juce::String((juce::int64)std::nearbyint(v));
    return juce::String(v, a >= 10.0 ? 1 : 2);
}

float textToValue(const SettingSpec& spec, const juce::String& text)
{
    const auto s = text.toLowerCase().trim();
    double x = leadingNumber(s);
    // Stripping the number's characters leaves the typed unit. "s" must match whole, otherwise
    // "samples" on a ms setting would count as seconds; an unrecognised unit leaves the number as
    // it is.
    const auto typed = s.trimCharactersAtStart("+-0123456789., ").toLowerCase();
    const auto own = spec.unit.toLowerCase().trim();
    if (typed.startsWith("k"))
        x *= 1000.0;
    else if (own == "ms" && (typed == "s" || typed.startsWith("sec")))
        x *= 1000.0;
    else if (own == "s" && typed.startsWith("ms"))
        x /= 1000.0;
    // clamped while still a double: a typed 1e300 is beyond a float
    const double lo = spec.min, hi = spec.max;
    return (float)(x < lo ? lo : (x > hi ? hi : x));
}

juce::String repairText(const juce::String& text)
{
    std::vector<uint8_t> bytes;
    bool high = false;
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto c = (uint32_t)p.getAndAdvance();
        // A character above 255 cannot be a single byte, so the text was not read byte by byte.
        if (c > 255) return text;
        high = high || c >= 128;
        bytes.push_back((uint8_t)c);
    }
    // Genuine accented text usually fails this check: a lone "é" is E9, a lead byte with nothing
    // after it, and stays unchanged.
    if (!high || !validUtf8(bytes)) return text;
    return juce::String::fromUTF8((const char*)bytes.data(), (int)bytes.size());
}

juce::AudioProcessorValueTreeState::ParameterLayout makeParameters(const ShellDescription& description)
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& spec : description.settings)
    {
        // The parameter tree stores values under this id, so renaming one cuts it off from saved
        // states.
        const juce::ParameterID pid{spec.id, 1};
        const auto name = repairText(spec.label);
        if (spec.type == SettingSpec::choice)
        {
            juce::StringArray options;
            for (const auto& o : spec.options)
                options.add(repairText(o));
            layout.add(std::make_unique<juce::AudioParameterChoice>(pid, name, options, (int)spec.def));
        }
        else if (spec.type == SettingSpec::toggle)
        {
            layout.add(std::make_unique<juce::AudioParameterBool>(pid, name, spec.def > 0.5f));
        }
        else
        {
            // The text converter captures its own copy of spec, because the host may call it long
            // after this loop has ended. The default passed below is in the setting's units, not
            // normalised.
            auto attributes = juce::AudioParameterFloatAttributes()
                                  .withLabel(repairText(spec.unit))
                                  .withStringFromValueFunction([](float v, int) { return valueToText(v); })
                                  .withValueFromStringFunction([spec](const juce::String& t)
                                                               { return textToValue(spec, t); });
            layout.add(
                std::make_unique<juce::AudioParameterFloat>(pid, name, rangeOf(spec), spec.def, attributes));
        }
    }
    return layout;
}

} // namespace zk
