#include "plugin/FactoryPresets.h"

#include "plugin/PluginProcessor.h"

namespace tolvo
{
const std::vector<FactoryPreset>& factoryPresets()
{
    // Each row's values were chosen by riding generated material that stands
    // for its job (see the README's table and FactoryPresetTest): the smallest
    // change from the defaults that reaches the figure in its comment. The
    // speech jobs whose phrases start far louder than the one before listen
    // 10 ms ahead, so those starts are turned down before they are heard.
    static const std::vector<FactoryPreset> presets = {
        { "Podcast Voice", "Podcast Voice", "interviews and conversations: speakers and phrases up to 14 dB apart", "phrases 14 dB apart end 4.9 dB apart; the gain rises at most 2.1 dB in a pause", 0, -20.0f, 6.0f, 1, -55.0f, 6.0f, 20.0f, 10.0f },
        { "Narration", "Narration", "audiobook and voice-over: one steady reader, a few dB from phrase to phrase", "phrases 4.5 dB apart end 2.0 dB apart; pauses held within 0.1 dB", 0, -20.0f, 3.0f, 0, -60.0f, 6.0f, 20.0f, 0.0f },
        { "Dialogue Over Music", "Dialogue Over Music", "speech over a music bed fed to the sidechain", "the quietest phrase sits 8.0 dB over the bed; phrases 11 dB apart end 0.9 dB apart", 0, -20.0f, 12.0f, 1, -55.0f, 10.0f, 120.0f, 10.0f },
        { "Lead Vocal", "Lead Vocal", "a sung lead: phrases evened by a slow hand, the melody's shape kept", "sung phrases 9 dB apart end 3.4 dB apart at Slow", 0, -20.0f, 6.0f, 0, -50.0f, 6.0f, 20.0f, 0.0f },
        { "Live Speech", "Live Speech", "conference talks and streams: big jumps in a noisy room", "phrases 18 dB apart end 5.8 dB apart; a room at -55 dB is pulled up at most 1.2 dB", 0, -20.0f, 9.0f, 1, -45.0f, 6.0f, 20.0f, 10.0f },
        { "Gentle Touch", "Gentle Touch", "a light ride on anything: never more than 3 dB either way", "phrases 14 dB apart end 9.9 dB apart within +-3 dB of gain", 0, -20.0f, 3.0f, 1, -55.0f, 6.0f, 20.0f, 0.0f },
    };
    return presets;
}

const FactoryPreset* findFactoryPreset (const juce::String& name)
{
    for (const auto& p : factoryPresets())
        if (name.trim().equalsIgnoreCase (p.name))
            return &p;
    return nullptr;
}

std::array<std::pair<const char*, float>, 8> FactoryPreset::values() const
{
    return { { { "levelMode", (float) levelMode }, { "target", target }, { "range", range }, { "speed", (float) speed }, { "floor", floor }, { "over", over }, { "scFilter", scFilter }, { "lookAhead", lookAhead } } };
}

const juce::StringArray& presetParameterIds()
{
    static const juce::StringArray ids = []
    {
        juce::StringArray names;
        for (const auto& value : factoryPresets().front().values())
            names.add (value.first);
        return names;
    }();
    return ids;
}

juce::MemoryBlock factoryPresetState (const FactoryPreset& preset)
{
    // A fresh processor writes the chunk, so the numbers are written exactly as
    // a saved state writes them; the parameters a preset leaves alone are taken out.
    TolvoAudioProcessor processor;
    for (const auto& [id, value] : preset.values())
        if (auto* p = processor.parameters.getParameter (id))
            p->setValueNotifyingHost (p->convertTo0to1 (value));

    juce::MemoryBlock full;
    processor.getStateInformation (full);
    auto xml = juce::AudioProcessor::getXmlFromBinary (full.getData(), (int) full.getSize());
    jassert (xml != nullptr);

    auto kept = std::make_unique<juce::XmlElement> (xml->getTagName());
    for (const auto& id : presetParameterIds())
        if (auto* child = xml->getChildByAttribute ("id", id))
            kept->addChildElement (new juce::XmlElement (*child));

    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary (*kept, chunk);
    return chunk;
}
} // namespace tolvo
