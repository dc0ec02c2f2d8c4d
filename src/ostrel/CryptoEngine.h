#pragma once
// DWFCryptoEngine: base of the digest and signature engines the provider hands out.
#include "ostrel/Core.h"

namespace Ostrel {

// An engine of one kind; callers find out what it can do by its class (a DWFDigest, or an
// asymmetric algorithm of the package library).
class DWFCryptoEngine : virtual public OstrelMemory {
public:
    // Engine kinds the package code asks for.
    enum teType {
        eRSA = 100,   // RSA signature
        eDSA = 102,   // DSA signature
        eMD5 = 302,   // MD5 digest
        eSHA1 = 314,  // SHA-1 digest
    };

    virtual ~DWFCryptoEngine() {}

    // The engine's kind (one of teType, or another registered number).
    virtual int type() const = 0;
};

}  // namespace Ostrel
