// The audio path must never touch the heap: every combination of switches and
// bus layouts is processed under JUCE's allocation checker.
#include "AllocationProbe.h"
#include "ProcessorHelpers.h"

#include <gtest/gtest.h>

#include <functional>

using namespace testing_support;

#if JUCE_ENABLE_ALLOCATION_HOOKS

TEST (Realtime, ProcessBlockNeverAllocates)
{
    QuietLogger quiet;
    juce::Logger::setCurrentLogger (&quiet);

    for (int combo = 0; combo < (1 << 7); ++combo)
    {
        const bool bypass = combo & 1, delta = combo & 2, listen = combo & 4, truePeak = combo & 8;
        const int mainChannels = (combo & 16) ? 2 : 1;
        const int sidechainChannels = (combo >> 5) % 3; // off, mono, stereo
        if ((combo >> 5) == 3)
            continue;

        SCOPED_TRACE (testing::Message() << "bypass " << bypass << " delta " << delta << " listen " << listen
                                         << " truePeak " << truePeak << " main " << mainChannels << " sc " << sidechainChannels);

        TolvoAudioProcessor p;
        ASSERT_TRUE (setLayout (p, mainChannels, sidechainChannels));
        setParam (p, "delta", delta);
        setParam (p, "scListen", listen);
        setParam (p, "scFilter", 150.0f);
        setParam (p, "inGain", 3.0f);
        setParam (p, "outGain", -2.0f);
        p.prepareToPlay (48000.0, 512);
        p.ioStage().truePeakOn = truePeak;

        juce::AudioBuffer<float> buffer (mainChannels + sidechainChannels, 512);
        juce::MidiBuffer midi;
        long phase = 0;
        auto* bypassValue = p.parameters.getRawParameterValue ("bypass");

        // Flip bypass inside the checked region so both crossfade directions run.
        const bool allocated = AllocationProbe::allocates ([&] {
            for (int b = 0; b < 40; ++b)
            {
                // A host's automation reaches the audio thread as the raw value.
                if (b == 10)
                    bypassValue->store (bypass ? 1.0f : 0.0f);
                if (b == 30)
                    bypassValue->store (0.0f);
                for (int c = 0; c < buffer.getNumChannels(); ++c)
                    fillSine (buffer, c, 0.2f, 440.0f + 100.0f * (float) c, 48000.0, phase);
                phase += 512;
                p.processBlock (buffer, midi);
            }
        });
        EXPECT_FALSE (allocated);
    }

    juce::Logger::setCurrentLogger (nullptr);
}

#else

TEST (Realtime, ProcessBlockNeverAllocates)
{
    GTEST_SKIP() << "allocation hooks are compiled only into the test build";
}

#endif
