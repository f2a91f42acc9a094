/*
 * Turns the program's arguments into an Options record and writes its help text, both driven by
 * the processor's own parameter list. parameterFlags builds the table of parameter flags;
 * parseOptions receives that table and matches against it after the built-in flags, while helpText
 * builds it again to print one entry per flag. Parameter values stay text here and are not checked
 * against their ranges; only the tempo and the tail become numbers. Parsing stops at the first
 * error, which comes back as a juce::Result with the message.
 */
#include "Options.h"

#include "EditionIdentity.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace render
{
namespace
{
/** A plain decimal number and nothing else ("120", "2.5"); false otherwise. */
bool readNumber(const juce::String& text, double& value)
{
    // A named copy, because strtod's end pointer points into this string's memory and is read
    // after the call.
    const auto s = text.trim();
    // Without this test an empty text would pass as 0: strtod reads nothing and leaves end on the
    // terminating zero.
    if (s.isEmpty()) return false;
    char* end = nullptr;
    value = std::strtod(s.toRawUTF8(), &end);
    // "12abc" stops at the "a" and is refused. "inf", "nan" and an overflowing "1e999" are read to
    // their end, so only isfinite keeps them out.
    return end != nullptr && *end == '\0' && std::isfinite(value);
}

// The placeholder shown when a flag lacks its value, as in "--bpm needs a value: --bpm BPM".
// Parameter flags get the general VALUE.
const char* valueName(const juce::String& flag)
{
    if (flag == "--output" || flag == "-o") return "PATH";
    if (flag == "--plot") return "FILE.png";
    if (flag == "--bpm") return "BPM";
    if (flag == "--tail") return "SECONDS";
    if (flag == "--preset") return "NAME";
    return "VALUE";
}
} // namespace

// The flags come in the processor's parameter order, which is also their order in the help.
// Parameters without an id are left out, since the id is what ties a flag to its parameter later.
std::vector<ParameterFlag> parameterFlags(juce::AudioProcessor& processor)
{
    // the command's own long flags; a parameter whose name would give one of them ("Output")
    // goes by its id instead ("--out")
    static const juce::StringArray own{"--output", "--plot",    "--bpm",   "--tail",  "--preset",
                                       "--help",   "--version", "--force", "--quiet", "--float"};
    std::vector<ParameterFlag> flags;
    for (auto* p : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(p))
        {
            // "Delay Time" becomes "--delay-time". If two parameters gave the same flag,
            // parseOptions would find the first.
            auto flag = "--" + p->getName(64).toLowerCase().replaceCharacter(' ', '-');
            // parseOptions tests its own flags first, so a parameter sharing one could not be
            // reached. A new built-in long flag therefore belongs in the list above as well.
            if (own.contains(flag)) flag = "--" + withId->getParameterID();
            flags.push_back(
                {flag, withId->getParameterID(), dynamic_cast<juce::AudioParameterBool*>(p) != nullptr});
        }
    return flags;
}

// Writes into options as it goes and resets nothing first: defaults are whatever the caller passes
// in, and after a failure the record may be half filled. A repeated built-in flag overwrites its
// earlier value, while inputs and parameters are appended in the order given.
juce::Result parseOptions(const juce::StringArray& args, const std::vector<ParameterFlag>& flags,
                          Options& options)
{
    // Set by "--", after which a file named "-take.wav" counts as an input instead of a flag.
    bool onlyInputs = false;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto arg = args[i];
        // A lone "-" is let in here to get its own message, even after "--"; otherwise it would
        // end up as an unknown option.
        if (onlyInputs || !arg.startsWithChar('-') || arg == "-")
        {
            if (arg == "-") return juce::Result::fail("reading standard input is not supported: name a file");
            options.inputs.add(arg);
            continue;
        }
        if (arg == "--")
        {
            onlyInputs = true;
            continue;
        }

        // --flag=value or --flag value; short flags take their value from the next argument
        auto flag = arg;
        juce::String inlineValue;
        bool hasInline = false;
        // Only the first "=" splits, so "--output=a=b.wav" gives the path "a=b.wav". Short flags
        // are not split: "-o=x" stays whole and matches nothing.
        if (arg.startsWith("--") && arg.containsChar('='))
        {
            flag = arg.upToFirstOccurrenceOf("=", false, false);
            inlineValue = arg.fromFirstOccurrenceOf("=", false, false);
            hasInline = true;
        }
        // Advances the loop's own index when it takes the next argument, so that argument is not
        // read again as an input. A leading dash does not matter there, which lets a negative
        // number be a value. "--plot=" succeeds with an empty text, hence the callers' own tests
        // for emptiness.
        auto value = [&](juce::String& into) -> juce::Result
        {
            if (hasInline)
                into = inlineValue;
            else if (i + 1 < args.size())
                into = args[++i];
            else
                return juce::Result::fail(flag + " needs a value: " + flag + " " + valueName(flag));
            return juce::Result::ok();
        };
        auto noValue = [&]() -> juce::Result
        { return hasInline ? juce::Result::fail(flag + " takes no value") : juce::Result::ok(); };

        // the switches of the program itself
        const std::pair<const char*, bool*> switches[] = {
            {"-h", &options.help},           {"--help", &options.help},
            {"--version", &options.version}, {"-f", &options.force},
            {"--force", &options.force},     {"-q", &options.quiet},
            {"--quiet", &options.quiet},     {"--float", &options.render.floatOutput}};
        const auto on = std::find_if(std::begin(switches), std::end(switches),
                                     [&](const auto& s) { return flag == s.first; });

        juce::Result step = juce::Result::ok();
        if (on != std::end(switches))
        {
            // The switch is set even after "--force=1", but the failed step then ends the parse at
            // the foot of the loop.
            step = noValue();
            *on->second = true;
        }
        else if (flag == "-o" || flag == "--output" || flag == "--plot")
        {
            auto& path = flag == "--plot" ? options.plot : options.output;
            step = value(path);
            // A missing value skips this test and keeps its own message. Trimming serves the test
            // only; the path is stored with its spaces.
            if (step.wasOk() && path.trim().isEmpty())
                return juce::Result::fail(flag + " needs a path, not an empty text");
        }
        else if (flag == "--preset")
        {
            step = value(options.render.preset);
            if (step.wasOk() && options.render.preset.trim().isEmpty())
                return juce::Result::fail("--preset needs a preset's name, not an empty text");
        }
        else if (flag == "--bpm" || flag == "--tail")
        {
            juce::String text;
            step = value(text);
            double number = 0;
            if (step.wasOk())
            {
                const bool isBpm = flag == "--bpm";
                const double lo = isBpm ? minBpm : 0.0, hi = isBpm ? maxBpm : maxTailSeconds;
                // Both limits are allowed, so "--tail 0" is valid. NaN would slip through the two
                // comparisons, so the range check relies on readNumber refusing it.
                if (!readNumber(text, number) || number < lo || number > hi)
                    return juce::Result::fail(
                        flag + " takes a number from " + juce::String(lo) + " to " + juce::String(hi) +
                        (isBpm ? " (beats per minute)" : " (seconds)") + ", not " + text.quoted());
                if (isBpm)
                {
                    options.render.bpm = number;
                    // Set even when the number equals the default, so a tempo that was asked for
                    // can be told from one that was not.
                    options.bpmGiven = true;
                }
                else
                {
                    options.render.tailSeconds = number;
                }
            }
        }
        else
        {
            const auto match = std::find_if(flags.begin(), flags.end(),
                                            [&](const ParameterFlag& f) { return f.flag == flag; });
            if (match == flags.end())
                return juce::Result::fail("unknown option " + flag.quoted() + " (" +
                                          juce::String(zk::identity::renderFile) + " --help lists them)");
            // Held back until its value is known to be there. A switch keeps an empty text: its
            // presence is the whole message.
            ParameterText given{match->flag, match->id, {}};
            step = match->isSwitch ? noValue() : value(given.text);
            if (step.wasOk()) options.render.parameters.push_back(given);
        }
        if (step.failed()) return step;
    }
    return juce::Result::ok();
}

