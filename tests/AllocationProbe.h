// Runs a body under JUCE's allocation checker and tells GoogleTest whether it
// touched the heap. Only in test trees built with the allocation hooks.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>

#if JUCE_ENABLE_ALLOCATION_HOOKS

namespace testing_support
{
// UnitTestAllocationChecker reports through a juce::UnitTest; this one runs a
// single body and lets GoogleTest read the verdict.
class AllocationProbe : public juce::UnitTest
{
public:
    explicit AllocationProbe (std::function<void()> bodyToRun)
        : juce::UnitTest ("AllocationProbe"), body (std::move (bodyToRun)) {}

    void runTest() override
    {
        beginTest ("audio path");
        const juce::UnitTestAllocationChecker checker (*this);
        body();
    }

    static bool allocates (std::function<void()> b)
    {
        AllocationProbe probe (std::move (b));
        juce::UnitTestRunner runner;
        runner.setAssertOnFailure (false);
        runner.setPassesAreLogged (false);
        runner.runTests ({ &probe });
        return runner.getNumResults() != 1 || runner.getResult (0)->failures != 0;
    }

private:
    std::function<void()> body;
};

// UnitTestRunner logs through juce::Logger; keep the test output readable.
struct QuietLogger : juce::Logger
{
    void logMessage (const juce::String&) override {}
};
} // namespace testing_support

#endif
