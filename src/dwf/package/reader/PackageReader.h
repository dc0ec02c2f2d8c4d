#pragma once
// DWFPackageReader: what package objects read from a package ask of the package they came from.
#include <cstddef>

#include "ostrel/Core.h"
#include "ostrel/InputStream.h"
#include "ostrel/String.h"

namespace Parvane {

// An open package as seen by the manifests, sections, contents and resources read from it.
// They keep a plain pointer to it (never owned) and come back to it for member bytes and the
// password of encrypted members; they must not outlive it.
class DWFPackageReader : virtual public Ostrel::OstrelMemory {
public:
    virtual ~DWFPackageReader() {}

    // A new stream over the bytes of the archive member zHRef; the caller deletes it. With
    // bCache the bytes read are also kept for later requests of the same member. A missing
    // member raises DWFDoesNotExistException or yields null, depending on the package kind.
    virtual Ostrel::DWFInputStream* extract(const Ostrel::DWFString& zHRef, bool bCache = false) = 0;

    // Copies the password of the package's encrypted members into rPassword (empty when
    // there is none) and returns its size in bytes.
    virtual std::size_t getPackagePassword(Ostrel::DWFString& rPassword) = 0;
};

}  // namespace Parvane
