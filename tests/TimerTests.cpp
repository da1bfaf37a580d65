// SPDX-License-Identifier: AGPL-3.0-or-later
// JUCE's timer thread sleeps until the next timer is due and is woken only when a timer comes
// due sooner than it planned (JUCE patch 11). What must still come: a timer started while the
// thread sleeps towards a later one, one started from another's callback, several periods side
// by side, and a callback that takes longer than its period.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "MessageLoop.h"

#include <functional>

namespace
{
    using testing_support::runMessagesFor;
    using testing_support::runMessagesUntil;

    struct CountingTimer : juce::Timer
    {
        void timerCallback() override
        {
            ++calls;
            if (onCall)
                onCall();
        }

        int calls = 0;
        std::function<void()> onCall;
    };
} // namespace

TEST (Timers, SoonerTimerStartedWhileTheThreadSleepsFires)
{
    CountingTimer slow, fast;
    slow.startTimer (5000);
    runMessagesFor (100);

    fast.startTimer (20);
    EXPECT_TRUE (runMessagesUntil ([&]
                                   { return fast.calls >= 3; }))
        << "the thread slept on towards the 5 s timer";
    EXPECT_EQ (slow.calls, 0);
}

TEST (Timers, TimerStartedFromACallbackFiresAtItsOwnPace)
{
    CountingTimer outer, inner;
    outer.onCall = [&]
    {
        if (! inner.isTimerRunning())
            inner.startTimer (10);
    };
    outer.startTimer (400);

    ASSERT_TRUE (runMessagesUntil ([&]
                                   { return outer.calls >= 1; }));
    EXPECT_TRUE (runMessagesUntil ([&]
                                   { return inner.calls >= 5 || outer.calls >= 2; }));
    EXPECT_GE (inner.calls, 5) << "the inner timer waited for the outer one's next callback";
}

// Several timers side by side each keep firing, also a timer that restarts itself sooner and one
// whose callback takes longer than its period.
TEST (Timers, TimersSideBySideAllKeepFiring)
{
    CountingTimer a, b, shortening, slowCallback;
    shortening.onCall = [&]
    { shortening.startTimer (juce::jmax (5, shortening.getTimerInterval() / 2)); };
    slowCallback.onCall = []
    { juce::Thread::sleep (30); };

    a.startTimer (15);
    b.startTimer (35);
    shortening.startTimer (300);
    slowCallback.startTimer (10);

    EXPECT_TRUE (runMessagesUntil ([&]
                                   { return a.calls >= 10 && b.calls >= 5 && shortening.calls >= 6 && slowCallback.calls >= 5; },
                                   5000))
        << a.calls << " " << b.calls << " " << shortening.calls << " " << slowCallback.calls;

    for (auto* t : { &a, &b, &shortening, &slowCallback })
        t->stopTimer();

    // A stopped timer is not called again.
    const auto callsWhenStopped = a.calls;
    runMessagesFor (100);
    EXPECT_EQ (a.calls, callsWhenStopped);
}
