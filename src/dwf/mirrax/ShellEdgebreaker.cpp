// The shell record's connectivity-compressed form (scheme 5).
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/Shell.h"

StreamStatus TK_Shell::edgebreaker_write(BStreamFileToolkit&) { return StreamStatus::NotApplicable; }

StreamStatus TK_Shell::read_advanced(BStreamFileToolkit& tk) {
    return tk.Error("edgebreaker read failed, called from TK_Shell::read_advanced");
}
