// The child programs of the tests: each is a table of scenarios, picked by the name given as
// the first argument; the shared main (ChildMain.cpp) looks the name up and runs it with the
// arguments after the name. A name the table lacks ends the program with exit code 1.
//
//   const ChildScenario kScenarios[] = {{"lock-twice", LockTwice}, ...};
//   const ChildProgram g_childProgram = ChildProgramOf(kScenarios, CloseReportBoxesByThemselves);
#pragma once

#include <stddef.h>
#include <stdio.h>

#include "zorbassert.h"

// argv holds the arguments after the scenario's name (argc of them).
typedef int (*ChildScenarioFunction)(int argc, char** argv);

struct ChildScenario {
    const char* name;
    ChildScenarioFunction run;
};

struct ChildProgram {
    const ChildScenario* scenarios;
    size_t count;
    void (*prepare)();  // run before any scenario; may be null
};

// Defined by each child program.
extern const ChildProgram g_childProgram;

template <size_t N>
constexpr ChildProgram ChildProgramOf(const ChildScenario (&scenarios)[N], void (*prepare)() = nullptr)
{
    return ChildProgram{scenarios, N, prepare};
}

// Printed just before the call that must end the process, so the test knows which step did.
inline void ChildReached()
{
    printf("reached\n");
    fflush(stdout);
}

// The prepare step of children that end through the assertion report: nobody is there to
// close the report box, so it closes itself after a second.
inline void CloseReportBoxesByThemselves()
{
    SetAssertBoxTimeout(1);
}
