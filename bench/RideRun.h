#pragma once

#include "RideMaterial.h"

#include "engine/Engine.h"

#include <algorithm>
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
    Ridden r;
    r.out = voice;
    tolvo::Engine::History h;

    for (size_t start = 0; start < voice.size(); start += (size_t) block)
    {
        const int n = (int) std::min<size_t> ((size_t) block, voice.size() - start);
        engine.setParams (s.target, s.range, s.speed, s.floor, s.over, s.autoLevel);
        float* channels[] = { r.out.data() + start };
        const float* sidechain[] = { music0 != nullptr ? music0 + start : nullptr, music1 != nullptr ? music1 + start : nullptr };
        engine.process (channels, 1, n, music0 != nullptr ? sidechain : nullptr);

        engine.copyHistory (h);
        r.gain.push_back (engine.getGain());
        r.steered.push_back (h.target.back());
        r.musicSteers.push_back (engine.musicSteers.load() ? 1 : 0);
    }
    return r;
}
} // namespace tolvo_material
