#pragma once

namespace family
{
/** How often a window's moving parts look for change: 30 times a second while
    anything moves, 10 once everything has been still for a second (transport
    stopped, pointer elsewhere), so a window left open costs the host next to
    nothing. The next look that finds audio or the pointer back returns to the
    full pace. */
class RefreshPace
{
public:
    static constexpr int activeMs = 33;
    static constexpr int idleMs = 100;
    static constexpr int stillTicksBeforeIdle = 30;

    /** The timer interval to run at after a tick that found the window `still`. */
    int after (bool still)
    {
        stillTicks = still ? stillTicks + 1 : 0;
        return stillTicks > stillTicksBeforeIdle ? idleMs : activeMs;
    }

private:
    int stillTicks = 0;
};
} // namespace family
