#pragma once

#include "plugin/PluginProcessor.h"
#include "render/Options.h"
#include "render/OutputFile.h"

#include <exception>
#include <memory>

/** What a single render and a batch share: the processor a file is ridden
    with, the JSON output, and the words for what went wrong unexpectedly. */
namespace tolvo::render
{
/** A processor with the state and settings of the command line; every
    file of a batch gets a fresh one, so nothing learned carries over. */
std::unique_ptr<TolvoAudioProcessor> makeProcessor (const Options& options);

/** The JSON's temporary output, claimed before any audio, or null. */
std::unique_ptr<OutputFile> jsonOutput (const Options& options);

void writeJson (OutputFile& file, const juce::var& json);

/** --save-state: the processor's state, written whole or not at all. */
void writeState (const Options& options, TolvoAudioProcessor& processor);

/** What the user reads for an exception that is no Failure of ours. */
juce::String unexpected (const juce::String& input, std::exception_ptr thrown);
} // namespace tolvo::render
