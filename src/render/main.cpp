// tolvo-render: the command-line entry point. The command is run() in Run.cpp.
#include "render/TempFile.h"
#include "render/Render.h"

#include <juce_events/juce_events.h>

#include <iostream>
#include <unistd.h>

int main (int argc, char** argv)
{
    // The parameter tree runs a timer, which wants a message manager to exist.
    const juce::ScopedJuceInitialiser_GUI juce;

    tolvo::render::installInterruptCleanup();

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    return tolvo::render::run (args, std::cout, std::cerr, isatty (STDERR_FILENO) != 0);
}
