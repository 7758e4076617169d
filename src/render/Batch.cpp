#include "render/Batch.h"

#include "render/AudioFiles.h"
#include "render/Job.h"
#include "render/OutputPaths.h"
#include "render/Progress.h"
#include "render/Render.h"
#include "render/SummaryJson.h"
#include "render/Text.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <thread>
#include <vector>

namespace tolvo::render
{
namespace
{
    juce::File batchOutputFor (const Options& options, const juce::File& outDir, const juce::File& input)
    {
        auto output = outDir.getChildFile (input.getFileName());
        return options.format.isEmpty() ? output : output.withFileExtension (options.format);
    }

    /** One file of a batch: its own options, and what became of it. */
    struct BatchFile
    {
        Options options;
        std::unique_ptr<TolvoAudioProcessor> processor;
        std::optional<Summary> summary;
        juce::String error;
        std::ostringstream messages; // what the render says on stderr, held back to keep input order
        std::thread thread;
        bool done = false; // guarded by the runner's mutex while the thread runs
    };

    /** The files of the batch, each with its output, or already done with
        the reason it is skipped. */
    std::vector<BatchFile> planFiles (const Options& options, const juce::File& outDir)
    {
        std::vector<BatchFile> files ((size_t) options.inputs.size());
        juce::StringArray outputs;
        for (int i = 0; i < options.inputs.size(); ++i)
        {
            auto& file = files[(size_t) i];
            const auto& input = options.inputs[i];
            file.options = options;
            file.options.inputs = { input };
            file.options.saveState = {};
            file.options.output = batchOutputFor (options, outDir, resolve (input)).getFullPathName();

            // An output must not replace a file the batch reads or writes otherwise.
            if (const auto clash = batchOutputClash (options, juce::File (file.options.output)); clash.isNotEmpty())
            {
                file.error = "skipped " + quoted (resolve (input).getFullPathName()) + ": " + clash;
                file.done = true;
            }
            // Two inputs of the same name from different folders would meet in DIR.
            else if (outputs.contains (file.options.output))
            {
                file.error = "skipped " + quoted (resolve (input).getFullPathName()) + ": an earlier input already renders to " + quoted (file.options.output);
                file.done = true;
            }
            outputs.add (file.options.output);
        }
        return files;
    }

    void renderOne (BatchFile& file)
    {
        try
        {
            file.summary = renderFile (file.options, *file.processor, file.messages, false);
        }
        catch (const Failure& failure)
        {
            file.error = failure.what();
        }
        catch (...)
        {
            // Whatever one file throws, the rest of the batch goes on.
            file.error = unexpected (resolve (file.options.inputs[0]).getFullPathName(), std::current_exception());
        }
    }

    /** Each file renders on a thread of its own, at most `jobs` at once,
        exactly as it would alone. Processors are made and destroyed on the
        batch's thread; a thread that finishes wakes it. */
    class Runner
    {
    public:
        Runner (std::vector<BatchFile>& f, const Options& o, int j) : files (f), options (o), jobs (j) {}

        // Only a failure on the way out leaves threads running: they finish first.
        ~Runner()
        {
            for (auto& file : files)
                if (file.thread.joinable())
                    file.thread.join();
        }

        /** Starts files in input order until `jobs` run or all have started. */
        void startMore()
        {
            for (; running < jobs && next < (int) files.size(); ++next)
            {
                auto& file = files[(size_t) next];
                if (file.done)
                    continue;

                file.processor = makeProcessor (options);
                ++running;
                file.thread = std::thread ([this, &file]
                                           {
                    renderOne (file);
                    const std::lock_guard<std::mutex> lock (mutex);
                    file.done = true;
                    finished.notify_all(); });
            }
        }

        /** Waits until the file at `first` or a later started one has
            finished, then joins every finished thread, freeing room to start more. */
        void collect (int first)
        {
            {
                std::unique_lock<std::mutex> lock (mutex);
                finished.wait (lock, [&]
                               {
                    for (int i = first; i < next; ++i)
                        if (files[(size_t) i].done && (files[(size_t) i].thread.joinable() || i == first))
                            return true;
                    return false; });
            }
            for (int i = first; i < next; ++i)
                isFinished (i);
        }

        /** Whether the file is finished; its thread is joined before it is
            reported, so none outlives the batch. */
        bool isFinished (int index)
        {
            auto& file = files[(size_t) index];
            {
                const std::lock_guard<std::mutex> lock (mutex);
                if (index >= next || ! file.done)
                    return false;
            }
            if (file.thread.joinable())
            {
                file.thread.join();
                file.processor.reset();
                --running;
            }
            return true;
        }

    private:
        std::vector<BatchFile>& files;
        const Options& options;
        const int jobs;
        std::mutex mutex;
        std::condition_variable finished;
        int next = 0, running = 0;
    };

    /** The batch's record of the files reported so far. */
    struct Report
    {
        juce::Array<juce::var> results;
        BatchTotal total;

        void add (BatchFile& file, std::ostream& out, std::ostream& err)
        {
            err << file.messages.str() << std::flush;
            if (file.summary.has_value())
            {
                total.add (*file.summary);
                results.add (summaryToJson (*file.summary));
                out << formatBatchLine (*file.summary).toStdString() << "\n"
                    << std::flush;
            }
            else
            {
                ++total.failed;
                results.add (failureToJson (resolve (file.options.inputs[0]).getFullPathName(), file.error));
                err << "tolvo-render: " << file.error << "\n"
                    << std::flush;
            }
        }
    };
} // namespace

int renderBatch (const Options& options, std::ostream& out, std::ostream& err, bool showProgress)
{
    // Settings, preset and the JSON path are checked once, before any file
    // and before the folder is made, so a mistake leaves nothing behind.
    const auto checked = makeProcessor (options);
    const auto tempJson = jsonOutput (options);

    const auto outDir = resolve (options.outDir);
    if (! outDir.isDirectory() && ! outDir.createDirectory())
        fail ("cannot write into the folder " + quoted (outDir.getFullPathName()) + ": it cannot be created");

    writeState (options, *checked);

    const auto started = std::chrono::steady_clock::now();
    const int count = options.inputs.size();
    auto files = planFiles (options, outDir);

    Report report;
    report.total.files = count;
    report.total.loudness = options.loudness.has_value();

    // One bar for the batch, of files done; a file's own lines wait for it
    // to be reported, so nothing from a job cuts through the bar. Results
    // are reported in input order as soon as the files before them are.
    Progress bar (err, showProgress);
    bar.updateFiles (0, count);

    const int jobs = options.jobs > 0 ? options.jobs : juce::jlimit (1, maxJobs, juce::SystemStats::getNumCpus());
    Runner runner (files, options, jobs);
    for (int reported = 0; reported < count;)
    {
        runner.startMore();
        runner.collect (reported);
        for (; reported < count && runner.isFinished (reported); ++reported)
        {
            bar.clear();
            report.add (files[(size_t) reported], out, err);
        }
        bar.updateFiles (reported, count);
    }
    bar.finish();

    report.total.wallSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    out << formatBatchTotal (report.total).toStdString() << "\n"
        << std::flush;

    if (tempJson != nullptr)
        writeJson (*tempJson, batchToJson (report.results, report.total));

    return report.total.failed == 0 ? 0 : 1;
}
} // namespace tolvo::render