juce::String helpText(juce::AudioProcessor& processor)
{
    juce::String echo;
    for (const auto& f : parameterFlags(processor))
    {
        // The id was read from this same processor a moment ago, which the lookup relies on.
        auto* p = findParameter(processor, f.id);
        const auto unit = p->getLabel().isNotEmpty() ? " " + p->getLabel() : juce::String();
        juce::String line, what;
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(p))
        {
            line = f.flag + " " + p->getName(64).toUpperCase();
            // A copy, since the last choice is taken off to be joined with "or": "a, b or c".
            auto options = choice->choices;
            const auto last = options[options.size() - 1];
            options.remove(options.size() - 1);
            what = options.joinIntoString(", ") + " or " + last + " (default " +
                   p->getText(p->getDefaultValue(), 64) + ")";
        }
        else if (f.isSwitch)
        {
            line = f.flag;
            what = "the " + p->getName(64) + " switch on (default off)";
            if (p == processor.getBypassParameter()) what << ": the input comes out unchanged";
        }
        else
        {
            line = f.flag + " VALUE";
            const auto& range = p->getNormalisableRange();
            // The range is in the parameter's real units, but the default is normalised from 0 to
            // 1, so getText turns it into the text a host would show.
            what = juce::String(range.start) + " to " + juce::String(range.end) + unit + " (default " +
                   p->getText(p->getDefaultValue(), 64) + ")";
            if (p->getLabel().equalsIgnoreCase("hz") && range.end >= 1000.0f)
                what << "; 7k or \"7 kHz\" also work";
        }
        // Seven spaces and 20 padded characters start the description at the column the
        // handwritten options below use.
        echo << "       " << line.paddedRight(' ', 20) << what << "\n";
    }
    // JUCE asks a processor to report at least one program, so a count of one is taken as no
    // presets.
    if (processor.getNumPrograms() > 1)
    {
        echo << "       " << juce::String("--preset NAME").paddedRight(' ', 20)
             << "a factory preset, set before the flags above (which then change it):";
        const juce::String indent = "\n                           ";
        juce::String line;
        for (int i = 0; i < processor.getNumPrograms(); ++i)
        {
            // The comma belongs to the name, so it counts towards the width and cannot wrap onto
            // the next line alone.
            const auto name =
                processor.getProgramName(i).quoted() + (i + 1 < processor.getNumPrograms() ? "," : "");
            // With 50 characters in the line, a name of 12 still fits (62) and one of 13 starts a
            // new line.
            if (line.length() + name.length() > 62)
            {
                echo << indent << line.trimEnd();
                line.clear();
            }
            line << name << " ";
        }
        // The loop writes a line only when the next name overflows it, so the last one is still
        // waiting here.
        echo << indent << line.trimEnd() << "\n";
    }

    // The tempo limits and defaults in this text are typed by hand, so a change to minBpm, maxBpm
    // or drumLoopBpm has to be repeated here.
    const juce::String text =
        "NAME\n"
        "       @RENDER@ - play audio through @NAME@, offline\n"
        "\n"
        "SYNOPSIS\n"
        "       @RENDER@ [OPTION]... [-o OUTPUT.wav] [INPUT]\n"
        "       @RENDER@ [OPTION]... [-o FOLDER] INPUT... | FOLDER\n"
        "\n"
        "DESCRIPTION\n"
        "       Plays each INPUT (WAV, AIFF, FLAC or Ogg Vorbis; mono or stereo; 1 to 768 kHz)\n"
        "       through the echo as a host plays a track: the plug-in's own processor with its\n"
        "       parameters, blocks of 512 samples and a play head running at the tempo. The output\n"
        "       is a stereo WAV at the input's rate; after the input the tail is rendered, so the\n"
        "       repeats ring out; its last 50 ms fade to silence, so that repeats still sounding\n"
        "       there (a short --tail, feedback near 110 %) end without a click. A mono input plays\n"
        "       through both sides; of more than two channels the first two are played.\n"
        "\n"
        "       Without INPUT it renders its demo loop (two bars of drums and bass at 104 BPM, the\n"
        "       loop of the browser preview) to drum-loop-@SUFFIX@.wav.\n"
        "\n"
        "       One input goes to -o FILE, or beside the input as NAME-@SUFFIX@.wav. Several inputs or a\n"
        "       FOLDER (its audio files, not its subfolders nor the -@SUFFIX@.wav files of an earlier run)\n"
        "       go to the folder -o names (made if missing), or each beside its input. Nothing is\n"
        "       replaced without --force, and nothing half-written is left behind: each file is\n"
        "       written under a temporary name beside its target and renamed when complete.\n"
        "\n"
        "OPTIONS\n"
        "   The echo: values as the host shows and takes them\n" +
        echo +
        "       --bpm BPM           the host's tempo, 20 to 999 (default 120; the demo loop: 104)\n"
        "       --tail SECONDS      silence played after the input (default: the engine's tail, so\n"
        "                           the repeats die away; at tempos below 120 BPM it is stretched)\n"
        "   Files\n"
        "       -o, --output PATH   the output file for one input, else the output folder\n"
        "       --float             32-bit float WAV (default: 24-bit integer)\n"
        "       --plot FILE.png     a picture of input and output, the repeats' envelope and the\n"
        "                           settings (one input only; no display needed)\n"
        "       -f, --force         replace outputs that exist\n"
        "   Other\n"
        "       -q, --quiet         no progress bar (there is one only on a terminal anyway)\n"
        "       -h, --help          this text\n"
        "       --version           the program's version\n"
        "\n"
        "EXAMPLES\n"
        "       @RENDER@\n"
        "              The demo loop through the echo, to drum-loop-@SUFFIX@.wav.\n"
        "       @RENDER@ guitar.wav\n"
        "              guitar-@SUFFIX@.wav beside it, the default settings at 120 BPM.\n"
        "       @RENDER@ --note \"1/8 D\" --feedback 55 --mix 40 --bpm 100 \\\n"
        "                     vocal.flac -o vocal-echo.wav\n"
        "              Dotted eighths at 100 BPM (450 ms apart), more and louder repeats.\n"
        "       @RENDER@ --float -o renders/ stems/\n"
        "              Every audio file in stems/ to renders/NAME-@SUFFIX@.wav, as 32-bit float.\n"
        "       @RENDER@ --plot loop.png -o loop-echo.wav loop.aiff\n"
        "              The render and a picture of it.\n"
        "\n"
        "EXIT STATUS\n"
        "       0 when everything was rendered, 1 when a file could not be read or written, 2 for a\n"
        "       bad option or value. Each rendered file gets one summary line on standard output;\n"
        "       errors go to standard error.\n";
    // The markers are filled in after joining, so the replacement also runs over the parameter
    // lines and preset names.
    return text.replace("@RENDER@", zk::identity::renderFile)
        .replace("@NAME@", zk::identity::name)
        .replace("@SUFFIX@", zk::identity::fileSuffix);
}

} // namespace render
