// The render command: plays audio files (or the built-in demo loop) through the edition offline,
// as a host would, and writes the results as WAV files; optionally a picture of the result.

#include "DrumLoop.h"
#include "EditionIdentity.h"
#include "Options.h"
#include "SafeFile.h"

#include <juce_events/juce_events.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>

using namespace render;

namespace
{
// exitUsage is for a command line that cannot be carried out as written, including an unknown
// preset or a wrong parameter value. exitFailed is for trouble with files and for failed renders.
constexpr int exitFailed = 1, exitUsage = 2;
// The demo loop has no file to take a sample rate from.
constexpr double demoRate = 48000.0;

/** One file to render and where it goes. */
struct Job
{
    juce::File input; ///< none for the demo loop
    juce::File target;
    bool demo = false;
};

void report(const juce::String& message)
{
    // Messages go to standard error, which leaves standard output to the settings and summary
    // lines. The text is passed as an argument, not as the format, so a percent sign in a file
    // name is printed as it is.
    std::fprintf(stderr, "%s: %s\n", zk::identity::renderFile, message.toRawUTF8());
}

/** A path for messages: relative to the working folder when inside it, else full. */
juce::String shown(const juce::File& file)
{
    const auto here = juce::File::getCurrentWorkingDirectory();
    return file.isAChildOf(here) ? file.getRelativePathFrom(here) : file.getFullPathName();
}

juce::String dbfsText(float peak)
{
    // A peak of 0 has no logarithm and gets its own text; 0.5 gives -6.0 dBFS.
    return peak > 0.0f ? juce::String(20.0 * std::log10((double)peak), 1) + " dBFS"
                       : juce::String("-inf dBFS");
}

juce::String secondsText(double seconds)
{
    return juce::String(seconds, 2) + " s";
}

juce::String rateText(double rate)
{
    // 48 kHz, 44.1 kHz, 22.05 kHz
    auto text = juce::String(rate / 1000.0, 2);
    // Stripping stops at the decimal point, so zeros before it survive: 96000 gives "96.00", then
    // "96.", then "96", and 44100 gives "44.1". The point has to be removed after the zeros.
    while (text.endsWithChar('0'))
        text = text.dropLastCharacters(1);
    return text.trimCharactersAtEnd(".") + " kHz";
}

bool looksLikeFolder(const juce::String& path)
{
    // A trailing slash asks for a folder even when it does not exist yet. Without one, a path that
    // does not exist is taken as a file name.
    return path.endsWithChar('/') ||
           juce::File::getCurrentWorkingDirectory().getChildFile(path).isDirectory();
}

/** The end of every output's name: "-<the edition's suffix>.wav". */
juce::String outputEnding()
{
    return "-" + juce::String(zk::identity::fileSuffix) + ".wav";
}

/** The demo loop's output file name. */
juce::String demoFileName()
{
    return "drum-loop" + outputEnding();
}

juce::File outputBeside(const juce::File& input)
{
    // The input's extension is dropped, so loop.wav and loop.aif in one folder get the same output
    // name; planJobs reports such a pair.
    return input.getSiblingFile(input.getFileNameWithoutExtension() + outputEnding());
}

/** Why the target's folder cannot take it (empty when it can, or when it is the folder this run
    makes). */
juce::String missingFolder(const juce::File& target, const juce::File& folderToMake)
{
    const auto folder = target.getParentDirectory();
    // The folder this run makes is accepted although it does not exist yet, because run() creates
    // it after these checks.
    if (folder == folderToMake || folder.isDirectory()) return {};
    return "cannot write " + target.getFullPathName().quoted() + ": " + folder.getFullPathName().quoted() +
           (folder.existsAsFile() ? " is a file, not a folder" : " does not exist");
}

/** Where a file's contents live: its path with every link resolved (as given when it does not
    exist). */
juce::String realPathOf(const juce::File& file)
{
    char resolved[PATH_MAX];
    // realpath fails for a path that does not exist; the path as given then serves as the key.
    return ::realpath(file.getFullPathName().toRawUTF8(), resolved) != nullptr
               ? juce::String::fromUTF8(resolved)
               : file.getFullPathName();
}

/** What writing `target` replaces: the entry of its name in its folder, the folder's links
    resolved. A link at the target itself is replaced, not what it points at. */
juce::String replacedBy(const juce::File& target)
{
    // Only the folder is resolved. If out/a.wav is a link to /music/a.wav, the result still names
    // the entry in out, so it does not count as replacing /music/a.wav.
    return juce::File(realPathOf(target.getParentDirectory()))
        .getChildFile(target.getFileName())
        .getFullPathName();
}

/** The audio files of a folder, by name, leaving out the outputs of an earlier run. */
juce::Array<juce::File> audioFilesIn(const juce::File& folder)
{
    juce::Array<juce::File> found;
    const auto extensions = audioExtensions();
    // Looks at the folder itself and not at its subfolders.
    for (const auto& entry : juce::RangedDirectoryIterator(folder, false, "*", juce::File::findFiles))
    {
        const auto file = entry.getFile();
        if (extensions.contains(file.getFileExtension().toLowerCase()) &&
            !file.getFileName().toLowerCase().endsWith(outputEnding().toLowerCase()) &&
            !file.getFileName().startsWithChar('.'))
            found.add(file);
    }
    // Sorting makes the order of the jobs independent of the order in which the file system lists
    // its entries.
    found.sort();
    return found;
}

/** Turns the inputs and -o into jobs; every problem found is added to `problems`. */
std::vector<Job> planJobs(const Options& options, juce::StringArray& problems, juce::File& folderToMake)
{
    const auto here = juce::File::getCurrentWorkingDirectory();
    std::vector<Job> jobs;
    // Remembers that a folder was given, because even a folder with a single audio file needs -o
    // to be a folder.
    bool fromFolder = false;
    if (options.inputs.isEmpty())
    {
        jobs.push_back({{}, here.getChildFile(demoFileName()), true});
    }
    for (const auto& arg : options.inputs)
    {
        // getChildFile resolves a relative argument against the working folder and takes an
        // absolute one as it is. A file that does not exist still becomes a job here; run() finds
        // out when it tries to open it.
        const auto file = here.getChildFile(arg);
        if (file.isDirectory())
        {
            fromFolder = true;
            const auto files = audioFilesIn(file);
            // The list of jobs can stay empty in this case. The problem added here stops run()
            // before it reads the first job.
            if (files.isEmpty()) problems.add(file.getFullPathName().quoted() + " has no audio files");
            for (const auto& f : files)
                jobs.push_back({f, outputBeside(f), false});
        }
        else
        {
            jobs.push_back({file, outputBeside(file), false});
        }
    }

    const bool several = jobs.size() > 1 || fromFolder;
    if (options.output.isNotEmpty())
    {
        const auto out = here.getChildFile(options.output);
        if (several || looksLikeFolder(options.output))
        {
            // The folder is only noted here. run() creates it once no other problem is left, so a
            // refused command line leaves no new folder behind.
            if (out.existsAsFile())
                problems.add("the output " + out.getFullPathName().quoted() + " is a file; " +
                             (several ? "several inputs need an output folder" : "give a folder"));
            else if (!out.isDirectory())
                folderToMake = out;
            // Keeps the file names and changes the folder. Inputs a/x.wav and b/x.wav then meet at
            // one target, which the check for shared targets below reports.
            for (auto& job : jobs)
                job.target =
                    out.getChildFile(job.demo ? demoFileName() : outputBeside(job.input).getFileName());
        }
        else
        {
            // There is exactly one job here: no inputs give the demo loop, one file gives one job,
            // and a folder would have taken the branch above.
            jobs.front().target = out;
            if (!out.hasFileExtension(".wav"))
                problems.add("the output is a WAV file: give a name that ends in .wav, not " +
                             out.getFileName().quoted());
        }
    }

    // an output renamed over any input of the run (its own, another one, or one reached through a
    // link) would destroy that input, and a later job would read the earlier job's output
    std::map<juce::String, juce::File> inputs;
    // The keys are resolved paths, so an input reached through a link is recognised as the same
    // file. The value keeps the path as given, for the messages.
    for (const auto& job : jobs)
        if (!job.demo) inputs.emplace(realPathOf(job.input), job.input);

    std::map<juce::String, int> seen;
    for (const auto& job : jobs)
    {
        const auto path = job.target.getFullPathName();
        if (const auto replaced = inputs.find(replacedBy(job.target)); replaced != inputs.end())
            problems.add(replaced->second == job.input
                             ? "the output " + path.quoted() + " would replace its own input"
                             : "the output of " + job.input.getFullPathName().quoted() + " would replace " +
                                   replaced->second.getFullPathName().quoted() +
                                   ", another input of this run (-o FOLDER puts the outputs elsewhere)");
        // Comparing with 2 reports a shared target once, however many inputs lead to it.
        if (++seen[path] == 2) problems.add("two inputs would both be written to " + path.quoted());
        if (job.target.isDirectory())
            problems.add("the output " + path.quoted() + " is a folder");
        else if (job.target.exists() && !options.force)
            problems.add(path.quoted() + " already exists (--force replaces it)");
        if (const auto missing = missingFolder(job.target, folderToMake); missing.isNotEmpty())
            problems.add(missing);
    }
    return jobs;
}

/** Renders one job; prints its summary line. False when it failed (nothing is left of it). */
bool runJob(const Job& job, const Options& options, const juce::File& plotFile, Progress& progress)
{
    juce::String error;
    // A null source means that the file could not be used; the reason is then in `error`.
    std::unique_ptr<Source> source = job.demo ? demoSource(demoRate) : fileSource(job.input, error);
    if (source == nullptr)
    {
        report(error);
        return false;
    }
    // Messages and progress then show the path in its short form.
    if (!job.demo) source->name = shown(job.input);
    if (source->fileChannels > 2)
        report("note: " + source->name.quoted() + " has " + juce::String(source->fileChannels) +
               " channels; the first two are played");

    SafeFile wav(job.target, options.force);
    if (!wav.open())
    {
        report(wav.error());
        return false;
    }
    // A copy, so that the demo loop's own tempo does not change the options. A tempo given with
    // --bpm wins over it.
    auto settings = options.render;
    if (job.demo && !options.bpmGiven) settings.bpm = drumLoopBpm;

    RenderResult result;
    bool ok = true;
    {
        // JUCE's WAV writer stores 32-bit samples as floating point, so the bit depth alone
        // selects the float format.
        const int bits = settings.floatOutput ? 32 : 24;
        // The writer owns and deletes the stream it is given. It gets a forwarding object, so that
        // `wav` keeps its own stream for the commit. The writer lives in this block because it has
        // to be destroyed before commit().
        std::unique_ptr<juce::AudioFormatWriter> writer(juce::WavAudioFormat().createWriterFor(
            new ForwardingStream(wav.stream()), source->sampleRate, 2, bits, {}, 0));
        if (writer == nullptr)
        {
            report("cannot write a " + juce::String(bits) + "-bit WAV at " +
                   juce::String(source->sampleRate) + " Hz");
            return false;
        }
        ok = renderSource(*source, settings, *writer, plotFile != juce::File(), progress, result, error);
    } // the writer finishes the WAV header here
    if (!ok)
    {
        report(error);
        return false;
    }
    // Reached only after a complete render and with the writer gone; the earlier failures return
    // without a commit.
    if (!wav.commit())
    {
        report(wav.error());
        return false;
    }

    // Lengths are in samples: 480,000 of input and 96,000 of tail at 48 kHz make 12 s. If the
    // render took 0.5 s, the line ends in "24x real time". The lower limit on the divisor covers a
    // render too short for the clock to measure.
    const double outSeconds = (double)(result.inputLength + result.tailLength) / result.sampleRate;
    const auto dot = juce::String::fromUTF8(" \xc2\xb7 ");
    std::printf("%s -> %s: %s (%s + %s tail), %s stereo %s; peak in %s, out %s; %s, %.0fx real time\n",
                (job.demo ? juce::String("demo loop") : shown(job.input)).toRawUTF8(),
                shown(job.target).toRawUTF8(), secondsText(outSeconds).toRawUTF8(),
                secondsText((double)result.inputLength / result.sampleRate).toRawUTF8(),
                secondsText((double)result.tailLength / result.sampleRate).toRawUTF8(),
                rateText(result.sampleRate).toRawUTF8(), settings.floatOutput ? "32-bit float" : "24-bit",
                dbfsText(result.inputPeak).toRawUTF8(), dbfsText(result.outputPeak).toRawUTF8(),
                secondsText(result.seconds).toRawUTF8(), outSeconds / juce::jmax(1e-9, result.seconds));
    // Flushed at once so that the line keeps its place among the messages on standard error when
    // the output goes to a pipe or file.
    std::fflush(stdout);
    // 24-bit samples cannot hold values above full scale, while float samples can. A peak of
    // exactly 1.0 gives no warning; 1.5 is reported as 3.5 dBFS.
    if (!settings.floatOutput && result.outputPeak > 1.0f)
        report("warning: " + shown(job.target) + " clips (peak " + dbfsText(result.outputPeak) +
               "): --float keeps the overs, or lower --mix or --feedback");

    // The WAV is already committed at this point, so a picture that fails makes the job fail but
    // leaves the audio file in place.
    if (result.waves != nullptr)
    {
        PlotText text;
        text.title = (job.demo ? juce::String("demo loop") : job.input.getFileName()) +
                     juce::String::fromUTF8("  \xe2\x86\x92  ") + job.target.getFileName();
        // A whole tempo is shown without decimals, others with one: "120 BPM", "92.5 BPM". Repeats
        // 0.375 s apart read "every 375 ms".
        text.settings =
            result.settings + dot +
            juce::String(settings.bpm, settings.bpm == std::round(settings.bpm) ? 0 : 1) + " BPM" +
            (result.repeatSeconds > 0.0
                 ? " (repeats every " + juce::String(juce::roundToInt(result.repeatSeconds * 1000.0)) + " ms)"
                 : juce::String()) +
            dot + rateText(result.sampleRate) + ", " + (settings.floatOutput ? "32-bit float" : "24-bit");
        text.sampleRate = result.sampleRate;
        text.inputLength = result.inputLength;
        text.totalLength = result.inputLength + result.tailLength;
        text.repeatSeconds = result.repeatSeconds;
        text.inputPeak = result.inputPeak;
        text.outputPeak = result.outputPeak;
        text.bypassed = result.bypassed;
        const auto image = drawPlot(*result.waves, text);

        SafeFile png(plotFile, options.force);
        juce::PNGImageFormat format;
        // The order matters, and the first step to fail skips the rest: a picture that was not
        // written completely is not committed. An encoder failure may leave no text in `png`,
        // hence the general message.
        if (!png.open() || !format.writeImageToStream(image, png.stream()) || !png.commit())
        {
            report(png.error().isNotEmpty() ? png.error()
                                            : "cannot write " + plotFile.getFullPathName().quoted());
            return false;
        }
        std::printf("picture: %s\n", shown(plotFile).toRawUTF8());
        std::fflush(stdout);
    }
    return true;
}

int run(const juce::StringArray& args)
{
    // Used for the flags, the help text, a trial of the preset and parameters, and the settings
    // line. It is not handed to the renders.
    auto scratch = makeProcessor(); // the parameters' own names, ranges and text parsing
    Options options;
    const auto flags = parameterFlags(*scratch);
    if (const auto parsed = parseOptions(args, flags, options); parsed.failed())
    {
        report(parsed.getErrorMessage());
        return exitUsage;
    }
    if (options.help)
    {
        std::fputs(helpText(*scratch).toRawUTF8(), stdout);
        return 0;
    }
    if (options.version)
    {
        std::printf("%s %s (%s)\n", zk::identity::renderFile, zk::identity::version, zk::identity::name);
        return 0;
    }
    // The preset comes first so that parameters given as flags are set on top of it. Trying both
    // here reports a wrong name or value before any file is opened.
    if (options.render.preset.isNotEmpty())
        if (const auto chosen = applyPreset(*scratch, options.render.preset); chosen.failed())
        {
            report(chosen.getErrorMessage());
            return exitUsage;
        }
    if (const auto applied = applyParameters(*scratch, options.render.parameters); applied.failed())
    {
        report(applied.getErrorMessage());
        return exitUsage;
    }

    // From here on problems are collected rather than returned one by one, so the user sees them
    // together.
    juce::StringArray problems;
    juce::File folderToMake;
    const auto jobs = planJobs(options, problems, folderToMake);
    juce::File plotFile;
    if (options.plot.isNotEmpty())
    {
        plotFile = juce::File::getCurrentWorkingDirectory().getChildFile(options.plot);
        // Counts jobs, not arguments: a folder that holds one audio file is accepted.
        if (jobs.size() != 1)
        {
            report("--plot draws one render: give one input (or none, for the demo loop)");
            return exitUsage;
        }
        if (!plotFile.hasFileExtension(".png"))
            problems.add("the picture is a PNG file: give --plot a name that ends in .png, not " +
                         plotFile.getFileName().quoted());
        if (plotFile.isDirectory())
            problems.add("the picture " + plotFile.getFullPathName().quoted() + " is a folder");
        else if (plotFile.exists() && !options.force)
            problems.add(plotFile.getFullPathName().quoted() + " already exists (--force replaces it)");
        // The picture may go into the folder that this run is about to make.
        if (const auto missing = missingFolder(plotFile, folderToMake); missing.isNotEmpty())
            problems.add(missing);
    }
    // every input must open before anything is written
    for (const auto& job : jobs)
    {
        juce::String error;
        // The source is dropped as soon as it has opened; runJob opens the file again for the
        // render.
        if (!job.demo && fileSource(job.input, error) == nullptr) problems.add(error);
    }
    if (problems.isEmpty() && folderToMake != juce::File())
    {
        if (const auto made = folderToMake.createDirectory(); made.failed())
            problems.add("cannot make the folder " + folderToMake.getFullPathName().quoted() + ": " +
                         made.getErrorMessage());
    }
    // each output folder must take a file before any render starts
    if (problems.isEmpty())
    {
        std::map<juce::String, bool> probed;
        auto probe = [&](const juce::File& target)
        {
            // One trial per folder is enough, however many outputs go there. Looking up a folder
            // for the first time adds it as false, so the first call goes on to the test.
            if (probed[target.getParentDirectory().getFullPathName()]) return;
            probed[target.getParentDirectory().getFullPathName()] = true;
            // Opened and then dropped without a commit: it shows only whether a file can be
            // started in that folder, which must exist by now.
            SafeFile test(target, options.force);
            if (!test.open()) problems.add(test.error());
        };
        for (const auto& job : jobs)
            probe(job.target);
        if (plotFile != juce::File()) probe(plotFile);
    }
    if (!problems.isEmpty())
    {
        for (const auto& p : problems)
            report(p);
        return exitFailed;
    }

    // There is at least one job here, since an empty folder has already ended the run as a
    // problem. The tempo follows the same rule as in runJob: the demo loop's own unless --bpm was
    // given.
    std::printf(
        "settings: %s%s%s BPM\n", describeParameters(*scratch).toRawUTF8(),
        juce::String::fromUTF8(" \xc2\xb7 ").toRawUTF8(),
        juce::String(jobs.front().demo && !options.bpmGiven ? drumLoopBpm : options.render.bpm).toRawUTF8());
    std::fflush(stdout);
    Progress progress(!options.quiet);
    int failed = 0;
    // A failed job does not stop the ones after it, but a single failure is enough for exitFailed
    // at the end.
    for (const auto& job : jobs)
        if (!runJob(job, options, plotFile, progress)) ++failed;
    // With a single job, the message from runJob already says it all.
    if (failed > 0 && jobs.size() > 1)
        report(juce::String(failed) + " of " + juce::String((int)jobs.size()) + " files failed");
    return failed == 0 ? 0 : exitFailed;
}
} // namespace

int main(int argc, char** argv)
{
    // Comes before run(), which is where the first SafeFile is opened.
    SafeFile::installSignalCleanup();
    // the processor's parameter machinery and timer want JUCE's message manager; no window opens
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    // Starts at 1 to leave out the program name, as parseOptions expects.
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));
    return run(args);
}
