#pragma once

#include <array>
#include <cstddef>

namespace tolvo
{
enum class ParameterKind
{
    number,
    choice,
    toggle
};

/** One of the plug-in's parameters as everything that knows it sees it: the
    host's parameter layout, the window's controls and double-click defaults,
    the renderer's --set, the presets and the ride's own defaults. Plain data,
    so the ride can read its defaults without the framework. */
struct ParameterInfo
{
    const char* id; // as hosts and saved states name it; never changes
    const char* name; // as hosts show it
    ParameterKind kind;
    float start, end, step, skew; // a number's plain range; a choice's indices; a toggle's 0 to 1
    float defaultValue; // plain: a number's value, a choice's index, a toggle's 0 or 1
    const char* unit; // a number's label, or ""
    std::array<const char*, 3> choices; // a choice's names, the rest null
    int numChoices;
    const char* helpKey; // the name of its pop-up help; the window's own controls look their text up by it
};

namespace parameters
{
    constexpr ParameterInfo number (const char* id, const char* name, float start, float end, float step, float defaultValue, const char* unit, const char* helpKey, float skew = 1.0f)
    {
        return { id, name, ParameterKind::number, start, end, step, skew, defaultValue, unit, {}, 0, helpKey };
    }

    constexpr ParameterInfo choice (const char* id, const char* name, std::array<const char*, 3> names, int count, int defaultIndex, const char* helpKey)
    {
        return { id, name, ParameterKind::choice, 0.0f, (float) (count - 1), 1.0f, 1.0f, (float) defaultIndex, "", names, count, helpKey };
    }

    constexpr ParameterInfo toggle (const char* id, const char* name, const char* helpKey)
    {
        return { id, name, ParameterKind::toggle, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", {}, 0, helpKey };
    }

    constexpr bool sameText (const char* a, const char* b)
    {
        for (; *a != 0 && *a == *b; ++a, ++b)
        {
        }
        return *a == *b;
    }
} // namespace parameters

/** Every parameter, in the order hosts list them. The level steered to is
    "target" (the window calls it Level); the skew puts 120 Hz at the middle of
    the sidechain filter's control. */
inline constexpr std::array<ParameterInfo, 13> parameterTable {
    parameters::number ("target", "Target", -40.0f, -6.0f, 0.5f, -20.0f, "dB", "level"),
    parameters::choice ("levelMode", "Level", { "Auto", "Manual" }, 2, 0, "levelMode"),
    parameters::number ("range", "Range", 0.0f, 12.0f, 0.1f, 6.0f, "dB", "amount"),
    parameters::choice ("speed", "Speed", { "Slow", "Medium", "Fast" }, 3, 1, "speed"),
    parameters::number ("floor", "Ignore Below", -80.0f, -30.0f, 1.0f, -55.0f, "dB", "ignoreBelow"),
    parameters::number ("over", "Over Music", -12.0f, 24.0f, 0.5f, 6.0f, "dB", "overMusic"),
    parameters::number ("inGain", "Input Gain", -24.0f, 24.0f, 0.1f, 0.0f, "dB", "inGain"),
    parameters::number ("outGain", "Output Gain", -24.0f, 24.0f, 0.1f, 0.0f, "dB", "outGain"),
    parameters::toggle ("bypass", "Bypass", "bypass"),
    parameters::number ("scFilter", "Sidechain Filter", 20.0f, 1000.0f, 1.0f, 20.0f, "Hz", "sidechainFilter", 0.3036946f),
    parameters::toggle ("scListen", "Sidechain Listen", "sidechainListen"),
    parameters::toggle ("delta", "Delta", "delta"),
    parameters::number ("lookAhead", "Look-ahead", 0.0f, 20.0f, 0.1f, 0.0f, "ms", "lookAhead"),
};

/** The parameter with this ID, or null. */
constexpr const ParameterInfo* findParameter (const char* id)
{
    for (const auto& p : parameterTable)
        if (parameters::sameText (p.id, id))
            return &p;
    return nullptr;
}

/** A parameter known to exist; a wrong ID in a constant expression does not compile. */
constexpr const ParameterInfo& parameterInfo (const char* id)
{
    return *findParameter (id);
}

/** A parameter's default, in its plain units. */
constexpr float defaultOf (const char* id)
{
    return parameterInfo (id).defaultValue;
}
} // namespace tolvo
