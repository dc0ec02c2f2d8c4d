#pragma once
// The last file write of this thread that the system refused: which file, what was
// done and the system's error number. The foundation's exceptions carry fixed texts;
// this record lets a caller that catches one say the true reason ("No space left on
// device") and the path, without changing those texts.
#include <string>

namespace Ostrel {

struct DWFSystemFailure {
    std::string zPath;    // the file, as opened
    const char* zAction;  // "create", "write" or "replace"
    int nError;           // errno; 0 when nothing was recorded
};

// Records a refused create, write or replace of zPath with the errno nError.
void RecordSystemFailure(const std::string& zPath, const char* zAction, int nError) noexcept;
// The last failure recorded on this thread since the last clear.
const DWFSystemFailure& LastSystemFailure() noexcept;
// Forgets the recorded failure.
void ClearSystemFailure() noexcept;
// "cannot ACTION 'PATH': REASON" for the recorded failure; empty when there is none.
std::string SystemFailureText();

}  // namespace Ostrel
