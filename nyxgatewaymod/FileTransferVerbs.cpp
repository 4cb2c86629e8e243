// File upload, file links and linked-file download.
#include "NyxGateway.h"

void CNyxGateway::ProcessPutFile(HBUF* body, CNodeConnection* record)
{
}

void CNyxGateway::ProcessPutFileLink(HBUF* body, CNodeConnection* record)
{
}

void CNyxGateway::ProcessGetFileInfo(HBUF* body, CNodeConnection* record)
{
}

// A GET of a published file link; without the file transfer object nothing is answered.
void CNyxGateway::HttpGetFile(const char* path, char** headerLines, int headerCount, CNodeConnection* record)
{
}
