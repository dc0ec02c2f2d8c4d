#pragma once
// The iterator interfaces every container of the library hands out.
//
// Getters return iterators by pointer; the caller owns them and deletes them
// through the interface. An iterator refers to its container's storage unless
// its class says it walks a copy: it must not outlive the container, and the
// container must not change while it is in use.
#include "ostrel/Core.h"

namespace Ostrel {

// Walks elements of type T, handing out modifiable references.
template <class T>
class DWFIterator {
public:
    virtual ~DWFIterator() {}

    // Back to the first element.
    virtual void reset() = 0;
    // True while there is a current element.
    virtual bool valid() = 0;
    // Advances to the following element; returns what valid() returns afterwards.
    virtual bool next() = 0;
    // The current element; raises when there is none.
    virtual T& get() = 0;
};

// Walks elements of type T for a caller that only reads them.
template <class T>
class DWFConstIterator {
public:
    virtual ~DWFConstIterator() {}

    // Back to the first element.
    virtual void reset() = 0;
    // True while there is a current element.
    virtual bool valid() = 0;
    // Advances to the following element; returns what valid() returns afterwards.
    virtual bool next() = 0;
    // The current element; raises when there is none.
    virtual const T& get() = 0;
};

// Walks key/value pairs.
template <class K, class V>
class DWFKVIterator {
public:
    virtual ~DWFKVIterator() {}

    // Back to the first pair.
    virtual void reset() = 0;
    // True while there is a current pair.
    virtual bool valid() = 0;
    // Advances to the following pair; returns what valid() returns afterwards.
    virtual bool next() = 0;
    // The current key; raises when there is none.
    virtual K& key() = 0;
    // The current value; raises when there is none.
    virtual V& value() = 0;
};

// Walks key/value pairs for a caller that only reads them.
template <class K, class V>
class DWFKVConstIterator {
public:
    virtual ~DWFKVConstIterator() {}

    // Back to the first pair.
    virtual void reset() = 0;
    // True while there is a current pair.
    virtual bool valid() = 0;
    // Advances to the following pair; returns what valid() returns afterwards.
    virtual bool next() = 0;
    // The current key; raises when there is none.
    virtual const K& key() = 0;
    // The current value; raises when there is none.
    virtual const V& value() = 0;
};

}  // namespace Ostrel

// The iterators built on these interfaces that containers hand out: the snapshot and
// address-recording iterators and the vector walks.
#include "ostrel/CachingIterator.h"
#include "ostrel/VectorIterator.h"
