#pragma once

#include <juce_core/juce_core.h>

#include <sys/inotify.h>
#include <unistd.h>

namespace tolvo_bench
{
/** Counts every opening of one file, by any process, as the kernel sees it
    (Linux). Openings are counted from construction on. */
class OpenCounter
{
public:
    explicit OpenCounter (const juce::File& file)
        : fd (inotify_init1 (IN_NONBLOCK)),
          watch (fd >= 0 ? inotify_add_watch (fd, file.getFullPathName().toRawUTF8(), IN_OPEN) : -1)
    {
    }

    ~OpenCounter()
    {
        if (fd >= 0)
            ::close (fd);
    }

    bool watching() const { return fd >= 0 && watch >= 0; }

    int opens()
    {
        alignas (inotify_event) char events[4096];
        for (;;)
        {
            const auto got = fd >= 0 ? ::read (fd, events, sizeof (events)) : -1;
            if (got <= 0)
                return count;
            for (ssize_t at = 0; at < got;)
            {
                const auto* event = reinterpret_cast<const inotify_event*> (events + at);
                count += (event->mask & IN_OPEN) != 0 ? 1 : 0;
                at += (ssize_t) (sizeof (inotify_event) + event->len);
            }
        }
    }

private:
    int fd, watch, count = 0;

    JUCE_DECLARE_NON_COPYABLE (OpenCounter)
};
} // namespace tolvo_bench
