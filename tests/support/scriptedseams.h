#pragma once

#include "app/form1.h"
#include "core/clock.h"
#include "tests/support/scriptedprompter.h"

#include <memory>

// Form1's seams for window tests: a manual clock and a scripted prompter,
// handed back through the pointers so the test can drive them. Quitting does
// nothing unless the test sets its own.
inline Form1::Seams scriptedSeams(ManualClock *&clock, ScriptedPrompter *&prompter)
{
    Form1::Seams seams;
    auto c = std::make_unique<ManualClock>();
    auto p = std::make_unique<ScriptedPrompter>();
    clock = c.get();
    prompter = p.get();
    seams.clock = std::move(c);
    seams.prompter = std::move(p);
    seams.quit = [] {};
    return seams;
}
