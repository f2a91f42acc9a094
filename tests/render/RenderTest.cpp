// The built orvale-render as a user runs it: lengths and tails, where the first repeat lands, the
// tail's clean end, the dry paths (mix 0, bypass), mono and other rates, every refusal, an
// interrupted render, the picture, and the demo loop.

#include "DrumLoop.h"
#include "RenderRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace rendertest;

namespace
{
constexpr double rate = 48000.0;

// The same seed gives the same samples, so a test can build the expected signal again instead of
// keeping it. Values lie between -0.5 and 0.5.
Channels noise(size_t length, int channels, int seed)
{
    juce::Random random(seed);
    Channels out((size_t)channels, std::vector<float>(length));
    for (auto& ch : out)
        for (auto& x : ch)
            x = random.nextFloat() - 0.5f;
    return out;
}

/** Silence with one click of 0.8 at `at` seconds in both channels. */
Channels click(size_t length, double at, double sampleRate)
{
    // The position is cut to a whole sample, 0.1 s at 48 kHz being sample 4800, and must be less
    // than `length`.
    Channels out(2, std::vector<float>(length, 0.0f));
    out[0][(size_t)(at * sampleRate)] = out[1][(size_t)(at * sampleRate)] = 0.8f;
    return out;
}

// Inputs and results go in `data`, captured output in `logs`. Kept apart, the log files do not
// show up when a test compares the names in `data` before and after a run. GoogleTest builds a new
// fixture for each test, so both folders start empty.
class Render : public testing::Test
{
protected:
    Scratch data, logs;
    Result run(const std::vector<std::string>& args) { return runRender(args, logs.dir); }
};

/** The output equals the input sample for sample, then silence to the end. */
void expectInputBack(const Audio& out, const Channels& in)
{
    // A failed ASSERT leaves only this function; the calling test goes on.
    ASSERT_EQ(out.channels.size(), 2u);
    for (size_t c = 0; c < 2; ++c)
    {
        // With a mono input both output channels are compared with its one channel: min(1, 0) is
        // 0.
        const auto& source = in[std::min(c, in.size() - 1)];
        // Differences are counted and reported once per channel, since a check on every sample
        // could print thousands of failures.
        size_t differ = 0;
        for (size_t i = 0; i < out.length(); ++i)
            differ += out.channels[c][i] != (i < source.size() ? source[i] : 0.0f);
        EXPECT_EQ(differ, 0u) << "channel " << c;
    }
}
} // namespace

TEST_F(Render, OutputIsTheInputPlusTheTail)
{
    const auto input = data / "in.wav";
    writeWav(input, noise(24000, 2, 1), rate);
    struct Case
    {
        std::vector<std::string> args;
        double tailSeconds; ///< what must follow the input
        double tolerance;   ///< samples
    };
    // the engine's tail for 1/8 at 42 % feedback is 2.2407 s at 120 BPM; at 60 BPM the repeats
    // are twice as far apart, and so is the tail
    const Case cases[] = {
        {{}, 2.2407, 3}, {{"--bpm", "60"}, 4.4814, 5}, {{"--tail", "1.25"}, 1.25, 0}, {{"--tail=0"}, 0.0, 0}};
    for (const auto& c : cases)
    {
        auto args = c.args;
        // The cases share one output name, so from the second on the file already exists and
        // --force is needed to replace it.
        args.insert(args.end(), {path(input), "-o", path(data / "out.wav"), "--force"});
        const auto result = run(args);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, ""); // no progress bar when standard error is not a terminal
        const auto out = readAudio(data / "out.wav");
        EXPECT_EQ(out.rate, rate);
        // Without --float the output is 24-bit integer.
        EXPECT_EQ(out.bits, 24);
        EXPECT_FALSE(out.floating);
        // For the first case 24000 + 2.2407 x 48000 is about 131554 samples. The tail is known to
        // four decimals, so it may be off by 0.00005 s, or 2.4 samples, hence 3; at 60 BPM that
        // doubles to 4.8, hence 5. Tails given by hand must match exactly: 24000 + 60000 = 84000.
        // The message uses args and not c.args, which is empty in the first case.
        EXPECT_NEAR((double)out.length(), 24000.0 + c.tailSeconds * rate, c.tolerance) << args[0];
    }
}

