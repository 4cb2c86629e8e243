// The component's texts: BSTRs to and from the console's ANSI texts, the list lines that
// carry one record each (the packed message text of a broadcast is the shared one).
#pragma once

#include <oaidl.h>

#include <string>
#include <vector>

#include "PackedMessage.h"

// The BSTR's characters in the ANSI code page; a null BSTR is the empty text.
std::string AnsiText(BSTR text);
// A new BSTR of the text for an out parameter.
HRESULT ReturnText(const std::string& text, BSTR* out);

// One record's items joined by TAB; backslash, TAB, CR and LF inside an item become \\,
// \t, \r and \n, so that a record stays one line whatever its texts hold.
std::string JoinListItems(const std::vector<std::string>& items);
// The items of such a line (a CR that ends it is dropped); an unknown escape keeps its
// character.
std::vector<std::string> SplitListLine(const std::string& line);

// A decimal item as a 32-bit number; unsigned values above 0x7FFFFFFF keep their bits.
long ItemNumber(const std::string& item);
