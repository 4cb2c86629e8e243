// Computes one key digest and reports by exit code what HashKeyText gave: 10 a digest of
// 24 characters, 20 none (the hash library could not be used), 30 anything else.
#include <stdlib.h>
#include <string.h>

#include "keydigest.h"

int main() {
    int result = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        char* digest = HashKeyText("ChildKey1");
        int code = !digest ? 20 : strlen(digest) == 24 ? 10 : 30;
        free(digest);
        if (result && code != result) return 30;
        result = code;
    }
    return result;
}