TEST_F(Render, FirstRepeatLandsWhereTheNoteAndTempoPutIt)
{
    const auto input = data / "click.wav";
    writeWav(input, click(48000, 0.1, rate), rate);
    struct Case
    {
        std::vector<std::string> args;
        double delaySeconds;
    };
    // A beat at 100 BPM lasts 0.6 s, an eighth 0.3 s and a dotted eighth 0.45 s. A sixteenth is a
    // quarter of a beat, at 90 BPM about 0.167 s.
    const Case cases[] = {{{"--note", "1/8 D", "--bpm", "100"}, 0.450},
                          {{"--note", "1/4"}, 0.500}, // no --bpm: 120
                          {{"--note", "1/16", "--bpm", "90"}, 60.0 / 90.0 / 4.0}};
    for (const auto& c : cases)
    {
        auto args = c.args;
        // Mix 100 keeps the dry click out of the result; otherwise the search below would find it
        // at 0.1 s instead of the repeat.
        args.insert(args.end(), {"--mix", "100", "--feedback", "0", "--float", "--tail", "0.1", path(input),
                                 "-o", path(data / "out.wav"), "--force"});
        const auto result = run(args);
        ASSERT_EQ(result.status, 0) << result.err;
        const auto out = readAudio(data / "out.wav");
        // Finds the first sample where either side reaches 0.02, well under the click's 0.8. The
        // length is tested before the samples are read, so a silent file ends the search at its
        // length and fails the check that follows.
        size_t first = 0;
        while (first < out.length() &&
               std::max(std::abs(out.channels[0][first]), std::abs(out.channels[1][first])) < 0.02f)
            ++first;
        ASSERT_LT(first, out.length()) << "no repeat with " << c.args[1];
        // The click's own position is added to the delay: the first case expects 0.55 s, sample
        // 26400. The tolerance of 1 ms is 48 samples.
        EXPECT_NEAR(first / rate, 0.1 + c.delaySeconds, 0.001) << c.args[1];
    }
}

TEST_F(Render, TailEndsInSilenceWhenTheRepeatsStillSound)
{
    // at 110 % feedback the repeats never die away: a tail of one second cuts them at full level
    const auto input = data / "in.wav";
    writeWav(input, noise(12000, 2, 7), rate);
    // Renders the same input with the same settings, so that only the tail length differs between
    // two calls. Each name is used once, so --force is not needed.
    auto render = [&](const char* tail, const char* name)
    {
        const auto result = run({"--feedback", "110", "--mix", "100", "--float", "--tail", tail, path(input),
                                 "-o", path(data / name)});
        // ASSERT cannot be used in a lambda that returns a value, so a failed run is reported here
        // and the length check below stops the test.
        EXPECT_EQ(result.status, 0) << result.err;
        return readAudio(data / name);
    };
    const auto cut = render("1", "cut.wav"), longer = render("2", "longer.wav");
    // This has to stop the test: the sizes are unsigned, and with a file shorter than the fade
    // a.size() - fade would wrap round to a huge index.
    ASSERT_EQ(cut.length(), 12000u + 48000u);
    const size_t fade = 2400; // 50 ms
    for (size_t c = 0; c < 2; ++c)
    {
        const auto& a = cut.channels[c];
        const auto& b = longer.channels[c];
        // Up to sample 57600, which is 60000 - 2400, the shorter render must match the longer one
        // bit for bit.
        size_t differ = 0;
        for (size_t i = 0; i < a.size() - fade; ++i)
            differ += a[i] != b[i];
        EXPECT_EQ(differ, 0u) << "channel " << c << ": changed before the fade";
        // `level` is read from the longer render over the stretch where the shorter one fades,
        // which proves there was sound to cut. `end` is the peak of the last 24 samples, half a
        // millisecond, of the shorter one.
        float level = 0, end = 0;
        for (size_t i = a.size() - fade; i < a.size(); ++i)
            level = std::max(level, std::abs(b[i]));
        for (size_t i = a.size() - 24; i < a.size(); ++i)
            end = std::max(end, std::abs(a[i]));
        EXPECT_GT(level, 0.05f) << "the repeats still sound where the shorter render ends";
        EXPECT_LT(end, 1e-4f) << "channel " << c << " stops on a step";
        // The very last sample is exactly zero, not just quiet.
        EXPECT_EQ(a.back(), 0.0f);
    }
}

