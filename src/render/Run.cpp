/*
 * Turns a command line into an exit code: 0 when the work is done, 1 after an error line, or what
 * renderBatch() returns. Help, version and the preset list answer and leave early. After them the
 * outputs are checked for clashes, and the run becomes a batch, a state file or a single render.
 * What is thrown from that check onwards ends as the same kind of one-line report.
 */
#include "plugin/FactoryPresets.h"
#include "render/AudioFiles.h"
#include "render/Batch.h"
#include "render/Job.h"
#include "render/OutputPaths.h"
#include "render/Render.h"
#include "render/SummaryJson.h"
#include "render/Text.h"

#include <ostream>

namespace tolvo::render
{
int run (const juce::StringArray& args, std::ostream& out, std::ostream& err, bool showProgress)
{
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

    if (options.preset.equalsIgnoreCase ("list"))
    {
        for (const auto& p : tolvo::factoryPresets())
            out << juce::String (p.name).paddedRight (' ', 22).toStdString() << p.purpose << "\n";
        return 0;
    }

    // Progress needs both the caller's consent and no quiet option; the batch and the single
    // render get the same answer.
    showProgress = showProgress && ! options.quiet;
    try
    {
        // Before anything is read or written.
        refuseClashingOutputs (options);

        if (options.batch())
            return renderBatch (options, out, err, showProgress);

        auto processor = makeProcessor (options);

        // Without an input there is nothing to render: the processor's settings are written out as
        // a state.
        if (options.inputs.isEmpty())
        {
            writeState (options, *processor);
            return 0;
        }

        // Asked for before the render, so a Failure here costs no rendering time.
        const auto json = jsonOutput (options);
        const auto summary = renderFile (options, *processor, err, showProgress);
        if (json != nullptr)
            writeJson (*json, summaryToJson (summary));

        // Standard output carries the audio or the JSON then: the summary is told on standard error.
        const bool outTaken = summary.toStandardOutput || (json != nullptr && json->getDestination().kind == Destination::Kind::standardOutput);
        (outTaken ? err : out) << formatSummary (summary).toStdString() << std::flush;
        return 0;
    }
    catch (const Failure& failure)
    {
        return report (failure.what());
    }
    catch (...)
    {
        // A file is named only when there is exactly one input; otherwise the text cannot tell
        // which one it was. std::current_exception() has to be called inside the handler.
        return report (unexpected (options.inputs.size() == 1 ? resolve (options.inputs[0]).getFullPathName() : juce::String(),
                                   std::current_exception()));
    }
}
} // namespace tolvo::render
