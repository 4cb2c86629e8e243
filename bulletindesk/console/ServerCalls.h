// The two checks that decide whether a gateway is usable: the reachability probe (any HTTP
// answer to "/testpage.htm") and the operator login through the ValidateOperator verb.
#pragma once

#include <windows.h>

#include <string>

#include "ServerEntry.h"

// True when the gateway at "host:port" answers an HTTP request.
bool ProbeServer(const std::string& address);

// The HRESULT of the ValidateOperator verb; *result 0 means accepted (-1 before the call).
// An error (no component, a failing call) shows string 16 with the address over owner.
HRESULT ValidateOperatorCall(HWND owner, const std::string& address, const std::string& key,
                             const std::string& operatorName, const std::string& password, long* result);
