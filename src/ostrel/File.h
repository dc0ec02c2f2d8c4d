#pragma once
// A file named by its path.
#include "ostrel/Core.h"
#include "ostrel/String.h"

namespace Ostrel {

// The path of a file; opening it is the business of a file descriptor.
class DWFFile : virtual public OstrelMemory {
public:
    DWFFile() {}
    DWFFile(const DWFFile& rFile) : _zName(rFile._zName) {}
    DWFFile(const DWFString& zName) : _zName(zName) {}
    // The path given as UTF-8 bytes.
    DWFFile(const char* zName) : _zName(zName) {}
    virtual ~DWFFile() {}

    DWFFile& operator=(const DWFFile& rFile) {
        if (this != &rFile) {
            _zName = rFile._zName;
        }
        return *this;
    }

    // The path.
    virtual const DWFString& name() const { return _zName; }

private:
    DWFString _zName;
};

}  // namespace Ostrel