TEST_F(Render, MixZeroAndBypassGiveTheInputBack)
{
    const auto input = data / "in.wav";
    const auto signal = noise(24000, 2, 2);
    writeWav(input, signal, rate);
    // with the bypass on from the first block there is no fade: the input comes back from sample 0
    for (const auto& flag :
         std::vector<std::vector<std::string>>{{"--mix", "0"}, {"--bypass", "--feedback", "90"}})
    {
        auto args = flag;
        // Float output is what makes an exact comparison possible; 24-bit samples would be
        // rounded.
        args.insert(args.end(), {"--float", path(input), "-o", path(data / "out.wav"), "--force"});
        const auto result = run(args);
        ASSERT_EQ(result.status, 0) << result.err;
        const auto out = readAudio(data / "out.wav");
        EXPECT_TRUE(out.floating);
        // A tail is added even when no echo can be heard in it, and expectInputBack then requires
        // it to be silent.
        EXPECT_GT(out.length(), signal[0].size());
        expectInputBack(out, signal);
    }
    // and with the defaults the echo is there
    ASSERT_EQ(run({"--float", path(input), "-o", path(data / "wet.wav")}).status, 0);
    const auto wet = readAudio(data / "wet.wav");
    // By default the first repeat comes after 1/8 at 120 BPM, 0.25 s or 12000 samples, so at
    // sample 20000 the echo is already mixed in.
    EXPECT_NE(wet.channels[0][20000], signal[0][20000]);
}

TEST_F(Render, MonoAt44kGivesStereoAt44k)
{
    const double rate44 = 44100.0;
    const auto input = data / "mono.wav";
    // 13230 samples are 0.3 s at 44.1 kHz.
    const auto signal = noise(13230, 1, 3);
    writeWav(input, signal, rate44);

    ASSERT_EQ(run({"--mix", "0", "--float", path(input), "-o", path(data / "dry.wav")}).status, 0);
    const auto dry = readAudio(data / "dry.wav");
    EXPECT_EQ(dry.rate, rate44);
    expectInputBack(dry, signal); // the one channel on both sides

    const auto result = run({path(input)}); // beside the input, as mono-vell.wav
    ASSERT_EQ(result.status, 0) << result.err;
    const auto wet = readAudio(data / "mono-vell.wav");
    EXPECT_EQ(wet.rate, rate44);
    ASSERT_EQ(wet.channels.size(), 2u);
    for (const auto& ch : wet.channels) // repeats ring on in both sides after the input ends
    {
        // The search starts at sample 13230, just past the input, so the dry signal cannot pass
        // for a repeat.
        float tail = 0;
        for (size_t i = signal[0].size(); i < ch.size(); ++i)
            tail = std::max(tail, std::abs(ch[i]));
        EXPECT_GT(tail, 0.01f);
    }
}

