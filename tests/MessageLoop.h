// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_events/juce_events.h>

namespace juce::detail
{
    // The Linux message loop's own step (juce_Messaging_linux.cpp); the test thread is the
    // message thread.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

// Runs the test thread's message loop for tests of what arrives through it (timers, windows).
namespace testing_support
{
    // Runs the message loop until done() or ms milliseconds have passed; says whether done().
    template <typename Done>
    bool runMessagesUntil (Done done, juce::uint32 ms = 2000)
    {
        const auto end = juce::Time::getMillisecondCounter() + ms;

        while (! done())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
        }

        return true;
    }

    inline void runMessagesFor (juce::uint32 ms)
    {
        runMessagesUntil ([]
                          { return false; },
                          ms);
    }
} // namespace testing_support
