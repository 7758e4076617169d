#pragma once

#include "render/Options.h"

#include <juce_core/juce_core.h>

/** No output may replace a file the render reads, nor another output: a
    --log named like INPUT, or like OUTPUT, would destroy the one or lose the
    other. Paths are compared as the files they reach, through symbolic
    links, hard links and "..". Standard output, devices and FIFOs do not
    count: they are streams, not files that get replaced. */
namespace tolvo::render
{
/** Fails with one line if any output of `options` (OUTPUT, --log, --picture,
    --editor-shot, --json, --save-state) is one of its inputs (INPUT, every
    INPUT of a batch, --sidechain, --state) or another of its outputs.
    --save-state may name the --state it started from: that file is read
    whole before anything is written, so it is updated in place. */
void refuseClashingOutputs (const Options& options);

/** In a batch, for the file `output` one INPUT renders to: why it clashes
    with an input or with --json or --save-state, or empty. */
juce::String batchOutputClash (const Options& options, const juce::File& output);
} // namespace tolvo::render
