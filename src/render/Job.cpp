/*
 * Sets up the processor a render works with and writes the JSON and state outputs. Options flow
 * into the processor in layers, a saved state or else a preset, then single settings.
 */
#include "render/Job.h"

#include "plugin/FactoryPresets.h"
#include "render/AudioFiles.h"
#include "render/Settings.h"
#include "render/Text.h"

#include <new>

namespace tolvo::render
{
std::unique_ptr<TolvoAudioProcessor> makeProcessor (const Options& options)
{
    auto processor = std::make_unique<TolvoAudioProcessor>();

    // A state file wins over a preset; with neither, the processor keeps the values it was
    // constructed with.
    if (options.state.isNotEmpty())
    {
        const auto chunk = loadState (resolve (options.state));
        processor->setStateInformation (chunk.getData(), (int) chunk.getSize());
    }
    else if (const auto* preset = tolvo::findFactoryPreset (options.preset))
    {
        const auto chunk = tolvo::factoryPresetState (*preset);
        processor->setStateInformation (chunk.getData(), (int) chunk.getSize());
    }

    // Settings come last because loading a state or preset after them would overwrite them.
    for (const auto& [id, value] : options.settings)
        if (const auto problem = applySetting (*processor, id, value); problem.isNotEmpty())
            fail (problem);

    return processor;
}

// Null when no JSON was asked for, so check before calling writeJson, which takes a reference.
std::unique_ptr<OutputFile> jsonOutput (const Options& options)
{
    return options.json.isEmpty() ? nullptr : std::make_unique<OutputFile> (options.json, "the JSON ");
}

void writeJson (OutputFile& file, const juce::var& json)
{
    // As a std::string, size() counts UTF-8 bytes, not characters.
    const auto text = juce::JSON::toString (json).toStdString() + "\n";
    file.write (text.data(), text.size());
    file.commit();
}

void writeState (const Options& options, TolvoAudioProcessor& processor)
{
    if (options.saveState.isEmpty())
        return;
    OutputFile file (options.saveState, "the state ");
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    file.write (state.getData(), state.getSize());
    file.commit();
}

// `thrown` must not be null. An out-of-memory error with an empty input gives "cannot render: not
// enough memory".
juce::String unexpected (const juce::String& input, std::exception_ptr thrown)
{
    juce::String why = "an unexpected error";
    try
    {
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
} // namespace tolvo::render