TEST_F(Render, RefusalsNameTheProblemAndWriteNothing)
{
    const auto good = data / "good.wav";
    writeWav(good, noise(4800, 2, 4), rate);
    (data / "notes.wav").replaceWithText("these are notes, not audio\n");
    (data / "empty.wav").create();
    (data / "taken.wav").replaceWithText("keep me");
    (data / "taken.png").replaceWithText("keep me too");
    (data / "plain-file").replaceWithText("a file, not a folder");
    // 100 Hz is below the lowest rate that the refusal message names, 1000 Hz.
    writeWav(data / "slow.wav", noise(100, 1, 4), 100.0);
    writeWav(data / "good-vell.wav", noise(4800, 2, 8), rate); // an input named like good.wav's output
    // A second path to good.wav. The case that reads link.wav and writes good.wav can be refused
    // only if the link is followed, since the two paths differ.
    good.createSymbolicLink(data / "link.wav", false);
    const auto out = path(data / "out.wav");

    // `says` is a piece of the message expected on standard error. In the table status 2 goes with
    // a command line that cannot be understood, such as an unknown option or a value out of range,
    // and 1 with files or names that cannot be used.
    struct Case
    {
        std::vector<std::string> args;
        std::string says;
        int status;
    };
    // The two cases with --force show its limit: it allows an existing output to be replaced, but
    // not an input of the same run. In the last one good.wav has no -o, so its result would be
    // named good-vell.wav, which is the second input.
    std::vector<Case> cases = {
        {{path(data / "missing.wav"), "-o", out}, "does not exist", 1},
        {{path(data / "notes.wav"), "-o", out}, "is not an audio file", 1},
        {{path(data / "empty.wav"), "-o", out}, "is not an audio file", 1},
        {{path(data / "slow.wav"), "-o", out},
         "slow.wav\" is at 100 Hz; the echo takes 1000 Hz to 768 kHz",
         1},
        {{path(good), "-o", out, "--frobnicate"}, "unknown option \"--frobnicate\"", 2},
        {{path(good), "-o", out, "--mix"}, "--mix needs a value", 2},
        {{path(good), "-o", out, "--feedback", "lots"}, "--feedback needs a number", 2},
        {{path(good), "-o", out, "--note", "1/3"},
         "unknown note \"1/3\"; the notes are: 1/2, 1/4, 1/8, 1/8 D, 1/8 T, 1/16",
         2},
        {{path(good), "-o", out, "--bpm", "0"}, "--bpm takes a number from 20 to 999", 2},
        {{path(good), "-o", out, "--tail", "-1"}, "--tail takes a number from 0", 2},
        {{path(good), "-o", path(data / "plain-file") + "/out.wav"}, "is a file, not a folder", 1},
        {{path(good), "-o", path(data / "no-such-folder") + "/out.wav"}, "does not exist", 1},
        {{path(good), "-o", path(data / "taken.wav")}, "taken.wav\" already exists (--force replaces it)", 1},
        {{path(good), "-o", out, "--plot", path(data / "taken.png")}, "taken.png\" already exists", 1},
        {{path(good), "-o", path(data / "out.flac")}, "give a name that ends in .wav", 1},
        {{path(good), "-o", out, "--plot", path(data / "p.jpg")}, "ends in .png", 1},
        {{path(good), path(data / "notes.wav"), "-o", path(data / "outs")},
         "notes.wav\" is not an audio file",
         1},
        {{path(good), "-o", path(good)}, "would replace its own input", 1},
        {{"--force", path(data / "link.wav"), "-o", path(good)}, "would replace its own input", 1},
        {{"--force", path(good), path(data / "good-vell.wav")},
         "good.wav\" would replace \"" + path(data / "good-vell.wav") + "\", another input of this run",
         1},
    };
    if (::geteuid() != 0) // root reads and writes regardless of permissions
    {
        // A folder without write permission and a file without any permission, for the two cases
        // added below.
        const auto locked = data / "locked";
        locked.createDirectory();
        locked.setReadOnly(true);
        (data / "secret.wav").replaceWithText("x");
        (data / "secret.wav").setReadOnly(true);
        ::chmod(path(data / "secret.wav").c_str(), 0);
        cases.push_back({{path(data / "secret.wav"), "-o", out}, "cannot read", 1});
        cases.push_back({{path(good), "-o", path(locked) + "/out.wav"}, "cannot write", 1});
    }

    // Taken after all the set-up, so that the locked folder and secret.wav, where they exist, are
    // part of the list.
    const auto before = data.names();
    for (const auto& c : cases)
    {
        const auto result = run(c.args);
        EXPECT_EQ(result.status, c.status) << c.says << "\n" << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos)
            << "wanted: " << c.says << "\ngot: " << result.err;
        EXPECT_NE(result.err.find("orvale-render: "), std::string::npos);
        EXPECT_EQ(result.out, "") << c.says;
        // This also covers the run with a good first input and a bad second one: neither the
        // folder "outs" nor a first result may appear.
        EXPECT_EQ(data.names(), before) << c.says; // nothing written, no temporary file
    }
    // The list of names would not reveal a file overwritten in place, so the contents are checked
    // as well. The expected noise is rebuilt from its seed, 8.
    EXPECT_EQ((data / "taken.wav").loadFileAsString(), "keep me");
    EXPECT_EQ((data / "taken.png").loadFileAsString(), "keep me too");
    EXPECT_EQ(readAudio(data / "good-vell.wav").channels, noise(4800, 2, 8));
}

