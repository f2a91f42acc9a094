/*
 * Reduces a render to per-column statistics while it streams, then paints them as two stacked
 * panels. Waveforms::add sorts each block's samples into columns; drawPlot later reads those
 * columns and hands them to the drawing helpers, which share the two panel rectangles. A column's
 * index is also its pixel offset in a panel, so Waveforms needs plotColumns() columns for the
 * traces to fill the width. The time scale and the peaks in the legends come from PlotText, so its
 * lengths must describe the same audio that was added.
 */
#include "Plot.h"

#include "EditionIdentity.h"

#include <cmath>

namespace render
{

// At least one column and one sample are kept, so that add() never divides by zero and the drawing
// code always finds a column.
Waveforms::Waveforms(int columns, juce::int64 totalSamples)
    : cols((size_t)juce::jmax(1, columns)), total(juce::jmax<juce::int64>(1, totalSamples))
{
}

void Waveforms::Trace::add(float x) noexcept
{
    // low and high start at 0, so a column's range includes the zero line even when its samples
    // all lie on one side of it.
    low = juce::jmin(low, x);
    high = juce::jmax(high, x);
    // Summed in double because a column can take very many samples: an hour at 48 kHz over 1420
    // columns is about 121,700 frames in each, with two channels per frame.
    squares += (double)x * x;
    ++count;
}

float Waveforms::Trace::rms() const noexcept
{
    // A render with fewer samples than columns leaves some columns without samples; they count as
    // silence instead of dividing by zero.
    return count > 0 ? (float)std::sqrt(squares / count) : 0.0f;
}

void Waveforms::add(juce::int64 at, const float* const* in, int inChannels, const float* const* out, int n,
                    float dryShare)
{
    const auto count = (juce::int64)cols.size();
    for (int i = 0; i < n; ++i)
    {
        // Multiplies before dividing, in 64 bits, to keep the position exact: with 1420 columns
        // and 96,000 samples, sample 48,000 lands in column 710. Samples at or past the announced
        // total go into the last column instead of beyond the vector.
        auto& col = cols[(size_t)juce::jmin(count - 1, (at + i) * count / total)];
        for (int c = 0; c < 2; ++c)
        {
            // A mono input feeds both sides from channel 0. With no input channels, as in the
            // tail, the input counts as silence and `in` is not read.
            const float x = inChannels > 0 ? in[juce::jmin(c, inChannels - 1)][i] : 0.0f;
            const float y = out[c][i];
            col.in.add(x);
            col.out.add(y);
            // Takes the dry part off the output and keeps the largest rest of either channel. With
            // a dry share of 0.6, an input of 0.5 and an output of 0.4 leave 0.1 for the repeats.
            col.repeats = juce::jmax(col.repeats, std::abs(y - dryShare * x));
        }
    }
}

namespace
{
// dusk: deep blue ground, steel-blue input, warm output, amber repeats
const juce::Colour ground{0xff12162a}, panel{0xff1a2038}, gridLine{0x1fffffff}, textBright{0xffe9e4da},
    textDim{0xff9aa3bd}, inputColour{0xff6f9fd8}, outputColour{0xffe6d8bf}, repeatColour{0xfff2a33a};

// The margins hold the scales: amplitude labels on the left, the dB scale on the right. They leave
// 1600 - 96 - 84 = 1420 pixels for the waveforms. Both panels must keep the same left edge and
// width, since they share one time axis and one set of columns.
constexpr int left = 96, right = 84;
const juce::Rectangle<int> inputPanel{left, 118, plotWidth - left - right, 290};
const juce::Rectangle<int> outputPanel{left, 446, plotWidth - left - right, 330};

juce::Font font(float height, bool bold = false)
{
    return juce::Font(juce::FontOptions("DejaVu Sans", height, bold ? juce::Font::bold : juce::Font::plain));
}

// Replaces every hyphen in the text, so it suits number texts; a hyphen inside a name would change
// too.
juce::String minusSigned(juce::String text)
{
    return text.replace("-", juce::String::charToString((juce::juce_wchar)0x2212));
}

juce::String dbfs(float peak)
{
    // Silence gets a fixed text because log10(0) has no finite value. A peak of 0.5 gives 6.0 dB
    // below full scale.
    if (peak <= 0.0f) return juce::String::fromUTF8("\xe2\x88\x92\xe2\x88\x9e dBFS");
    return minusSigned(juce::String(20.0 * std::log10((double)peak), 1) + " dBFS");
}

/** y of a sample value in a panel: full scale fills 90 % of the half height. */
float yOf(const juce::Rectangle<int>& r, float v)
{
    // In the output panel (top 446, height 330) the centre is 611 and full scale lies 148.5 pixels
    // from it, so +1 is drawn at 462.5. Values are held at 1.1, which lets overs show slightly
    // past the full-scale line without leaving the panel.
    const float half = r.getHeight() * 0.5f;
    return juce::jlimit((float)r.getY(), (float)r.getBottom(),
                        r.getCentreY() - juce::jlimit(-1.1f, 1.1f, v) * half * 0.9f);
}

/** Seconds between labelled ticks: at most about a dozen across the picture. */
double tickStep(double seconds)
{
    // The first step that gives at most 12 intervals wins: 10 s would need 20 steps of 0.5, so it
    // gets 1.0, while 13 s gets 2.0. Beyond 12 hours the step stays at two hours, whatever the
    // number of ticks.
    for (const double step : {0.05, 0.1, 0.2, 0.25, 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0,
                              600.0, 1200.0, 1800.0, 3600.0})
        if (seconds / step <= 12.0) return step;
    return 7200.0;
}

juce::String tickLabel(double t, double step)
{
    return juce::String(t, step < 0.1 ? 2 : step < 1.0 ? 1 : 0);
}

void drawPanelGround(juce::Graphics& g, const juce::Rectangle<int>& r, float tailX, double columnSeconds,
                     double repeatSeconds)
{
    g.setColour(panel);
    g.fillRoundedRectangle(r.toFloat().expanded(6.0f), 8.0f);
    // the tail, after the input ends
    if (tailX < (float)r.getRight())
    {
        g.setColour(juce::Colours::black.withAlpha(0.18f));
        g.fillRect(juce::Rectangle<float>(tailX, (float)r.getY(), (float)r.getRight() - tailX,
                                          (float)r.getHeight()));
    }
    // the note grid: where repeats of a hit on the grid land
    if (repeatSeconds > 0.0)
    {
        const double columns = (double)r.getWidth();
        // In a 10 s picture a column lasts about 7 ms, so repeats 0.375 s apart give a line about
        // every 53 columns. Below 6 columns the lines would run together into a tint, so the grid
        // is left out.
        const double every = repeatSeconds / columnSeconds; // columns
        if (every >= 6.0)
        {
            g.setColour(juce::Colours::white.withAlpha(0.045f));
            // Keeps the fractional position and rounds only for drawing, so the spacing error does
            // not add up across the panel.
            for (double x = every; x < columns; x += every)
                g.drawVerticalLine(r.getX() + (int)std::round(x), (float)r.getY(), (float)r.getBottom());
        }
    }
    g.setColour(gridLine);
    for (const float v : {-1.0f, -0.5f, 0.5f, 1.0f})
        g.drawHorizontalLine((int)yOf(r, v), (float)r.getX(), (float)r.getRight());
    g.setColour(juce::Colours::white.withAlpha(0.22f));
    g.drawHorizontalLine((int)yOf(r, 0.0f), (float)r.getX(), (float)r.getRight());

    g.setFont(font(13.0f));
    g.setColour(textDim);
    for (const float v : {-1.0f, 0.0f, 1.0f})
    {
        const auto label = v > 0 ? juce::String("+1") : v < 0 ? minusSigned("-1") : juce::String("0");
        g.drawText(label, r.getX() - 50, (int)yOf(r, v) - 8, 38, 16, juce::Justification::centredRight);
    }
}

/** A waveform: each column's range, and over it its RMS in a brighter core. */
void drawTrace(juce::Graphics& g, const juce::Rectangle<int>& r, const std::vector<Waveforms::Column>& cols,
               Waveforms::Trace Waveforms::Column::*trace, juce::Colour colour)
{
    for (size_t i = 0; i < cols.size(); ++i)
    {
        const auto& t = cols[i].*trace;
        const float x = (float)r.getX() + (float)i;
        // Larger values lie higher on the picture and so have the smaller y: the column's high
        // gives the top edge. The one-pixel minimum height keeps silence visible as a line.
        const float top = yOf(r, t.high), bottom = yOf(r, t.low);
        g.setColour(colour.withMultipliedAlpha(0.55f));
        g.fillRect(juce::Rectangle<float>(x, top, 1.0f, juce::jmax(1.0f, bottom - top)));
        const float rms = t.rms();
        // The RMS core is cut to the column's own range. If all samples are -0.5, the RMS is 0.5
        // but the range ends at 0, so the core must not reach above the zero line.
        const float rmsTop = juce::jmax(top, yOf(r, rms)), rmsBottom = juce::jmin(bottom, yOf(r, -rms));
        g.setColour(colour);
        g.fillRect(juce::Rectangle<float>(x, rmsTop, 1.0f, juce::jmax(1.0f, rmsBottom - rmsTop)));
    }
}

void drawTailMark(juce::Graphics& g, const juce::Rectangle<int>& r, float tailX, bool label)
{
    // Without a tail the mark would sit on the panel's edge, so it is left out.
    if (tailX >= (float)r.getRight() - 1.0f) return;
    g.setColour(textDim.withAlpha(0.7f));
    const float dashes[] = {5.0f, 4.0f};
    g.drawDashedLine(juce::Line<float>(tailX, (float)r.getY(), tailX, (float)r.getBottom()), dashes, 2, 1.2f);
    if (label)
    {
        // beside the line, on whichever side has room
        g.setFont(font(13.0f));
        // The label needs 148 pixels, an 8 pixel gap and 140 of text. After a short tail it moves
        // to the left of the line and is right-aligned, which keeps the same gap.
        const bool roomRight = tailX + 150.0f < (float)r.getRight();
        g.drawText("input ends", roomRight ? (int)tailX + 8 : (int)tailX - 148, r.getBottom() - 22, 140, 16,
                   roomRight ? juce::Justification::centredLeft : juce::Justification::centredRight);
    }
}

/** The panel's key, top right, on a backing so that it reads over any waveform. */
void drawLegend(juce::Graphics& g, const juce::Rectangle<int>& r,
                const std::vector<std::pair<juce::String, juce::Colour>>& items)
{
    // The font has to be set before the widths are measured, because the measuring asks the
    // graphics context for its current font.
    g.setFont(font(14.0f));
    std::vector<int> widths;
    int total = 0;
    for (const auto& item : items)
    {
        widths.push_back(
            (int)std::ceil(juce::GlyphArrangement::getStringWidth(g.getCurrentFont(), item.first)) + 4);
        // Each item takes its text and 20 pixels for the swatch, and each after the first a gap of
        // 22. Texts of 100 and 150 give 120 + 192 = 312. The drawing loop below advances by the
        // same amounts, so a change here has to be made there too.
        total += widths.back() + 20 + (widths.size() > 1 ? 22 : 0);
    }
    const juce::Rectangle<float> backing((float)(r.getRight() - 12 - total - 10), (float)r.getY() + 6.0f,
                                         (float)total + 18.0f, 22.0f);
    g.setColour(panel.withAlpha(0.82f));
    g.fillRoundedRectangle(backing, 5.0f);
    int x = (int)backing.getX() + 8;
    for (size_t i = 0; i < items.size(); ++i)
    {
        g.setColour(items[i].second);
        g.fillRoundedRectangle((float)x, (float)r.getY() + 12.0f, 14.0f, 10.0f, 2.0f);
        x += 20;
        g.setColour(textBright.withAlpha(0.9f));
        g.drawText(items[i].first, x, r.getY() + 8, widths[i], 18, juce::Justification::centredLeft);
        x += widths[i] + 22;
    }
}

/** y of a level in dB on the output panel's right-hand scale: 0 dB at the top, the floor at the
    bottom. */
constexpr float envelopeFloorDb = -60.0f;
float yOfDb(const juce::Rectangle<int>& r, float db)
{
    // Both values are negative, so the share grows downwards: -20 dB is a third of the way and
    // lands at about y 557 in the output panel. Levels above 0 dB stay at the top, those under the
    // floor at the bottom.
    const float share = juce::jlimit(0.0f, 1.0f, db / envelopeFloorDb);
    return (float)r.getY() + 4.0f + share * ((float)r.getHeight() - 8.0f);
}

/** The repeats' envelope over the output, in dB on its own scale: a peak follower that falls by
    about 22 dB per 100 ms, so each repeat shows as a step of the echo's decay. */
void drawRepeatEnvelope(juce::Graphics& g, const std::vector<Waveforms::Column>& cols, double columnSeconds)
{
    const auto& r = outputPanel;
    // The fall per column depends on how much time a column covers, so the decay looks the same in
    // seconds at any length of render. A column of 10 ms keeps exp(-0.25), about 78 %, of the
    // level.
    const float fall = (float)std::exp(-columnSeconds / 0.04);
    juce::Path line, area;
    float env = 0.0f;
    for (size_t i = 0; i < cols.size(); ++i)
    {
        // A louder column lifts the envelope at once; otherwise it decays from the previous
        // column. It therefore needs the columns in time order.
        env = juce::jmax(cols[i].repeats, env * fall);
        // Before the first repeat the envelope is 0, which has no logarithm, so it is put on the
        // floor.
        const float db = env > 0.0f ? 20.0f * std::log10(env) : envelopeFloorDb;
        const float x = (float)r.getX() + (float)i + 0.5f, y = yOfDb(r, db);
        if (i == 0)
            line.startNewSubPath(x, y);
        else
            line.lineTo(x, y);
    }
    // The fill copies the open curve and closes it along the panel's bottom; the curve itself
    // stays open, so that its stroke does not outline the sides.
    area = line;
    area.lineTo((float)r.getX() + (float)cols.size(), (float)r.getBottom());
    area.lineTo((float)r.getX(), (float)r.getBottom());
    area.closeSubPath();
    g.setGradientFill(juce::ColourGradient(repeatColour.withAlpha(0.30f), 0.0f, (float)r.getY(),
                                           repeatColour.withAlpha(0.04f), 0.0f, (float)r.getBottom(), false));
    g.fillPath(area);
    g.setColour(repeatColour);
    g.strokePath(line, juce::PathStrokeType(1.6f, juce::PathStrokeType::curved));

    g.setFont(font(13.0f));
    for (const float db : {0.0f, -20.0f, -40.0f, -60.0f})
    {
        const float y = yOfDb(r, db);
        g.setColour(repeatColour.withAlpha(0.5f));
        g.drawHorizontalLine((int)y, (float)r.getRight() + 2.0f, (float)r.getRight() + 8.0f);
        g.setColour(repeatColour.withAlpha(0.85f));
        g.drawText(minusSigned(juce::String((int)db)) + " dB", r.getRight() + 12, (int)y - 8, 60, 16,
                   juce::Justification::centredLeft);
    }
}
} // namespace

int plotColumns()
{
    // Waveforms for this picture is to be created with this many columns. The output panel has the
    // same width.
    return inputPanel.getWidth();
}

juce::Image drawPlot(const Waveforms& waves, const PlotText& text)
{
    // The software image type keeps the drawing independent of a native graphics context.
    juce::Image image(juce::Image::ARGB, plotWidth, plotHeight, true, juce::SoftwareImageType());
    juce::Graphics g(image);
    g.setGradientFill(juce::ColourGradient(ground.brighter(0.08f), 0.0f, 0.0f, ground.darker(0.25f), 0.0f,
                                           (float)plotHeight, false));
    g.fillAll();

    const auto& cols = waves.columns();
    // The length comes from PlotText and is spread over the columns in `waves`: 10 s over 1420
    // columns is about 7 ms each. With 8 s of input in those 10 s, the tail starts at 96 + 1136 =
    // 1232.
    const double totalSeconds = (double)text.totalLength / text.sampleRate;
    const double columnSeconds = totalSeconds / (double)cols.size();
    const float tailX = (float)inputPanel.getX() +
                        (float)((double)text.inputLength /
                                (double)juce::jmax<juce::int64>(1, text.totalLength) * cols.size());

    // title and caption
    g.setColour(textBright);
    g.setFont(font(26.0f, true));
    g.drawText(zk::identity::name, left, 22, 400, 32, juce::Justification::centredLeft);
    g.setFont(font(19.0f));
    g.setColour(textBright.withAlpha(0.9f));
    g.drawText(text.title, left + 300, 22, plotWidth - right - left - 300, 32,
               juce::Justification::centredRight, true);
    g.setFont(font(16.0f));
    g.setColour(textDim);
    g.drawText(text.settings, left, 62, plotWidth - left - right, 24, juce::Justification::centredLeft, true);

    // input
    drawPanelGround(g, inputPanel, tailX, columnSeconds, text.repeatSeconds);
    // Later layers cover earlier ones: ground, trace, tail mark, then the legend, whose backing
    // must lie over the waveform.
    drawTrace(g, inputPanel, cols, &Waveforms::Column::in, inputColour);
    drawTailMark(g, inputPanel, tailX, true);
    drawLegend(g, inputPanel, {{"input  peak " + dbfs(text.inputPeak), inputColour}});

    // output, with the repeats' envelope over it: a peak follower that falls by about 11 dB per
    // 100 ms, so the envelope traces the repeats' heads rather than every cycle
    drawPanelGround(g, outputPanel, tailX, columnSeconds, text.repeatSeconds);
    drawTrace(g, outputPanel, cols, &Waveforms::Column::out, outputColour);
    drawTailMark(g, outputPanel, tailX, false);
    // A bypassed render gets neither the envelope nor its legend entry.
    if (!text.bypassed) drawRepeatEnvelope(g, cols, columnSeconds);
    drawLegend(g, outputPanel,
               text.bypassed
                   ? std::vector<std::pair<juce::String, juce::Colour>>{{"output (bypassed)  peak " +
                                                                             dbfs(text.outputPeak),
                                                                         outputColour}}
                   : std::vector<std::pair<juce::String, juce::Colour>>{
                         {"output  peak " + dbfs(text.outputPeak), outputColour},
                         {"repeats' envelope (dB, right scale)", repeatColour}});

    // the time axis, shared by both panels
    const auto axisY = outputPanel.getBottom() + 10;
    const double step = tickStep(totalSeconds);
    g.setFont(font(14.0f));
    for (int k = 0;; ++k)
    {
        // Multiplying avoids the rounding error that repeated adding would build up. The small
        // tolerance keeps a tick that falls on the very end: 3 * 0.1 is slightly more than 0.3 in
        // floating point.
        const double t = k * step;
        if (t > totalSeconds + 1e-9) break;
        const float x = (float)outputPanel.getX() + (float)(t / columnSeconds);
        g.setColour(textDim.withAlpha(0.6f));
        g.drawVerticalLine((int)x, (float)axisY, (float)axisY + 6.0f);
        // The same tick is repeated under the input panel. It starts 6 pixels down because the
        // panel's ground is drawn 6 pixels larger than its rectangle.
        g.drawVerticalLine((int)x, (float)inputPanel.getBottom() + 6.0f,
                           (float)inputPanel.getBottom() + 12.0f);
        g.setColour(textDim);
        g.drawText(tickLabel(t, step), (int)x - 40, axisY + 8, 80, 18, juce::Justification::centred);
    }
    g.setColour(textDim);
    g.drawText("time (seconds)", outputPanel.getX(), axisY + 34, outputPanel.getWidth(), 18,
               juce::Justification::centred);
    g.setFont(font(13.0f));
    g.setColour(textDim.withAlpha(0.8f));
    const auto inSeconds = (double)text.inputLength / text.sampleRate;
    g.drawText("input " + juce::String(inSeconds, 2) + " s + tail " +
                   juce::String(totalSeconds - inSeconds, 2) + " s" + juce::String::fromUTF8("  \xc2\xb7  ") +
                   "rendered by " + juce::String(zk::identity::renderFile),
               outputPanel.getX(), plotHeight - 30, outputPanel.getWidth(), 18,
               juce::Justification::centredRight);
    return image;
}

} // namespace render
