#pragma once
// The host viewer's interfaces, as the component sees them: the importer it
// implements and the import manager it reports progress to. Operations are in
// the host's order. The identifiers stand in for the host's own and are fixed
// here for both sides.
#include "platform/com/ComStandin.h"

constexpr IID IID_IVlDwfImporter = {0x6A0C5E21, 0x3B7D, 0x4C55,
                                    {0x9E, 0x41, 0x52, 0x7F, 0x0B, 0x93, 0x2D, 0x11}};
constexpr IID IID_IVlDwfImportManager = {0x6A0C5E22, 0x3B7D, 0x4C55,
                                         {0x9E, 0x41, 0x52, 0x7F, 0x0B, 0x93, 0x2D, 0x11}};

// Implemented by an import component.
class IVlDwfImporter : public IUnknown {
public:
    // VARIANT_FALSE: the host drives the import through ImportDwf.
    virtual HRESULT get_SelfManaged(VARIANT_BOOL* value) = 0;
    // Imports the file named by import (a BSTR) into the DWF file export;
    // parent answers IVlDwfImportManager; error receives the failure text.
    virtual HRESULT ImportDwf(VARIANT import, BSTR exportPath, IUnknown* parent, BSTR* error) = 0;

protected:
    ~IVlDwfImporter() = default;
};

// Implemented by the host; the component calls only put_ImportProgress.
class IVlDwfImportManager : public IUnknown {
public:
    virtual HRESULT get_ImporterClsid(CLSID* clsid) = 0;
    virtual HRESULT get_ImportDialogFilter(BSTR* filter) = 0;
    virtual HRESULT get_ImportParent(IUnknown** parent) = 0;
    // A percentage 0..100, or 101 to close the progress display. Any answer but
    // S_OK asks the import to stop.
    virtual HRESULT put_ImportProgress(LONG percent) = 0;
    virtual HRESULT ImportDwf(VARIANT import, BSTR exportPath, IUnknown* parent, BSTR* error) = 0;

protected:
    ~IVlDwfImportManager() = default;
};

constexpr IID IID_IKestrinImportLog = {0x6A0C5E31, 0x3B7D, 0x4C55,
                                       {0x9E, 0x41, 0x52, 0x7F, 0x0B, 0x93, 0x2D, 0x11}};

// Kinds of the import log's entries.
constexpr LONG kImportLogWarning = 1;  // something was left out, the import went on
constexpr LONG kImportLogReason = 2;   // what a failure was about (a file, a part)
// A file or folder the import is about to make and removes itself; sent at once, so that
// a host that must end before the import returns can remove it. Not a message.
constexpr LONG kImportLogScratch = 3;
// Files the import has made, sent at once as "DEVICE INODE PATH" (the numbers in decimal,
// from the descriptor the file was made with), so that a host removes one only while its name
// still holds that very file. Not messages.
// The partial package file, moved over the output once complete: while the output's name
// leads to this file, the package is in place.
constexpr LONG kImportLogPartialFile = 4;
// The empty file made at the output's name through a link to a name where nothing was; the
// package replaces it.
constexpr LONG kImportLogOutputMade = 5;
// Where the partial package file is moved once complete: the name the writer bound (the
// output's own, or the one its links led to when the writer looked, wherever they lead
// before or after), with the partial file's numbers. While that name itself holds that very
// file, the package is in place. Not a message; never a file to remove.
constexpr LONG kImportLogPackageName = 6;
// Sent once, at once, when the import stopped as the host asked and has removed every file it
// made: what is left before ImportDwf answers S_FALSE is freeing what it built, which may take
// seconds for a large model. A host that ends now loses nothing. Not a message (no text).
constexpr LONG kImportLogStopped = 7;

// Optional on the host object: what the import logged. The error text of a failed
// import holds only fixed texts; the log names the files and parts and tells of the
// losses the import went on after. Before ImportDwf returns, the component sends every
// entry in the order made, then, for a successful import, what the package holds; the
// entries that are no messages (kinds 3 to 7) go at once, while the import runs.
class IKestrinImportLog : public IUnknown {
public:
    // text: UTF-16, owned by the component (valid for the call only).
    virtual HRESULT LogEntry(LONG kind, BSTR text) = 0;
    // The parts of the model, and the shells and triangles written into the package.
    virtual HRESULT ImportFigures(LONG parts, LONG shells, LONG triangles) = 0;

protected:
    ~IKestrinImportLog() = default;
};
