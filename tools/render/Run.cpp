/*
 * Turns the command line into one of several jobs: print help or the version, render a batch, save
 * a state alone, or render a single file. Both kinds of render build a configured processor and
 * hand it to renderFile, then report to out and, if asked, as JSON. Failures travel as exceptions:
 * a batch catches them per file and carries on, while the rest end in run, which prints them to
 * err. The returned number is the exit code, 0 for success and 1 for any failure.
 */
#include "AudioFiles.h"
#include "Render.h"
#include "SummaryJson.h"
#include "TempFile.h"
#include "Text.h"

#include <chrono>
#include <exception>
#include <new>
#include <memory>
#include <ostream>

namespace tolvo::render
{
namespace
{
    /** A processor with the state and settings of the command line; every
        file of a batch gets a fresh one, so nothing learned carries over. */
    std::unique_ptr<TolvoAudioProcessor> makeProcessor (const Options& options)
    {
        auto processor = std::make_unique<TolvoAudioProcessor>();

        // The saved state goes in first and the single settings after it, so a setting on the
        // command line overrides the same value in the preset.
        if (options.state.isNotEmpty())
        {
            const auto chunk = loadState (resolve (options.state));
            processor->setStateInformation (chunk.getData(), (int) chunk.getSize());
        }

        for (const auto& [id, value] : options.settings)
            if (const auto problem = applySetting (*processor, id, value); problem.isNotEmpty())
                fail (problem);

        return processor;
    }

    std::unique_ptr<TempBeside> jsonOutput (const Options& options)
    {
        // Null means no JSON was asked for, and the callers test for that.
        if (options.json.isEmpty())
            return {};
        const auto file = resolve (options.json);
        if (file.isDirectory())
            fail ("cannot write the JSON " + quoted (file.getFullPathName()) + ": it is a folder");
        return std::make_unique<TempBeside> (file, "the JSON ");
    }

    void writeJson (TempBeside& temp, const juce::var& json)
    {
        const auto text = juce::JSON::toString (json).toStdString() + "\n";
        temp.write (text.data(), text.size());
        // Commits at once, unlike the side files of renderFile, because the JSON is the last file
        // its caller writes.
        temp.commit();
    }

    /** What the user reads for an exception that is no Failure of ours. */
    juce::String unexpected (const juce::String& input, std::exception_ptr thrown)
    {
        juce::String why = "an unexpected error";
        try
        {
            // Rethrowing lets the catch clauses sort the exception by type. bad_alloc must stand
            // before std::exception, its base class, or its own message would not be reached.
            // Anything else keeps the default text.
            std::rethrow_exception (thrown);
        }
        catch (const std::bad_alloc&)
        {
            why = "not enough memory";
        }
        catch (const std::exception& e)
        {
            why = e.what();
        }
        catch (...)
        {
        }
        return input.isEmpty() ? "cannot render: " + why : "cannot render " + quoted (input) + ": " + why;
    }

    juce::File batchOutputFor (const Options& options, const juce::File& outDir, const juce::File& input)
    {
        // Only the file name survives, not the input's folder. With the format flac, take.wav
        // becomes take.flac in the output folder; with no format the name stays as it is.
        auto output = outDir.getChildFile (input.getFileName());
        return options.format.isEmpty() ? output : output.withFileExtension (options.format);
    }

