// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Counts the heap allocations the current thread makes while a Scope is alive.
namespace allocation_counter
{
    bool available();
    void start();
    void stop();
    int count();

    struct Scope
    {
        Scope() { start(); }
        ~Scope() { stop(); }
        int count() const { return allocation_counter::count(); }
    };
} // namespace allocation_counter