TEST_F(Render, InterruptedRenderLeavesNothingBehind)
{
    const auto input = data / "in.wav";
    writeWav(input, noise(4800, 2, 5), rate);
    const auto before = data.names();
    // an hour of tail: long enough to be stopped midway
    Process render({"--tail", "3600", path(input), "-o", path(data / "long.wav")}, logs.dir);
    bool writing = false;
    // Looks for the temporary file every 5 ms, giving up after 10000 ms of sleeping. Signalling
    // before it exists would prove nothing about its removal.
    for (int waited = 0; waited < 10000 && !writing; waited += 5)
    {
        for (const auto& name : data.names())
            writing |= name.endsWith(".part");
        if (!writing) juce::Thread::sleep(5);
    }
    // If this fails, the destructor of `render` kills the program, so the hour-long render does
    // not run on.
    ASSERT_TRUE(writing) << "no temporary file appeared";
    // Gives the render time to get under way, so that the signal does not arrive just as the file
    // is created.
    juce::Thread::sleep(100);
    render.signal(SIGINT);
    const auto result = render.wait();
    // The program must end by the signal itself and not with an ordinary exit status, and still
    // have removed its temporary file by then.
    EXPECT_EQ(result.signal, SIGINT);
    EXPECT_EQ(data.names(), before);
}

TEST_F(Render, PictureDecodesAtItsSizeAndShowsTheAudio)
{
    const auto input = data / "burst.wav";
    auto signal = noise(36000, 2, 6);
    for (auto& ch : signal) // a burst, then silence for the repeats to show in
        std::fill(ch.begin() + 6000, ch.end(), 0.0f);
    writeWav(input, signal, rate);
    const auto result = run(
        {"--feedback", "70", path(input), "-o", path(data / "out.wav"), "--plot", path(data / "plot.png")});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("plot.png"), std::string::npos);

    const auto image = juce::ImageFileFormat::loadFrom(data / "plot.png");
    // The pixel loops below need a decoded image, so a failure has to stop the test here.
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getWidth(), 1600);
    EXPECT_EQ(image.getHeight(), 900);
    // Every second pixel of every second row is looked at: 800 x 450 = 360000 samples, of which
    // 2000 bright ones are about 0.56 %.
    std::set<juce::uint32> colours;
    int bright = 0;
    for (int y = 0; y < image.getHeight(); y += 2)
        for (int x = 0; x < image.getWidth(); x += 2)
        {
            const auto pixel = image.getPixelAt(x, y);
            colours.insert(pixel.getARGB());
            bright += pixel.getPerceivedBrightness() > 0.5f;
        }
    EXPECT_GT(colours.size(), 200u); // waveforms, text and envelope, not one flat colour
    EXPECT_GT(bright, 2000);         // about 0.6 % of the picture: the waveforms and the text
}

TEST_F(Render, DemoLoopWithoutInput)
{
    const auto result = run({"-o", path(data / "demo.wav"), "--float"});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto out = readAudio(data / "demo.wav");
    // The length expected below is 221538 samples of loop and about 124100 of tail, together some
    // 345638, or 7.20 s at 48 kHz. The summary line must print the same figures.
    EXPECT_EQ(out.rate, rate);
    // the loop, then the engine's tail at the loop's own 104 BPM (2.2407 s at 120, stretched)
    EXPECT_NEAR((double)out.length(), 221538.0 + 2.2407 * 120.0 / 104.0 * rate, 4.0);
    // The bytes \xc2\xb7 are a middle dot in UTF-8. No --bpm is given, so the 104 BPM shown here
    // comes from the loop and not from the usual 120.
    EXPECT_NE(result.out.find("settings: Note 1/8 \xc2\xb7 Feedback 42.0 % \xc2\xb7 Tone 7000 Hz \xc2\xb7 "
                              "Mix 28.0 % \xc2\xb7 Bypass off \xc2\xb7 104 BPM"),
              std::string::npos)
        << result.out;
    // the summary line: where, length, peaks, time and speed
    for (const char* part :
         {"demo loop -> ", "demo.wav: 7.20 s (4.62 s + 2.59 s tail), 48 kHz stereo 32-bit float",
          "peak in -3.1 dBFS, out ", "x real time"})
        EXPECT_NE(result.out.find(part), std::string::npos) << part << "\n" << result.out;
}

