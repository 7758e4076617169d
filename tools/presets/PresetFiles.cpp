/*
 * Writes each factory preset for two plug-in formats from one state chunk: a .vstpreset file and
 * an LV2 Turtle file. writeFactoryPresets wraps the chunk with vst3PresetFile, then puts the same
 * chunk into the Turtle text as base64. The loop also gathers a manifest entry for each preset,
 * and the manifest is written last, once the files it names exist. An empty string means success;
 * the first failure ends the run and leaves the files already written.
 */
#include "presets/PresetFiles.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace tolvo::presets
{
namespace
{
    void appendInt32 (juce::MemoryOutputStream& out, juce::int32 v) { out.writeInt (v); }
    void appendInt64 (juce::MemoryOutputStream& out, juce::int64 v) { out.writeInt64 (v); }

    // The value is unsigned before it is widened, so a high top bit cannot spread into sixteen
    // digits. Padding turns 1F into 0000001F.
    juce::String hex32 (juce::uint32 v) { return juce::String::toHexString ((juce::int64) v).paddedLeft ('0', 8).toUpperCase(); }

    // Backslashes go first; otherwise the one added before a quote would itself be doubled.
    juce::String turtleString (const juce::String& s) { return "\"" + s.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\""; }

    juce::String presetUri (const tolvo::FactoryPreset& p)
    {
        // "Soft Voice" ends in soft-voice. File names that differ only in case would share a URI.
        return juce::String (JucePlugin_LV2URI) + "/presets/" + juce::String (p.fileName).toLowerCase().replaceCharacter (' ', '-');
    }

    // Used both for the file and for the manifest's link to it, so the two agree.
    juce::String presetTtlName (const tolvo::FactoryPreset& p) { return juce::String (p.fileName).replaceCharacter (' ', '_') + ".ttl"; }
} // namespace

juce::String vst3ComponentClassId()
{
    // The framework's VST3 client builds the processor's ID from two fixed
    // words and the manufacturer and plug-in codes, each stored big-endian.
    return hex32 (0xABCDEF01u) + hex32 (0x9182FAEBu) + hex32 ((juce::uint32) JucePlugin_ManufacturerCode) + hex32 ((juce::uint32) JucePlugin_PluginCode);
}

juce::MemoryBlock vst3PresetFile (const juce::MemoryBlock& state)
{
    // Header: "VST3", version 1, the class ID as 32 characters, where the
    // chunk list starts; then the component state; then the list.
    constexpr juce::int64 headerSize = 4 + 4 + 32 + 8;
    juce::MemoryOutputStream out;
    out.write ("VST3", 4);
    appendInt32 (out, 1);
    out.write (vst3ComponentClassId().toRawUTF8(), 32);
    // With 1000 bytes of state the list starts at 1048, and its one entry says offset 48, size
    // 1000.
    appendInt64 (out, headerSize + (juce::int64) state.getSize());
    out.write (state.getData(), state.getSize());
    out.write ("List", 4);
    appendInt32 (out, 1);
    out.write ("Comp", 4);
    appendInt64 (out, headerSize);
    appendInt64 (out, (juce::int64) state.getSize());
    return out.getMemoryBlock();
}

juce::String vst3PresetSubfolder()
{
    return juce::String (JucePlugin_Manufacturer) + "/" + JucePlugin_Name;
}

juce::String writeFactoryPresets (const juce::File& vst3Folder, const juce::File& lv2Bundle)
{
    // A folder that already exists counts as success.
    if (! vst3Folder.createDirectory() || ! lv2Bundle.createDirectory())
        return "cannot create " + vst3Folder.getFullPathName() + " or " + lv2Bundle.getFullPathName();

    // Each Turtle file is parsed by itself, so each one needs the prefixes.
    const juce::String prefixes = "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                                  "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                                  "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                  "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n";
    juce::String manifest = prefixes;

    for (const auto& preset : tolvo::factoryPresets())
    {
        const auto state = tolvo::factoryPresetState (preset);
        const auto file = vst3PresetFile (state);
        if (! vst3Folder.getChildFile (juce::String (preset.fileName) + ".vstpreset").replaceWithData (file.getData(), file.getSize()))
            return "cannot write the VST3 preset " + juce::String (preset.name);

        // The LV2 build keeps its state as one string property: the chunk in base64.
        const auto uri = "<" + presetUri (preset) + ">";
        manifest << uri << "\n\ta pset:Preset ;\n\tlv2:appliesTo <" << JucePlugin_LV2URI << "> ;\n\trdfs:label "
                 << turtleString (preset.name) << " ;\n\trdfs:seeAlso <" << presetTtlName (preset) << "> .\n\n";

        juce::String ttl = prefixes;
        ttl << uri << "\n\ta pset:Preset ;\n\tlv2:appliesTo <" << JucePlugin_LV2URI << "> ;\n\trdfs:label " << turtleString (preset.name)
            << " ;\n\trdfs:comment " << turtleString (preset.purpose) << " ;\n\tstate:state [\n\t\t<" << JucePlugin_LV2URI
            << ":StateString> " << turtleString (state.toBase64Encoding()) << "\n\t] .\n";
        if (! lv2Bundle.getChildFile (presetTtlName (preset)).replaceWithText (ttl))
            return "cannot write the LV2 preset " + juce::String (preset.name);
    }

    if (! lv2Bundle.getChildFile ("manifest.ttl").replaceWithText (manifest))
        return "cannot write the LV2 presets' manifest";
    return {};
}
} // namespace tolvo::presets
