#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <utility>
#include <vector>

/** The factory presets, each named for a job. A preset sets the ride's
    parameters only: In, Out, Bypass, Delta and Listen are never part of one,
    so recalling a preset leaves them as the user set them. The one program the
    plug-in has stays empty; hosts list these from their own preset folders. */
namespace tolvo
{
struct FactoryPreset
{
    const char* name; // as the preset menus show it
    const char* fileName; // the .vstpreset's and the LV2 preset's file name, without extension
    const char* purpose; // one line: what it is for
    const char* figure; // the measured figure it was chosen for

    // Plain values, in the parameters' own units.
    int levelMode; // 0 Auto, 1 Manual
    float target; // dB, used in Manual
    float range; // dB
    int speed; // 0 Slow, 1 Medium, 2 Fast
    float floor; // dB
    float over; // dB
    float scFilter; // Hz
    float lookAhead; // ms

    /** Each parameter the preset sets with its plain value, in the order the chunk holds them. */
    std::array<std::pair<const char*, float>, 8> values() const;
};

const std::vector<FactoryPreset>& factoryPresets();

/** A preset by its name, ignoring case; null when there is none. */
const FactoryPreset* findFactoryPreset (const juce::String& name);

/** The state chunk that recalls the preset: what getStateInformation writes,
    holding only the preset's parameters, so restoring it leaves every other
    parameter where it was. */
juce::MemoryBlock factoryPresetState (const FactoryPreset& preset);

/** The parameter IDs a preset sets, in the order the chunk holds them. */
const juce::StringArray& presetParameterIds();
} // namespace tolvo
