// Child program of Nodes_test: a programming error with sessions, which must end the
// process through the assertion report (exit code 3).
#include <stdio.h>
#include <string.h>

#include "LogicalConnection.h"
#include "NyxNode.h"
#include "zorbassert.h"

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    SetAssertBoxTimeout(1);  // nobody is there to close the report box
    CNyxClient* client = new CNyxClient(NULL, APPTYPE_CLIENT, "");
    CLogicalConnection* session = new CLogicalConnection("", "", "", "", NULL);
    if (strcmp(argv[1], "add-twice") == 0) {
        client->AddLogicalConnection(session->GetId(), session);
        printf("reached\n");
        fflush(stdout);
        client->AddLogicalConnection(session->GetId(), session);
    } else if (strcmp(argv[1], "link-twice") == 0) {
        CNyxControl* control = new CNyxControl(NULL);
        session->Link(client, control);
        printf("reached\n");
        fflush(stdout);
        session->Link(client, control);
    }
    return 0;
}
