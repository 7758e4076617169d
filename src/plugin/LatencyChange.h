#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

/** A change of latency while audio plays: the output fades out, every delay
    changes while it is silent and fills from silence, and then it fades in
    again, so the jump in time is never heard as a click. Audio thread only; no
    allocation. */
class LatencyChange
{
public:
    void prepare (double sampleRate, int latency) noexcept
    {
        step = 1.0f / std::max (1.0f, (float) (fadeSeconds * sampleRate));
        current = latency;
        gain = 1.0f;
        phase = Phase::steady;
    }

    /** At the top of a block: true when the delays must change to `wanted` now
        (the fade-out before it is complete). */
    bool beginBlock (int wanted) noexcept
    {
        if (phase == Phase::silent)
        {
            current = wanted;
            filling = wanted;
            phase = Phase::filling;
            return true;
        }
        if (wanted != current && phase != Phase::fadingOut)
            phase = Phase::fadingOut;
        return false;
    }

    /** The latency the audio has now. */
    int latency() const noexcept { return current; }

    /** Fades the block's output while a change is under way. */
    void apply (juce::AudioBuffer<float>& view) noexcept
    {
        if (phase == Phase::steady)
            return;

        const int n = view.getNumSamples();
        const int k = view.getNumChannels();
        for (int i = 0; i < n; ++i)
        {
            if (phase == Phase::fadingOut)
            {
                gain = std::max (0.0f, gain - step);
                if (gain <= 0.0f)
                    phase = Phase::silent;
            }
            else if (phase == Phase::filling)
            {
                if (--filling <= 0)
                    phase = Phase::fadingIn;
            }
            else if (phase == Phase::fadingIn)
            {
                gain = std::min (1.0f, gain + step);
                if (gain >= 1.0f)
                    phase = Phase::steady;
            }

            for (int c = 0; c < k; ++c)
                view.getWritePointer (c)[i] *= gain;
        }
    }

private:
    static constexpr double fadeSeconds = 0.005;

    enum class Phase
    {
        steady,
        fadingOut,
        silent,
        filling, // the new delays hold silence until the audio reaches their end
        fadingIn
    };

    float step = 1.0f, gain = 1.0f;
    int current = 0, filling = 0;
    Phase phase = Phase::steady;
};
