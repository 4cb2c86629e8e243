// Placeholder: drops every line until the trace client is built.
#include "TraceClient.h"

void TracePrintf(const char*, ...) {}
void TracePrintfNoTimeStamp(const char*, ...) {}
