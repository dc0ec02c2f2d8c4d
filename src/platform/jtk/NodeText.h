#pragma once
// How the toolkit's messages name a node, and quote other text a file gives.
#include <cstddef>
#include <string>

namespace jtk {

// The longest name or other text from a file that a message shows whole. Such text can be
// as long as the file that gives it, and every message about its node would repeat it.
constexpr std::size_t kMaxNameInMessage = 100;

// A node as a message names it: 'NAME' when it has a name, else "node ID" (or '' when it
// has no id either). A name longer than kMaxNameInMessage shows its start (cut where a
// character starts), then the node's id and the name's length: 'Bracket...' (node 12, a
// name of 1000000 bytes).
std::string nodeText(const std::string& id, const std::string& name);

// Text a file gives (a property's key, say) as a message quotes it: 'TEXT', or its start
// and length when it is longer than kMaxNameInMessage: 'Mass...' (a key of 1000000 bytes).
std::string quotedText(const std::string& text, const char* what);

// Bytes the package's XML takes for text of these UTF-8 bytes: a printable ASCII
// character one (a markup character its entity, 4 to 6), every other character a
// numeric reference (8 bytes, 12 beyond the 16-bit range; a control character becomes
// the 8 of the replacement character). The text budgets count this, not the bytes
// read: a name of control characters takes eight times its size once written.
double writtenTextBytes(const std::string& text);

}  // namespace jtk
