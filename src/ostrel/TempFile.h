#pragma once
// A temporary file, written once, read back any number of times, removed when destroyed.
#include "ostrel/Core.h"
#include "ostrel/File.h"
#include "ostrel/FileInputStream.h"
#include "ostrel/FileOutputStream.h"

namespace Ostrel {

// A private file in the user's temporary folder (TMP, else TMPDIR, else /tmp).
class DWFTempFile : virtual public OstrelMemory {
public:
    // Creates a new, empty file whose name starts with zPrefix; the caller owns the
    // result. With bDeleteOnDestruction the file is removed from disk by the destructor.
    static DWFTempFile* Create(const DWFString& zPrefix, bool bDeleteOnDestruction);
    // The same in zFolder instead (the user's temporary folder when zFolder is empty), so
    // that a caller's private folder can hold it.
    static DWFTempFile* Create(const DWFString& zPrefix, bool bDeleteOnDestruction, const DWFString& zFolder);

    // Closes the writing stream and removes the file when asked to; never throws.
    virtual ~DWFTempFile();

    DWFTempFile(const DWFTempFile&) = delete;
    DWFTempFile& operator=(const DWFTempFile&) = delete;

    // The stream that writes the file, owned by this object; unavailable once reading began.
    DWFFileOutputStream& getOutputStream();

    // Ends writing and returns a new stream reading the file from its start, owned by the caller.
    DWFFileInputStream* getInputStream();

    // The full path of the file.
    const DWFFile& file() const { return _oFile; }

private:
    DWFTempFile(const DWFFile& rFile, DWFFileOutputStream* pOutputStream, bool bDeleteOnDestruction);

    DWFFile _oFile;
    DWFFileOutputStream* _pOutputStream;
    bool _bDeleteOnDestruction;
};

}  // namespace Ostrel
