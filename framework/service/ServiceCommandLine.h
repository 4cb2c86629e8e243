// The registration and role switches of a service program: words introduced by '-' or
// '/', compared without regard to case; the first word that a table row recognises
// decides, other words are skipped.
#pragma once

struct ServiceSwitchName {
    const char* name;  // null ends a table
    bool prefix;       // the word need only begin with the name
    int value;
};

// The value of the first recognised switch, or noneValue.
int FindServiceSwitch(const char* commandLine, const ServiceSwitchName* table, int noneValue);
