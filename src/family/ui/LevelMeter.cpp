/*
 * Turns the peaks drained from one meter tap into falling bars, hold lines, a clip mark and a
 * running maximum. Each timer tick updates that state and compares what would be drawn before and
 * after, repainting only on a difference; paint() just reads the state. Clicks clear the readings
 * and can switch the measure, a flag on the host's stage rather than in the meter.
 */
#include "family/ui/LevelMeter.h"

#include "family/audio/IoHost.h"
#include "family/audio/IoStage.h"
#include "family/Preferences.h"
#include "family/ui/FamilyFont.h"
#include "family/ui/NumberText.h"

#include <cmath>
#include <cstdlib>

namespace family
{
namespace
{
    constexpr float floorDb = -120.0f;
    constexpr float scaleBottomDb = -60.0f;
    // Falls and waits are counted in ticks, so their real speed depends on the timer interval: at
    // 33 ms, 1.2 dB a tick is about 36 dB a second, 60 ticks are two seconds and 90 are three.
    constexpr float fallPerTick = 1.2f;
    constexpr float holdFallPerTick = 0.6f;
    constexpr int holdTicksBeforeFall = 60;
    constexpr int clipTicks = 90;
    constexpr int preferenceEveryTicks = 20;
    constexpr int barWidth = 8;
    constexpr int barPitch = 11;
    constexpr int scaleMarks[] { 0, -6, -12, -24, -36, -48, -60 };

    const char* const commonTip =
        " The bar is the peak level, the line the loudest peak of the last two seconds. The number is the loudest peak so"
        " far: click it to start again. The red mark above the bars lights for three seconds when a sample goes over 0 dB"
        " or sits flat at full scale. The small word under the title says whether it shows the highest sample (peak) or"
        " the true peak (true pk) (what the sound reaches between the samples once it is played, as streaming services"
        " measure it): click it to change.";

    // Loud levels bend smoothly towards -4 dB, so screenshots never look clipped.
    float pictureLevel (float level)
    {
        // The curve meets the straight part at -14 dB with the same slope, so there is no visible
        // kink. An input of 0 dB gives -14 + 10 × (1 - e^-1.4), about -6.5 dB.
        return level > -14.0f ? -14.0f + 10.0f * (1.0f - std::exp (-(level + 14.0f) / 10.0f)) : level;
    }

