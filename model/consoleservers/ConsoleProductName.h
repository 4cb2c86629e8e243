// The console's product name: the title of its message boxes, and the name its settings
// file is kept under.
#pragma once

#include <string>

// Labelpack string 1.
std::string ConsoleProductName();
