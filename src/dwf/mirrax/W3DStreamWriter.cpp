#include "dwf/mirrax/W3DStreamWriter.h"

#include "dwf/mirrax/BStreamFileToolkit.h"
#include "ostrel/Exception.h"
#include "ostrel/OutputStream.h"

using Ostrel::DWFIOException;
using Ostrel::DWFUnexpectedException;

namespace {

// Version a stream needs when none of its records asks for more.
constexpr unsigned int k_base_version = 1000;

// Leaves a handler reset on every path out of notify, exceptions included.
class ResetOnExit {
public:
    explicit ResetOnExit(BBaseOpcodeHandler& rHandler) : _rHandler(rHandler) {}
    ~ResetOnExit() { _rHandler.Reset(); }
    ResetOnExit(const ResetOnExit&) = delete;
    ResetOnExit& operator=(const ResetOnExit&) = delete;

private:
    BBaseOpcodeHandler& _rHandler;
};

}  // namespace

W3DStreamWriter::W3DStreamWriter(Ostrel::DWFOutputStream& rStream, BStreamFileToolkit& rToolkit)
    : _rStream(rStream), _rToolkit(rToolkit), _bOpen(false), _nHighestVersion(k_base_version),
      _aChunk() {}

W3DStreamWriter::~W3DStreamWriter() {
    if (_bOpen) {
        try {
            close();
        } catch (...) {
        }
    }
}

void W3DStreamWriter::open(unsigned int nVersion) {
    _rToolkit.set_output_chunk(_aChunk, Chunk_Size);
    if (nVersion > 0 && nVersion <= (unsigned int)TK_File_Format_Version)
        _rToolkit.SetTargetVersion((int)nVersion);
    _bOpen = true;
}

void W3DStreamWriter::_writeOut(int nBytes) {
    if (nBytes <= 0) return;
    size_t nTaken = _rStream.write(_aChunk, (size_t)nBytes);
    if (nTaken != (size_t)nBytes)
        OSTREL_THROW(DWFIOException, u"Failed to write the W3D stream",
                      "W3DStreamWriter::_writeOut");
}

void W3DStreamWriter::_flushChunk() {
    StreamStatus eStatus;
    do {
        _writeOut(_rToolkit.CurrentBufferLength());
        eStatus = _rToolkit.set_output_chunk(_aChunk, Chunk_Size);
    } while (eStatus == StreamStatus::Pending);
    if (eStatus != StreamStatus::Ok)
        OSTREL_THROW(DWFUnexpectedException, u"Failed to write a W3D record",
                      "W3DStreamWriter::_flushChunk");
}

void W3DStreamWriter::_noteVersion(const BBaseOpcodeHandler& rHandler) {
    // Taken after every Write call: a record may raise its version in a stage that runs
    // only after a Pending.
    if (rHandler.RequiredVersion() > _nHighestVersion) _nHighestVersion = rHandler.RequiredVersion();
}

void W3DStreamWriter::notify(BBaseOpcodeHandler* pHandler, int tag) {
    if (!pHandler) return;
    if (!_bOpen)
        OSTREL_THROW(DWFUnexpectedException, u"The W3D stream writer is not open",
                      "W3DStreamWriter::notify");
    ResetOnExit oReset(*pHandler);

    StreamStatus eStatus = pHandler->Write(_rToolkit);
    _noteVersion(*pHandler);
    while (eStatus == StreamStatus::Pending) {
        _flushChunk();
        eStatus = pHandler->Write(_rToolkit);
        _noteVersion(*pHandler);
    }
    if (eStatus != StreamStatus::Ok)
        OSTREL_THROW(DWFUnexpectedException, u"Failed to write a W3D record",
                      "W3DStreamWriter::notify");

    if (tag != 0) {
        _rToolkit.SetLastKey(tag);
        // A key not yet tagged is not in the key table, so a retry writes its Tag once.
        eStatus = _rToolkit.tag_pending_keys(-1);
        while (eStatus == StreamStatus::Pending) {
            _flushChunk();
            eStatus = _rToolkit.tag_pending_keys(-1);
        }
        if (eStatus != StreamStatus::Ok)
            OSTREL_THROW(DWFUnexpectedException, u"Failed to tag a W3D record",
                          "W3DStreamWriter::notify");
    }
}

unsigned int W3DStreamWriter::close() {
    if (_bOpen) {
        // Every pass moves bytes still waiting in the side buffer into the chunk.
        while (_rToolkit.CurrentBufferLength() > 0) {
            _writeOut(_rToolkit.CurrentBufferLength());
            if (_rToolkit.set_output_chunk(_aChunk, Chunk_Size) == StreamStatus::Error)
                OSTREL_THROW(DWFUnexpectedException, u"Failed to write a W3D record",
                              "W3DStreamWriter::close");
        }
        // The chunk dies with the writer: the toolkit must not keep writing into it.
        if (_rToolkit.GetByteBuffer().pending() == 0) _rToolkit.set_output_chunk(nullptr, 0);
        _bOpen = false;
        _rStream.flush();
    }
    unsigned int nTarget = (unsigned int)_rToolkit.GetTargetVersion();
    return _nHighestVersion < nTarget ? _nHighestVersion : 0;
}
