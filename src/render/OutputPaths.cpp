/*
 * Turns the paths in the options into two labelled lists, the files the render reads and the files
 * a write would replace, then looks for a file that stands in both or twice among the outputs.
 * Links are followed before the lists are filled, and the labels end up in the message that clash
 * words. refuseClashingOutputs fails on the first match, while batchOutputClash returns the text
 * and leaves the decision to its caller.
 */
#include "render/OutputPaths.h"

#include "render/AudioFiles.h"
#include "render/Text.h"

#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tolvo::render
{
namespace
{
    struct Named
    {
        const char* label; // as the command line has it: "INPUT", "--log"
        juce::File file; // at the end of any links
    };

    /** Where `given` leads: symbolic links followed to the last, which may not exist yet. */
    juce::File followLinks (const juce::String& given)
    {
        auto path = resolve (given);
        // The limit ends a circle of links: with a pointing to b and b back to a, readlink would
        // succeed for ever.
        for (int hop = 0; hop < 40; ++hop)
        {
            char target[4096];
            // readlink adds no terminator, so one byte is held back: a target of 4095 bytes still
            // leaves room for the zero.
            const auto size = ::readlink (path.getFullPathName().toRawUTF8(), target, sizeof (target) - 1);
            // Both a file that is no link and a name that does not exist give -1, so either ends
            // the walk.
            if (size < 0)
                break;
            target[size] = 0;
            // A relative target counts from the folder of the link: /a/b/link holding ../c.wav
            // leads to /a/c.wav. An absolute target replaces the path.
            path = path.getParentDirectory().getChildFile (juce::String::fromUTF8 (target, (int) size));
        }
        return path;
    }

    /** A regular file, or a name nothing stands at yet: what a write replaces. */
    bool isReplaced (const juce::File& file)
    {
        struct stat st
        {
        };
        return ::stat (file.getFullPathName().toRawUTF8(), &st) != 0 || S_ISREG (st.st_mode);
    }

    std::vector<Named> inputsOf (const Options& options)
    {
        std::vector<Named> inputs;
        for (const auto& input : options.inputs)
            if (! isStreamInput (input))
                inputs.push_back ({ "INPUT", followLinks (input) });
        if (options.sidechain.isNotEmpty() && ! isStreamInput (options.sidechain))
            inputs.push_back ({ "--sidechain", followLinks (options.sidechain) });
        if (options.state.isNotEmpty())
            inputs.push_back ({ "--state", followLinks (options.state) });
        return inputs;
    }

    std::vector<Named> outputsOf (const Options& options)
    {
        std::vector<Named> outputs;
        const std::pair<const char*, const juce::String*> given[] = {
            { "OUTPUT", &options.output }, { "--log", &options.log }, { "--picture", &options.picture }, { "--editor-shot", &options.editorShot }, { "--json", &options.json }, { "--save-state", &options.saveState }
        };
        // Two outputs may both name /dev/null: it is a character device, so isReplaced keeps it
        // off the list.
        for (const auto& [label, path] : given)
            if (path->isNotEmpty() && *path != "-")
                if (const auto file = followLinks (*path); isReplaced (file))
                    outputs.push_back ({ label, file });
        return outputs;
    }

    juce::String clash (const char* outputLabel, const juce::File& output, const Named& other)
    {
        return juce::String (outputLabel) + " " + quoted (output.getFullPathName()) + " is the same file as " + other.label + " "
               + quoted (other.file.getFullPathName()) + "; choose another name";
    }
} // namespace

void refuseClashingOutputs (const Options& options)
{
    const auto inputs = inputsOf (options);
    const auto outputs = outputsOf (options);
    for (size_t i = 0; i < outputs.size(); ++i)
    {
        const auto& output = outputs[i];
        // The exception covers this one pair: --save-state on top of an INPUT or the --sidechain
        // still fails.
        for (const auto& input : inputs)
            if (sameFile (output.file, input.file) && ! (juce::String (output.label) == "--save-state" && juce::String (input.label) == "--state"))
                fail (clash (output.label, output.file, input));
        // Going up to i compares each pair once and no output with itself. If OUTPUT and --log
        // match, the message starts with --log, the later of the two.
        for (size_t k = 0; k < i; ++k)
            if (sameFile (output.file, outputs[k].file))
                fail (clash (output.label, output.file, outputs[k]));
    }
}

juce::String batchOutputClash (const Options& options, const juce::File& output)
{
    // The --save-state exception has no place here: an audio file may not land on the --state file
    // either.
    for (const auto& input : inputsOf (options))
        if (sameFile (output, input.file))
            return clash ("its output", output, input);
    for (const auto& other : outputsOf (options))
        if (sameFile (output, other.file))
            return clash ("its output", output, other);
    return {};
}
} // namespace tolvo::render
