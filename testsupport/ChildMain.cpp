// The main of every child program: the scenario named by the first argument, from the
// program's table.
#include "ChildMain.h"

#include <string.h>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    for (size_t i = 0; i < g_childProgram.count; ++i) {
        const ChildScenario& scenario = g_childProgram.scenarios[i];
        if (strcmp(scenario.name, argv[1]) == 0) {
            if (g_childProgram.prepare)
                g_childProgram.prepare();
            return scenario.run(argc - 2, argv + 2);
        }
    }
    return 1;
}
