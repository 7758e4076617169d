#pragma once

#include <juce_core/juce_core.h>

#include <stdexcept>

namespace tolvo::render
{
/** A failure of the command, with the message the user sees. */
struct Failure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

[[noreturn]] inline void fail (const juce::String& message)
{
    throw Failure (message.toStdString());
}
} // namespace tolvo::render
