// keydigest_child digest: computes one key digest and reports by exit code what HashKeyText
// gave: 10 a digest of 24 characters, 20 none (the hash library could not be used), 30
// anything else.
#include <stdlib.h>
#include <string.h>

#include "ChildMain.h"
#include "keydigest.h"

namespace {

int Digest(int, char**)
{
    int result = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        char* digest = HashKeyText("ChildKey1");
        int code = !digest ? 20 : strlen(digest) == 24 ? 10 : 30;
        free(digest);
        if (result && code != result)
            return 30;
        result = code;
    }
    return result;
}

const ChildScenario kScenarios[] = {
    {"digest", Digest},
};

}  // namespace

const ChildProgram g_childProgram = ChildProgramOf(kScenarios);
