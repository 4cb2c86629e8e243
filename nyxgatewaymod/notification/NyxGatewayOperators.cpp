// Operator verbs: validating an operator for a console and adding operators.
#include "NyxGateway.h"

#include "ControlUsers.h"
#include "GatewayEvents.h"
#include "GatewayKeys.h"
#include "NyxNode.h"
#include "TraceClient.h"
#include "VerbFields.h"
#include "keydigest.h"

void CNyxGateway::ProcessValidateOperator(HBUF* body, CNodeConnection* record)
{
    VerbFields fields;
    if (!ReadVerbFields(body, record, fields, NULL))
        return;
    const char* name = fields.Text("ON");
    if (!CheckGatewayKey(fields.Text("GSK"), record, "VALIDATEOPERATOR_REPLY"))
        return;
    // Without a reply verb, unlike the key check above: the answer is sent at the end of this
    // method, RESULT=0 for valid and 6 for refused.
    bool valid = CheckOperator(name, fields.Text("PWD"), fields.Int("APPTYPE", APPTYPE_ANY), record, NULL);
    // An empty name is still answered, but leaves neither a trace nor an event.
    if (*name) {
        std::string peer = record->GetNetworkConnection()->GetPeerAddress();
        char safe[256];
        TracePrintf(valid ? "Operator '%s' validation succeeded [source: %s]\n"
                          : "Operator '%s' validation FAILED [source: %s]\n",
                    MakeTraceSafe(name, safe, sizeof safe), peer.c_str());
        ReportGatewayEvent(valid ? 1041 : 1039, name, peer.c_str());
    }
    // A refusal leaves the connection open: the console asks again with other credentials.
    SendMessageBody(record, "CMD=VALIDATEOPERATOR_REPLY\nRESULT=%d\n", valid ? 0 : 6);
}

// Passes three gates in order: the gateway key, the calling operator's right to add operators, and
// the add itself. ON and PWD name the caller; the NEW... fields describe the operator to create.
void CNyxGateway::ProcessAddOperator(HBUF* body, CNodeConnection* record)
{
    VerbFields fields;
    if (!ReadVerbFields(body, record, fields, NULL))
        return;
    const char* name = fields.Text("ON");
    // This reply says 1 for added, so a refused key is answered 0.
    if (!m_keys->Check(fields.Text("GSK"))) {
        RefuseGatewayKey(record, "ADDOPERATOR_REPLY", 0);
        return;
    }
    bool open;
    {
        // Both switches are read under one lock, so they belong to the same moment; the lock is
        // released before Validate and Add run. With both off, the caller's name and password are
        // not examined.
        CRefObjLock lock(this);
        open = !m_enable_user_policy && !m_enable_user_policy_agents;
    }
    DWORD reason = 0;
    if (!open && !m_control_users->Validate(name, fields.Text("PWD"), PERM_ADD_OPERATORS, &reason)) {
        std::string peer = record->GetNetworkConnection()->GetPeerAddress();
        char safe[256];
        TracePrintf("Operator validation failed (user=%s). Terminating connection from %s\n",
                    MakeTraceSafe(name, safe, sizeof safe), peer.c_str());
        // The reply goes out before the connection is closed, while there is still a connection to
        // carry it.
        SendMessageBody(record, "CMD=ADDOPERATOR_REPLY\nRESULT=0\nERROR=%lu\n", (unsigned long)reason);
        ReportGatewayEvent(1039, name, peer.c_str());
        CloseNodeConnection(record->GetNetworkConnection());
        return;
    }

    // One more than the longest password, for the terminating NUL.
    char password[OPERATOR_PASSWORD_MAX_LENGTH + 1];
    UnscrambleText(SCRAMBLE_SEED_NEW_PASSWORD, fields.Text("NEWPWD"), password, sizeof password);
    // Cleared so that a failed add does not report a reason left over from Validate.
    reason = 0;
    bool added = m_control_users->Add(fields.Text("NEWON"), fields.Text("NEWFN"), password,
                                      (DWORD)fields.Unsigned("NEWPERMS"), reason);
    // Wiped before the result is looked at, so that success and failure both leave no clear
    // password on the stack. A plain memset of a buffer that is not read again could be optimised
    // away.
    SecureZeroMemory(password, sizeof password);
    if (added) {
        TracePrintf("ADDDOPERATOR succeeded\n");
        SendMessageBody(record, "CMD=ADDOPERATOR_REPLY\nRESULT=1\n");
    } else {
        TracePrintf("ADDDOPERATOR FAILED [ERROR=%lu]\n", (unsigned long)reason);
        SendMessageBody(record, "CMD=ADDOPERATOR_REPLY\nRESULT=0\nERROR=%lu\n", (unsigned long)reason);
    }
}
