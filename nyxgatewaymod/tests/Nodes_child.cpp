// Child program of Nodes_test: a programming error with sessions, which must end the
// process through the assertion report (exit code 3).
#include "ChildMain.h"
#include "LogicalConnection.h"
#include "NyxNode.h"
#include "zorbassert.h"

namespace {

CNyxClient* NewClient()
{
    return new CNyxClient(NULL, APPTYPE_CLIENT, "");
}

CLogicalConnection* NewSession()
{
    return new CLogicalConnection("", "", "", "", NULL);
}

int AddTwice(int, char**)
{
    CNyxClient* client = NewClient();
    CLogicalConnection* session = NewSession();
    client->AddLogicalConnection(session->GetId(), session);
    ChildReached();
    client->AddLogicalConnection(session->GetId(), session);
    return 0;
}

int LinkTwice(int, char**)
{
    CNyxClient* client = NewClient();
    CLogicalConnection* session = NewSession();
    CNyxControl* control = new CNyxControl(NULL);
    session->Link(client, control);
    ChildReached();
    session->Link(client, control);
    return 0;
}

const ChildScenario kScenarios[] = {
    {"add-twice", AddTwice},
    {"link-twice", LinkTwice},
};

}  // namespace

const ChildProgram g_childProgram = ChildProgramOf(kScenarios, CloseReportBoxesByThemselves);
