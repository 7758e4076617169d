#pragma once

#include "render/Summary.h"

/** The summary as JSON for scripts: the numbers the printed summary shows,
    rounded the same way, with null where the summary says "-inf" or "not
    enough voice". */
namespace tolvo::render
{
juce::var summaryToJson (const Summary& summary);

/** A file of a batch that could not be rendered. */
juce::var failureToJson (const juce::String& input, const juce::String& message);

/** A batch: every file in order, then the total. */
juce::var batchToJson (const juce::Array<juce::var>& files, const BatchTotal& total);
} // namespace tolvo::render
