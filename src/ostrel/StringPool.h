#pragma once
// DWFStringPool: the process-wide pool of interned strings.
#include <deque>
#include <set>

#include "ostrel/Core.h"
#include "ostrel/String.h"
#include "ostrel/ThreadMutex.h"

namespace Ostrel {

// Interns texts for the whole process: equal texts give one pooled copy, whose address
// never changes or goes away while the process runs (callers compare and even store the
// pointers). Every insert is serialised by the pool's own mutex.
class DWFStringPool : virtual public OstrelMemory {
public:
    // The pool, made on the first call (the library's static initialisation makes that
    // call, so the pool exists before any other code runs).
    static DWFStringPool& instance();

    // The pooled copy whose text equals rString. The copy keeps rString's fixed-ASCII mode;
    // fixed-ASCII strings do not order against wide ones and must stay out of the pool.
    const DWFString* insert(const DWFString& rString);

    DWFStringPool(const DWFStringPool&) = delete;
    DWFStringPool& operator=(const DWFStringPool&) = delete;

private:
    DWFStringPool();
    ~DWFStringPool();

    // Orders the index by the pointed-to text.
    struct _tTextLess {
        bool operator()(const DWFString* pA, const DWFString* pB) const { return *pA < *pB; }
    };

    // Appended at the back only, so an element never moves once stored.
    std::deque<DWFString> _oStorage;
    std::set<const DWFString*, _tTextLess> _oIndex;
    DWFThreadMutex* _pLock;
};

}  // namespace Ostrel
