#pragma once
// Writes notified record handlers through a toolkit into a foundation output stream.
#include "dwf/mirrax/BOpcodeHandler.h"

class BStreamFileToolkit;
namespace Ostrel {
class DWFOutputStream;
}

// The observer every handler of a published model serializes itself to. Each notified
// handler is written through the toolkit into a 4096-byte chunk; full chunks go to the
// output stream. Failures are thrown as DWFException: a record that cannot be written
// must not leave a stream that looks complete.
class W3DStreamWriter : public BaseOpcodeHandlerObserver {
public:
    // Size of the output chunk lent to the toolkit.
    static constexpr int Chunk_Size = 4096;

    // Neither the stream nor the toolkit is owned; both must outlive the writer.
    W3DStreamWriter(Ostrel::DWFOutputStream& rStream, BStreamFileToolkit& rToolkit);
    // Closes the writer when still open, dropping any exception.
    ~W3DStreamWriter() override;

    W3DStreamWriter(const W3DStreamWriter&) = delete;
    W3DStreamWriter& operator=(const W3DStreamWriter&) = delete;

    // Lends the chunk to the toolkit; 0 < nVersion <= 1555 becomes its target version.
    void open(unsigned int nVersion);
    // Writes the handler (and a Tag for tag when not 0); the handler is left reset.
    // Throws DWFUnexpectedException when the record fails and DWFIOException when the
    // output stream takes fewer bytes than given; the stream is then incomplete.
    void notify(BBaseOpcodeHandler* pHandler, int tag) override;
    // Writes what the chunk holds and flushes. Returns the highest version the written
    // handlers require when it is below the toolkit's target version, else 0 (the caller
    // may then rewrite the version of the stream's opening).
    unsigned int close();

    bool isOpen() const { return _bOpen; }
    // Largest RequiredVersion of the handlers written so far (1000 before any).
    unsigned int highestVersion() const { return _nHighestVersion; }

private:
    // Hands the used part of the chunk to the output stream and lends the chunk again,
    // repeating while the toolkit still has bytes waiting for it.
    void _flushChunk();
    void _writeOut(int nBytes);
    void _noteVersion(const BBaseOpcodeHandler& rHandler);

    Ostrel::DWFOutputStream& _rStream;
    BStreamFileToolkit& _rToolkit;
    bool _bOpen;
    unsigned int _nHighestVersion;
    char _aChunk[Chunk_Size];
};
