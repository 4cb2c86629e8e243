// NyxGatewayAgent.dll: the in-process server of the verb classes, with its class table,
// the four exports of an in-process server and its registration.
#include <objbase.h>

#include "AgentObject.h"
#include "InprocServer.h"

namespace {

// One verb name supplies the whole table entry: AGENT_CLASS(PutFile) yields &CLSID_PutFile,
// CreatePutFile, "NyxGatewayAgent.PutFile.1" and "NyxGatewayAgent PutFile Class". The argument
// must therefore match both a CLSID_ constant and a Create function declared in AgentObject.h.
#define AGENT_CLASS(verb)                                                                                              \
    {                                                                                                                  \
        &CLSID_##verb, Create##verb, "NyxGatewayAgent." #verb ".1", "NyxGatewayAgent " #verb " Class"                  \
    }

// The table is handed over without a count, so the entry of null pointers marks its end and a new
// verb has to go before it.
const ComClassEntry kClasses[] = {
    AGENT_CLASS(FindClientsQuery),
    AGENT_CLASS(BroadcastMessage),
    AGENT_CLASS(ValidateOperator),
    AGENT_CLASS(GetMessageCounters),
    AGENT_CLASS(GetMessageList),
    AGENT_CLASS(ItemizeMessage),
    AGENT_CLASS(GetRecipientList),
    AGENT_CLASS(ItemizeRecipient),
    AGENT_CLASS(GetScheduledMessages),
    AGENT_CLASS(ItemizeScheduledMessage),
    AGENT_CLASS(RemoveScheduledMessage),
    AGENT_CLASS(PutFile),
    AGENT_CLASS(PutFileLink),
    AGENT_CLASS(GetFileInfo),
    {nullptr, nullptr},
};

ComServerModule s_module;

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        // DllMain acts on process attach alone, so the loader can skip the calls for each thread
        // that starts or ends.
        DisableThreadLibraryCalls(instance);
        s_module.Init(kClasses, instance, LIBID_NyxGatewayAgentLib);
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv)
{
    return s_module.GetClassObject(clsid, iid, ppv);
}

STDAPI DllCanUnloadNow()
{
    return CanUnloadInprocServer(s_module);
}

STDAPI DllRegisterServer()
{
    return RegisterInprocServer(s_module);
}

STDAPI DllUnregisterServer()
{
    return UnregisterInprocServer(s_module);
}
