#pragma once

#include "plugin/FactoryPresets.h"

#include <juce_core/juce_core.h>

/** The factory presets as each format's hosts look for them: one .vstpreset
    per preset for VST3 hosts, and an LV2 bundle of pset:Preset resources. */
namespace tolvo::presets
{
/** The VST3 class ID of the plug-in's processor, as a .vstpreset names it. */
juce::String vst3ComponentClassId();

/** A .vstpreset file holding `state` as the processor's component state. */
juce::MemoryBlock vst3PresetFile (const juce::MemoryBlock& state);

/** The folder hosts scan for the user's VST3 presets of this plug-in, relative to ~/.vst3/presets. */
juce::String vst3PresetSubfolder();

/** Writes every factory preset into `vst3Folder` (one .vstpreset each) and
    `lv2Bundle` (manifest.ttl and one .ttl each). Returns an error text, or empty. */
juce::String writeFactoryPresets (const juce::File& vst3Folder, const juce::File& lv2Bundle);
} // namespace tolvo::presets
