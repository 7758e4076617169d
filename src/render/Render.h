#pragma once

#include "plugin/PluginProcessor.h"
#include "render/Options.h"
#include "render/Summary.h"

#include <iosfwd>

/** tolvo-render: rides whole audio files offline with the plug-in's own
    processor, block by block as a host would. main.cpp only calls run(). */
namespace tolvo::render
{
/** Renders options.inputs[0] to options.output with a processor whose
    settings are already applied, writing the log, picture, editor shot and
    preset the options ask for (the JSON is run()'s, as it may cover a batch).
    Throws Failure with the message for the user. */
Summary renderFile (const Options& options, TolvoAudioProcessor& processor, std::ostream& err, bool showProgress);

/** The whole command. Progress goes to err only when showProgress is set (the
    caller decides whether err is a terminal). Returns the exit code. */
int run (const juce::StringArray& args, std::ostream& out, std::ostream& err, bool showProgress);
} // namespace tolvo::render
