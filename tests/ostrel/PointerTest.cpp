#include <gtest/gtest.h>

#include <cstring>

#include "ostrel/Exception.h"
#include "ostrel/Pointer.h"

using namespace Ostrel;

namespace {

struct Base {
    virtual ~Base() { ++baseDeaths; }
    static int baseDeaths;
};
int Base::baseDeaths = 0;

struct Derived : Base {
    explicit Derived(int* pDeaths) : _pDeaths(pDeaths) {}
    ~Derived() override { ++*_pDeaths; }
    char payload[64] = {};
    int* _pDeaths;
};

struct Counted {
    ~Counted() { ++deaths; }
    static int deaths;
};
int Counted::deaths = 0;

}  // namespace

TEST(OstrelPointer, EmptyHoldersDoNothing) {
    { DWFPointer<char> p(nullptr, true); EXPECT_TRUE(p.isNull()); }
    { DWFPointer<Base> p(nullptr, false); EXPECT_TRUE(p.isNull()); }
    { DWFPointer<int> p; EXPECT_TRUE(p.isNull()); EXPECT_FALSE(p.isArray()); }
}

// Under the sanitizer build a mismatched delete form is reported, so these also check that
// the holder picks the form its flag names.
TEST(OstrelPointer, DeletesWithTheMatchingForm) {
    {
        DWFPointer<char> p(new char[16384], true);
        std::memset(static_cast<char*>(p), 'x', 16384);
        EXPECT_EQ(p[16383], 'x');
    }
    Counted::deaths = 0;
    { DWFPointer<Counted> p(new Counted[5], true); }
    EXPECT_EQ(Counted::deaths, 5);

    int nDerivedDeaths = 0;
    Base::baseDeaths = 0;
    { DWFPointer<Base> p(new Derived(&nDerivedDeaths), false); }
    EXPECT_EQ(nDerivedDeaths, 1) << "the most derived destructor runs";
    EXPECT_EQ(Base::baseDeaths, 1);
}

TEST(OstrelPointer, ThrowInsideTheScopeDeletesOnce) {
    Counted::deaths = 0;
    try {
        DWFPointer<Counted> p(new Counted, false);
        OSTREL_THROW(DWFIOException, u"File read error", "test");
    } catch (const DWFIOException&) {
    }
    EXPECT_EQ(Counted::deaths, 1);
}

TEST(OstrelPointer, StoringLaterKeepsTheFlagAndNeverLeaks) {
    Counted::deaths = 0;
    {
        DWFPointer<Counted> p(nullptr, true);
        p = new Counted[3];
        EXPECT_EQ(Counted::deaths, 0);
        // A second store into a holder that still holds frees the first array instead of
        // leaking it (the leak checker of the sanitizer build watches this).
        p = new Counted[2];
        EXPECT_EQ(Counted::deaths, 3);
        p = static_cast<Counted*>(p);  // the same pointer again changes nothing
        EXPECT_EQ(Counted::deaths, 3);
    }
    EXPECT_EQ(Counted::deaths, 5);
}
