#pragma once
// The component's one creatable class: the host's importer. It takes the
// host's call to import one JT file into one DWF file, runs the import and
// turns a failure into the message text of its error codes.
#include <atomic>

#include "platform/com/HostInterfaces.h"

class CKestrinImplementor final : public IVlDwfImporter, public IProvideClassInfo {
public:
    // Makes an importer: plain when outer is null, else aggregated by outer (then
    // only IID_IUnknown may be asked, and the inner unknown is what comes back).
    // Answers E_OUTOFMEMORY, or E_NOINTERFACE (the object destroyed) for an
    // interface the class does not have.
    static HRESULT Create(IUnknown* outer, const IID& iid, void** object);

    // Delegates to the controlling unknown.
    HRESULT QueryInterface(const IID& iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetClassInfo(void** info) override;

    // VARIANT_FALSE: the host drives the import through ImportDwf.
    HRESULT get_SelfManaged(VARIANT_BOOL* value) override;
    // S_OK when the import succeeded; S_FALSE when the host stopped it; E_FAIL
    // when it failed, with *error the texts of its codes, newest first, one line
    // each (null when no code was pushed; untouched when no text file loads).
    // An import that is not given a path as text does nothing and answers
    // E_INVALIDARG.
    HRESULT ImportDwf(VARIANT import, BSTR exportPath, IUnknown* parent, BSTR* error) override;

private:
    // The object's own identity: answers for every interface and owns the count.
    class Inner final : public IUnknown {
    public:
        explicit Inner(CKestrinImplementor& owner) : _owner(owner) {}
        HRESULT QueryInterface(const IID& iid, void** object) override;
        ULONG AddRef() override;
        ULONG Release() override;

    private:
        CKestrinImplementor& _owner;
    };

    explicit CKestrinImplementor(IUnknown* outer);
    ~CKestrinImplementor();

    Inner _inner;
    IUnknown* _controlling;  // the outer unknown, or the inner one
    std::atomic<ULONG> _references{0};
};