TEST_F(Render, HelpReadsLikeAManPage)
{
    // Help goes to standard output with status 0, whereas refusals write to standard error and
    // leave standard output empty.
    const auto result = run({"--help"});
    EXPECT_EQ(result.status, 0);
    // These pieces fix the ranges and defaults as well as the headings, so changing a default such
    // as 42.0 means changing the text here too.
    for (const char* part :
         {"NAME\n", "SYNOPSIS\n", "OPTIONS\n", "EXAMPLES\n", "EXIT STATUS\n",
          "--note NOTE         1/2, 1/4, 1/8, 1/8 D, 1/8 T or 1/16 (default 1/8)",
          "--feedback VALUE    0 to 110 % (default 42.0)", "--tone VALUE        500 to 20000 Hz",
          "--mix VALUE         0 to 100 % (default 28.0)", "--bypass ", "--bpm BPM", "--tail SECONDS",
          "--plot FILE.png", "--float", "--force"})
        EXPECT_NE(result.out.find(part), std::string::npos) << part;
}

TEST_F(Render, FullEditionTakesEverySettingAsAFlagAndAPresetByName)
{
    // "Ping-pong Eighths" (1/8 at the tempo, feedback 50 %), with two of its settings changed
    // by flags: a click on the left comes back on the left after 250 ms, then on the right
    const auto input = data / "click.wav";
    Channels signal = click(48000, 0.1, rate);
    signal[1].assign(signal[1].size(), 0.0f);
    writeWav(input, signal, rate);
    const auto output = data / "out.wav";
    const auto result = runRender({"--preset", "ping-pong EIGHTHS", "--mix", "50", "--out", "-6", "--tail",
                                   "1", "--float", path(input), "-o", path(output)},
                                  logs.dir, ZK_FULL_RENDER_BINARY);
    ASSERT_EQ(result.status, 0) << result.err;
    for (const auto* shown :
         {"Mode Ping-pong", "Flavour Digital", "Mix 50.0 %", "Output -6.00 dB", "Sync on"})
        EXPECT_NE(result.out.find(shown), std::string::npos) << shown << " not in: " << result.out;
    const auto out = readAudio(output);
    ASSERT_EQ(out.channels.size(), 2u);
    auto loudest = [&out](size_t c, double from, double to)
    {
        float peak = 0.0f;
        for (size_t i = (size_t)(from * rate); i < (size_t)(to * rate); ++i)
            peak = std::max(peak, std::abs(out.channels[c][i]));
        return peak;
    };
    const float first = loudest(0, 0.33, 0.37), second = loudest(1, 0.58, 0.62);
    EXPECT_GT(first, 0.02f); // 0.8 x half (the inputs' mean) x mix 50 % x -6 dB, a little spread in time
    EXPECT_GT(second, 0.3f * first);
    EXPECT_LT(loudest(1, 0.2, 0.5), 0.01f * first); // nothing on the right before its turn

    struct Refusal
    {
        std::vector<std::string> args;
        const char* binary;
        const char* says;
    };
    const Refusal refusals[] = {
        {{"--preset", "Nope"}, ZK_FULL_RENDER_BINARY, "the presets are: Default, Slapback"},
        {{"--preset", ""}, ZK_FULL_RENDER_BINARY, "--preset needs a preset's name"},
        {{"--preset", "Default"}, ZK_RENDER_BINARY, "this edition has no factory presets"},
    };
    for (const auto& r : refusals)
    {
        auto args = r.args;
        args.insert(args.end(), {path(input), "-o", path(data / "refused.wav")});
        const auto refused = runRender(args, logs.dir, r.binary);
        EXPECT_EQ(refused.status, 2) << r.says;
        EXPECT_NE(refused.err.find(r.says), std::string::npos) << refused.err;
        EXPECT_FALSE((data / "refused.wav").exists());
    }
}

TEST(DrumLoop, LengthAndPeak)
{
    // Both lengths are 4.615 s, eight beats at 104 BPM, cut to whole samples: 8 x 60 / 104 x 48000
    // = 221538.46, and 203538.46 at 44.1 kHz.
    for (const auto& [sampleRate, length] : {std::pair{48000.0, 221538}, std::pair{44100.0, 203538}})
    {
        const auto loop = render::drumLoop(sampleRate);
        EXPECT_EQ(loop.getNumChannels(), 2);
        EXPECT_EQ(loop.getNumSamples(), length);
        // The louder channel must peak at exactly 0.7, which is the -3.1 dBFS that the demo test
        // expects in the summary line.
        EXPECT_EQ(std::max(loop.getMagnitude(0, 0, length), loop.getMagnitude(1, 0, length)), 0.7f);
    }
}