    int renderBatch (const Options& options, std::ostream& out, std::ostream& err, bool showProgress)
    {
        // Settings, preset and the JSON path are checked once, before any file
        // and before the folder is made, so a mistake leaves nothing behind.
        const auto checked = makeProcessor (options);
        const auto tempJson = jsonOutput (options);

        const auto outDir = resolve (options.outDir);
        if (! outDir.isDirectory() && ! outDir.createDirectory())
            fail ("cannot write into the folder " + quoted (outDir.getFullPathName()) + ": it cannot be created");

        // The preset is the same for the whole batch, so it is written once here from the checked
        // processor, which renders no audio itself.
        if (options.saveState.isNotEmpty())
        {
            juce::MemoryBlock state;
            checked->getStateInformation (state);
            if (! resolve (options.saveState).replaceWithData (state.getData(), state.getSize()))
                fail ("cannot write the state " + quoted (resolve (options.saveState).getFullPathName()));
        }

        const auto started = std::chrono::steady_clock::now();
        juce::Array<juce::var> results;
        juce::StringArray outputs;
        int failed = 0;
        double audioSeconds = 0.0;

        for (const auto& input : options.inputs)
        {
            auto one = options;
            one.inputs = { input };
            // Cleared so that renderFile does not write the same preset again for each input.
            one.saveState = {};
            const auto output = batchOutputFor (options, outDir, resolve (input));
            one.output = output.getFullPathName();

            try
            {
                // Two inputs of the same name from different folders would meet in DIR.
                if (outputs.contains (one.output))
                    fail ("skipped " + quoted (resolve (input).getFullPathName()) + ": an earlier input already renders to " + quoted (one.output));
                outputs.add (one.output);

                // The temporary processor lives until the end of this statement, so it outlasts
                // the render and is gone before the next file.
                const auto summary = renderFile (one, *makeProcessor (options), err, showProgress);
                audioSeconds += summary.seconds();
                results.add (summaryToJson (summary));
                out << formatBatchLine (summary).toStdString() << "\n"
                    << std::flush;
            }
            catch (...)
            {
                // Whatever one file throws, the rest of the batch goes on.
                juce::String message;
                try
                {
                    // Throws the current exception again to tell the two kinds apart. A Failure
                    // already carries its full message; anything else needs the input's name added
                    // by unexpected.
                    throw;
                }
                catch (const Failure& failure)
                {
                    message = failure.what();
                }
                catch (...)
                {
                    message = unexpected (resolve (input).getFullPathName(), std::current_exception());
                }
                ++failed;
                // Failed files get an entry too, so the JSON accounts for each input in the order
                // given.
                results.add (failureToJson (resolve (input).getFullPathName(), message));
                err << "tolvo-render: " << message << "\n"
                    << std::flush;
            }
        }

        const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
        out << "total  " << options.inputs.size() << (options.inputs.size() == 1 ? " file, " : " files, ")
            << options.inputs.size() - failed << " rendered, " << failed << " failed, " << fixed (audioSeconds, 1).toStdString()
            << " s of audio in " << fixed (wall, 1).toStdString() << " s\n"
            << std::flush;

        // Written even when some files failed, as the counts and messages are part of it.
        if (tempJson != nullptr)
            writeJson (*tempJson, batchToJson (results, failed, audioSeconds, wall));

        return failed == 0 ? 0 : 1;
    }
} // namespace

int run (const juce::StringArray& args, std::ostream& out, std::ostream& err, bool showProgress)
{
    // Returns 1 so that a caller can print the message and leave with the exit code in one
    // statement.
    const auto report = [&err] (const juce::String& message)
    {
        err << "tolvo-render: " << message.toStdString() << "\n";
        return 1;
    };

    Options options;
    if (const auto problem = parseArguments (args, options); problem.isNotEmpty())
        return report (problem);

    if (options.help)
    {
        out << usage().toStdString();
        return 0;
    }
    if (options.version)
    {
        out << versionText().toStdString() << "\n";
        return 0;
    }

    // Quiet can only switch the progress bar off; it does not turn it on where the caller said no.
    showProgress = showProgress && ! options.quiet;
    try
    {
        if (options.batch())
            return renderBatch (options, out, err, showProgress);

        auto processor = makeProcessor (options);

        // Without inputs there is nothing to render: the preset and settings are combined and
        // saved as a new state.
        if (options.inputs.isEmpty())
        {
            juce::MemoryBlock state;
            processor->getStateInformation (state);
            const auto file = resolve (options.saveState);
            if (! file.replaceWithData (state.getData(), state.getSize()))
                return report ("cannot write the state " + quoted (file.getFullPathName()));
            return 0;
        }

        // Claimed before the render, so a bad JSON path fails before any audio is processed. The
        // content follows only after renderFile has returned, with the audio already committed.
        const auto tempJson = jsonOutput (options);
        const auto summary = renderFile (options, *processor, err, showProgress);
        if (tempJson != nullptr)
            writeJson (*tempJson, summaryToJson (summary));
        out << formatSummary (summary).toStdString() << std::flush;
        return 0;
    }
    catch (const Failure& failure)
    {
        return report (failure.what());
    }
    catch (...)
    {
        // With exactly one input the message names it. Otherwise the name is empty and the text
        // is, for instance, "cannot render: not enough memory".
        return report (unexpected (options.inputs.size() == 1 ? resolve (options.inputs[0]).getFullPathName() : juce::String(),
                                   std::current_exception()));
    }
}
} // namespace tolvo::render
