// tolvo-presets: writes the factory presets from the plug-in's own state, at
// build time, into a folder of .vstpreset files and an LV2 presets bundle.
#include "presets/PresetFiles.h"

#include <juce_events/juce_events.h>

#include <iostream>

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    if (argc != 3)
    {
        std::cerr << "usage: tolvo-presets VST3_FOLDER LV2_BUNDLE\n";
        return 2;
    }

    const auto problem = tolvo::presets::writeFactoryPresets (juce::File (juce::String::fromUTF8 (argv[1])), juce::File (juce::String::fromUTF8 (argv[2])));
    if (problem.isNotEmpty())
    {
        std::cerr << "tolvo-presets: " << problem << "\n";
        return 1;
    }
    return 0;
}
