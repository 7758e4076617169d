#pragma once

#include "RideMaterial.h"

#include "engine/Engine.h"

#include <algorithm>
#include <cmath>
#include <vector>

/** A ride of a whole mono take through the engine, in blocks as a host plays it,
    with what it published after every block: the harness the ride's figures and
    tests share. */
namespace tolvo_material
{
struct RideSettings
{
    float target = -30.0f, range = 12.0f;
    int speed = 1;
    float floor = -55.0f, over = 6.0f;
    bool autoLevel = false;
    double lookAheadMs = 0.0;
};

struct Ridden
{
    std::vector<float> out, gain, steered; // gain and steered level after each block
    std::vector<char> musicSteers;
};

/** music0 and music1 are the sidechain's two channels, or both null for none. */
inline Ridden rideTake (const std::vector<float>& voice, const float* music0, const float* music1, const RideSettings& s, double sampleRate = 48000.0, int block = 480)
{
    tolvo::Engine engine;
    engine.prepare (sampleRate);
    engine.setLookAhead ((int) std::lround (s.lookAheadMs * 0.001 * sampleRate));
    const auto latency = (size_t) engine.getLookAhead();
    Ridden r;
    r.out = voice;
    r.out.resize (voice.size() + latency, 0.0f);
    tolvo::RideFeed::Rings h;

    // The music runs on with the voice into the samples that flush the delay.
    std::vector<float> tail0, tail1;
    if (music0 != nullptr)
    {
        tail0.assign (music0, music0 + voice.size());
        tail1.assign (music1, music1 + voice.size());
        tail0.resize (r.out.size(), 0.0f);
        tail1.resize (r.out.size(), 0.0f);
        music0 = tail0.data();
        music1 = tail1.data();
    }

    for (size_t start = 0; start < r.out.size(); start += (size_t) block)
    {
        const int n = (int) std::min<size_t> ((size_t) block, r.out.size() - start);
        engine.setParams ({ s.target, s.range, s.speed, s.floor, s.over, s.autoLevel });
        float* channels[] = { r.out.data() + start };
        const float* sidechain[] = { music0 != nullptr ? music0 + start : nullptr, music1 != nullptr ? music1 + start : nullptr };
        engine.process (channels, 1, n, music0 != nullptr ? sidechain : nullptr);

        engine.getFeed().copy (h);
        r.gain.push_back (engine.getGain());
        r.steered.push_back (h.target.back());
        r.musicSteers.push_back (engine.getFeed().musicSteers() ? 1 : 0);
    }

    // Aligned with the voice, as a renderer writes it; the blocks' readings as
    // near as whole blocks come.
    r.out.erase (r.out.begin(), r.out.begin() + (std::ptrdiff_t) latency);
    const auto late = (std::ptrdiff_t) std::lround ((double) latency / block);
    r.gain.erase (r.gain.begin(), r.gain.begin() + late);
    r.steered.erase (r.steered.begin(), r.steered.begin() + late);
    r.musicSteers.erase (r.musicSteers.begin(), r.musicSteers.begin() + late);
    return r;
}
} // namespace tolvo_material
