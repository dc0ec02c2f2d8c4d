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
    std::string zText;    // a refusal's own words, in place of the system's, or empty
};

// Records a refused create, write or replace of zPath with the errno nError.
void RecordSystemFailure(const std::string& zPath, const char* zAction, int nError) noexcept;
// Records a write refused for what the file is, not by the system: zText says why, whole
// ("cannot write 'PATH': it is a FIFO (named pipe)"), with the errno nError.
void RecordSystemRefusal(const std::string& zPath, const std::string& zText, int nError) noexcept;
// The last failure recorded on this thread since the last clear.
const DWFSystemFailure& LastSystemFailure() noexcept;
// Forgets the recorded failure.
void ClearSystemFailure() noexcept;
// "cannot ACTION 'PATH': REASON" for the recorded failure (a refusal's own words); empty when there is none.
std::string SystemFailureText();

}  // namespace Ostrel