    // Where a level sits on the scale: 0 dB at the bars' top, -60 dB and below at their bottom.
    float levelY (float db, float bottom, float barH)
    {
        // The scale is linear in dB: -30 dB gives (-30 + 60) / 60 = 0.5, halfway up the bar.
        return bottom - juce::jlimit (0.0f, 1.0f, (db - scaleBottomDb) / -scaleBottomDb) * barH;
    }
} // namespace

LevelMeter::LevelMeter (IoHost& h, bool output, int top, int bottom)
    : host (h), isOutput (output), topInset (top), bottomInset (bottom)
{
    look.setDark (host.ioDark());
    setTooltip (juce::String (isOutput ? "Output level: the sound this plug-in sends out (after Out)."
                                       : "Input level: the sound this plug-in hears (after the In knob).")
                + commonTip);
    startTimer (RefreshPace::activeMs);
}

LevelMeter::~LevelMeter() = default;

bool LevelMeter::pictureMode()
{
    static const bool on = std::getenv ("TW_PICTURE") != nullptr;
    return on;
}

juce::String LevelMeter::maximumText() const
{
    // maxPeak is a linear gain, so 0.5 reads "-6.0". At 0.00001 (-100 dB) and below the text is
    // "-inf", which also keeps zero away from the logarithm.
    return maxPeak > 1.0e-5f ? oneDecimal (20.0f * std::log10 (maxPeak)) : juce::String ("-inf");
}

LevelMeter::Appearance LevelMeter::appearance() const
{
    // Levels off either end of the scale draw the same as its end.
    const auto onScale = [] (float db) { return juce::jlimit (scaleBottomDb, 0.0f, db); };
    // The clip countdown enters only as lit or unlit, so it causes a repaint when the mark changes
    // and not on every tick between.
    return { look.dark,
             host.ioStage().truePeakOn.load(),
             clipHold > 0,
             barCount,
             maxPeak,
             { onScale (peakDb[0]), onScale (peakDb[1]) },
             { onScale (holdDb[0]), onScale (holdDb[1]) } };
}

void LevelMeter::timerCallback()
{
    // Silence with the bars at rest redraws nothing.
    const auto before = appearance();

    // Comes after the first snapshot, so that a theme change counts as a difference and repaints.
    if (host.ioDark() != look.dark)
        look.setDark (host.ioDark());

    auto& stage = host.ioStage();

    // Another editor or instance may have switched the measure.
    if (++tickCount % preferenceEveryTicks == 0)
        stage.truePeakOn = truePeakPreferred (Freshness::cached);

    const auto reading = (isOutput ? stage.outTap : stage.inTap).drain();
    barCount = reading.channels >= 2 ? 2 : 1;

    // Each new clip restarts the full count; otherwise it runs down by one a tick.
    if (reading.clipped && ! pictureMode())
        clipHold = clipTicks;
    else if (clipHold > 0)
        --clipHold;

    // Channel 1 runs even when one bar shows, so a second bar appears with a true history.
    for (int c = 0; c < 2; ++c)
    {
        // The lower limit of 0.000001 is -120 dB, the same as floorDb, so digital silence and an
        // empty reading give the same level.
        auto level = reading.samples > 0 ? 20.0f * std::log10 (std::max (reading.peak[c], 1.0e-6f)) : floorDb;

        if (pictureMode())
            level = pictureLevel (level);

        // Rises at once and falls slowly, but never below the current level: from -10 dB with a
        // level of -20 dB the next tick shows -11.2 dB, and the ninth stops at -20 dB.
        peakDb[c] = level > peakDb[c] ? level : std::max (peakDb[c] - fallPerTick, level);

        if (level >= holdDb[c])
        {
            holdDb[c] = level;
            holdTicks[c] = 0;
        }
        else if (holdTicks[c]++ >= holdTicksBeforeFall)
        {
            // The counter is tested before it is raised, so the line stands for 60 ticks and
            // starts down on the 61st, at half the speed of the bar.
            holdDb[c] = std::max (holdDb[c] - holdFallPerTick, level);
        }

        // In picture mode the bent level is turned back into a gain, so the number agrees with the
        // bars.
        const auto v = pictureMode() ? std::pow (10.0f, level / 20.0f) : reading.peak[c];
        maxPeak = std::max (maxPeak, v);
    }

    const bool changed = appearance() != before;
    if (changed)
        repaint();

    // No audio arrives and the bars are at rest: look less often.
    const int interval = pace.after (reading.samples == 0 && ! changed);
    // Starting a timer again restarts its countdown, so it is left alone unless the interval
    // differs. The slower pace begins with the 31st still tick in a row.
    if (getTimerInterval() != interval)
        startTimer (interval);
}

void LevelMeter::mouseDown (const juce::MouseEvent& e)
{
    const auto y = e.position.y;
    const auto top = (float) topInset;

    // These bands must follow the text boxes in paint(): the measure is drawn from 14 to 26 below
    // the inset, the number from 28 to 44. Only y is tested, so the whole width of the column
    // responds.
    if (y >= top + 13.0f && y < top + 27.0f)
    {
        auto& truePeakOn = host.ioStage().truePeakOn;
        const bool truePeak = ! truePeakOn.load();
        truePeakOn = truePeak;
        setTruePeakPreferred (truePeak);
        // A maximum taken with one measure does not compare with readings of the other.
        resetReadings();
    }
    else if (y >= top + 27.0f && y < top + 46.0f)
    {
        resetReadings();
    }
}

void LevelMeter::resetReadings()
{
    // The bars are left alone, as they follow the live level anyway.
    maxPeak = 0.0f;
    clipHold = 0;
    // Below the scale: the hold lines vanish until the next sample.
    holdDb[0] = holdDb[1] = -70.0f;
    repaint();
}

void LevelMeter::paint (juce::Graphics& g)
{
    const auto& p = look.palette;
    const auto h = (float) getHeight();
    // Leaves room for the labels on the side facing the panel. In a column 64 wide the output has
    // labels at 0 to 19 and bars at 26 to 45, the input bars at 17 to 36 and labels at 45 to 64.
    const int x0 = isOutput ? 26 : 17;
    const auto barTop = (float) (topInset + 48);
    const auto bottom = h - (float) bottomInset;
    const auto barH = bottom - barTop;

    g.setGradientFill (juce::ColourGradient::vertical (p.backgroundTop, 0.0f, p.backgroundBottom, h));
    g.fillAll();

    g.setColour (p.textDimSmall);
    g.setFont (familyFont (10.5f, false).withExtraKerningFactor (0.14f));
    g.drawText (isOutput ? "OUT" : "IN", juce::Rectangle<int> (x0 - 2, topInset, 23, 14), juce::Justification::centred, false);

    const bool truePeak = host.ioStage().truePeakOn.load();
    g.setColour (truePeak ? p.accentText : p.textDimSmall);
    g.setFont (familyFont (9.5f, false).withExtraKerningFactor (0.08f));
    g.drawText (truePeak ? "true pk" : "peak", juce::Rectangle<int> (x0 - 12, topInset + 14, 43, 12), juce::Justification::centred, false);

    g.setColour (clipHold > 0 ? p.alert : p.text.withAlpha ((juce::uint8) 0xd9));
    g.setFont (familyFont (11.5f, true));
    g.drawText (maximumText(), juce::Rectangle<int> (x0 - 4, topInset + 28, 27, 16), juce::Justification::centred, false);

    paintScale (g, (float) x0, bottom, barH);
    paintBars (g, (float) x0, barTop, bottom, barH);
}

void LevelMeter::paintScale (juce::Graphics& g, float x0, float bottom, float barH)
{
    const auto& p = look.palette;
    g.setFont (familyFont (9.5f, false));

    for (const auto d : scaleMarks)
    {
        // Uses the same mapping as the bars, so marks and levels line up: -6 dB lies a tenth of
        // the bar height below the top.
        const auto y = levelY ((float) d, bottom, barH);

        // Ticks and labels face the main panel.
        const auto tickLeft = isOutput ? x0 - 4.0f : x0 + 19.0f;
        g.setColour (p.textDim.withAlpha ((juce::uint8) 0x59));
        g.drawLine (tickLeft, y, tickLeft + 3.0f, y, 1.0f);

        g.setColour (p.textDimSmall);
        g.drawText (juce::String (d), juce::Rectangle<int> (isOutput ? 0 : 45, (int) y - 6, 19, 12),
                    isOutput ? juce::Justification::centredRight : juce::Justification::centredLeft, false);
    }
}

void LevelMeter::paintBars (juce::Graphics& g, float x0, float barTop, float bottom, float barH)
{
    const auto& p = look.palette;
    for (int c = 0; c < barCount; ++c)
    {
        // Two bars of 8 with a gap of 3 end at x0 + 19, where the input's ticks begin. A single
        // bar keeps the first place.
        const auto x = x0 + (float) (barPitch * c);

        g.setColour (p.line);
        g.fillRoundedRectangle (x, barTop, (float) barWidth, barH, 2.5f);

        // levelY() gives a position from the top, so this turns it into a height: -12 dB on a
        // 200-pixel bar is 160.
        const auto level = bottom - levelY (peakDb[c], bottom, barH);
        if (level >= 0.5f)
        {
            g.setColour (p.accent);
            g.fillRect (x, bottom - level, (float) barWidth, level);
        }

        // Hides a line at or below the bottom of the scale, including the -70 dB set by a reset.
        if (holdDb[c] > scaleBottomDb)
        {
            g.setColour (p.text.withAlpha ((juce::uint8) 0xe6));
            g.fillRect (x - 1.0f, levelY (holdDb[c], bottom, barH) - 1.0f, (float) barWidth + 2.0f, 2.0f);
        }

        // Both channels share one clip count, so their marks light together.
        g.setColour (clipHold > 0 ? p.alert : p.textDim.withAlpha ((juce::uint8) 0x40));
        g.fillRoundedRectangle (x, barTop - 6.0f, (float) barWidth, 3.0f, 1.5f);
    }
}
} // namespace family
