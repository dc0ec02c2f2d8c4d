#pragma once
// Text from files and command lines shown on a terminal: names, keys and paths may hold
// any byte, and a terminal acts on control characters (ESC sequences set its title or
// clear the screen, a carriage return overwrites the line, a newline starts one that
// reads as any other message). Every line the programs print that carries such text is
// written through WriteTerminalLine, so that only its own newline reaches the terminal.
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

namespace Ostrel {

// zText as a terminal can show it without acting on any of it, every byte seen (a NUL
// included). Escapes, each starting with a backslash, so a backslash itself is doubled:
//   \\            a backslash
//   \0 \t \n \r   NUL, tab, line feed, carriage return
//   \xNN          any other byte below 0x20, DEL (0x7f), and each byte that is not part of
//                 well-formed UTF-8 (a lone 0x9b is CSI to a terminal that reads 8-bit
//                 controls; a cut sequence could swallow what follows it)
//   \u00NN        a C1 control, U+0080 to U+009F, written in UTF-8
// Everything else, well-formed UTF-8 included, stays as it is. NN is lower-case hex.
std::string TerminalText(std::string_view zText);

// Writes one line to pStream in one call: the pieces joined, as TerminalText shows them,
// and then the line's own newline. The pieces are taken by their length, so a NUL inside
// one is shown, not taken for its end.
void WriteTerminalLine(std::FILE* pStream, std::initializer_list<std::string_view> oPieces);

}  // namespace Ostrel
