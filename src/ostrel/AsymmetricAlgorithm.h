#pragma once
// The asymmetric-algorithm engines (RSA, DSA) that sign and verify digests, and the key
// objects they take. No engine of this kind is registered in this system; the interface is
// what signing and verification ask of one.
#include <cstddef>
#include <vector>

#include "ostrel/CryptoEngine.h"

namespace Ostrel {

// A public or private key of an asymmetric-algorithm engine.
class DWFCryptoKey : virtual public OstrelMemory {
public:
    virtual ~DWFCryptoKey() {}
};

class DWFAsymmetricAlgorithm : public DWFCryptoEngine {
public:
    ~DWFAsymmetricAlgorithm() override {}

    // Signs the digest bytes (made by a digest engine of kind eDigestType) with the private
    // key into rSignature (resized to the signature's length).
    virtual void signDigest(const DWFCryptoKey& rPrivateKey, int eDigestType, const unsigned char* pDigest,
                            std::size_t nDigestBytes, std::vector<unsigned char>& rSignature) = 0;
    // True when the signature bytes are the public key's signature of the digest bytes.
    virtual bool verifyDigest(const DWFCryptoKey& rPublicKey, int eDigestType, const unsigned char* pDigest,
                              std::size_t nDigestBytes, const unsigned char* pSignature,
                              std::size_t nSignatureBytes) = 0;
};

}  // namespace Ostrel
