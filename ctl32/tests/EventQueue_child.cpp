// Child program of EventQueue_test: runs the misuse named by its argument, which must end
// the process through the assertion report (exit code 3). "reached" is printed just before
// the failing call.
#include <stdio.h>
#include <string.h>

#include "EventQueue.h"
#include "zorbassert.h"

int main(int argc, char** argv) {
    if (argc < 2) return 1;
    SetAssertBoxTimeout(1);  // nobody is there to close the report box
    if (strcmp(argv[1], "destroy-with-item") == 0) {
        EventQueue* q = new EventQueue(EVQ_FIFO, EVQ_NEVER_WAKE);
        static int item;
        q->Push(&item);
        printf("reached\n");
        fflush(stdout);
        delete q;
        return 0;
    }
    return 1;
}
