// Child program of ZorbString_test: runs the programming error named by its argument,
// which must end the process through the assertion report (exit code 3). "reached" is
// printed just before the failing call; "survived" after it means the check did not fire.
#include <stdio.h>
#include <string.h>

#include "ZorbString.h"
#include "zorbassert.h"

namespace {

void Reached() {
    printf("reached\n");
    fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 1;
    // The report box closes itself, so that the child ends without a user; the report's
    // minidump is left out, as the check's text is all the test reads.
    SetAssertBoxTimeout(1);
    SetAssertPreHook(nullptr);
    const char* step = argv[1];
    ZorbString s("ab");
    ZorbString other;
    if (strcmp(step, "setat-at-length") == 0) {
        Reached();
        s.SetAt(2, 'x');
    } else if (strcmp(step, "delete-on-empty") == 0) {
        Reached();
        other.Delete(0, 0);
    } else if (strcmp(step, "delete-past-end") == 0) {
        Reached();
        s.Delete(1, 2);
    } else if (strcmp(step, "index-past-length") == 0) {
        Reached();
        printf("%d\n", s[3]);
    } else if (strcmp(step, "append-count-past-text") == 0) {
        Reached();
        s.Append("xy", 3);
    } else if (strcmp(step, "truncate-shorter-than-ending") == 0) {
        Reached();
        s.Truncate(2, "...");
    } else if (strcmp(step, "assign-null") == 0) {
        Reached();
        s = static_cast<const char*>(nullptr);
    } else if (strcmp(step, "compare-null") == 0) {
        Reached();
        printf("%d\n", s == static_cast<const char*>(nullptr));
    } else if (strcmp(step, "insert-past-end") == 0) {
        Reached();
        s.Insert("x", 3);
    } else if (strcmp(step, "find-null") == 0) {
        Reached();
        printf("%p\n", static_cast<const void*>(s.Find(nullptr)));
    } else if (strcmp(step, "replace-null") == 0) {
        Reached();
        s.Replace(nullptr, "x");
    } else if (strcmp(step, "split-null") == 0) {
        ZorbString prefix, suffix;
        Reached();
        s.Split(nullptr, prefix, suffix);
    } else if (strcmp(step, "grow-negative") == 0) {
        Reached();
        s.Grow(-1);
    } else if (strcmp(step, "broken-terminator") == 0) {
        s.GetBuffer()[2] = 'x';  // overwrites the NUL
        Reached();
        s += "c";
    } else {
        return 1;
    }
    printf("survived\n");
    return 0;
}
