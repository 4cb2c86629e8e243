// One gateway as the dialogs reach it: the connection texts of its server entry and its
// validated flag (1 reached and logged in, 0 unreachable or refused, -1 not yet tried).
#pragma once

#include <string>
#include <vector>

struct GatewayLogin {
    std::string name;
    std::string address;  // host:port
    std::string key;
    std::string operatorName;
    std::string password;
    int validated = -1;

    bool IsValidated() const { return validated == 1; }
};

typedef std::vector<GatewayLogin> GatewayLoginList;
