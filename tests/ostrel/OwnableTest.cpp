#include "ostrel/Ownable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ostrel/Owner.h"

using namespace Ostrel;

namespace {

// Records every notice it receives, in order, in a shared log.
class RecordingOwner : public DWFOwner {
public:
    RecordingOwner(std::string name, std::vector<std::string>* pLog) : _name(std::move(name)), _pLog(pLog) {}
    void onOwnershipLost(DWFOwnable*) override { _pLog->push_back(_name + ":lost"); }
    void onOwnableDeleted(DWFOwnable* pOwnable) override {
        _pLog->push_back(_name + ":deleted");
        for (DWFOwner* p : toRemove) {
            pOwnable->removeObserver(p);
        }
    }
    // Observers this one takes out of the set while it is told of a deletion.
    std::vector<DWFOwner*> toRemove;

private:
    std::string _name;
    std::vector<std::string>* _pLog;
};

// An ownable that notifies first in its destructor, as every derived class must.
class Thing : public DWFOwnable {
public:
    ~Thing() override { _notifyDelete(); }
};

// A notice sequence: the steps run on a fresh Thing, then it is deleted; log is compared.
struct Case {
    const char* name;
    void (*steps)(Thing&, DWFOwner*, DWFOwner*, DWFOwner*);
    std::vector<std::string> log;
};

TEST(ContainersOwnable, NoticesReachEachPartyOnceInOrder) {
    const Case cases[] = {
        {"same owner twice", [](Thing& t, DWFOwner* a, DWFOwner*, DWFOwner*) {
             t.setOwner(a);
             t.setOwner(a);
         },
         {}},
        {"owner change", [](Thing& t, DWFOwner* a, DWFOwner* b, DWFOwner*) {
             t.setOwner(a);
             t.setOwner(b);
         },
         {"a:lost", "a:deleted"}},
        {"release by another", [](Thing& t, DWFOwner* a, DWFOwner* b, DWFOwner*) {
             t.setOwner(a);
             EXPECT_FALSE(t.releaseOwner(b, true));
             EXPECT_EQ(a, t.getOwner());
         },
         {}},
        {"release keeping observer", [](Thing& t, DWFOwner* a, DWFOwner*, DWFOwner*) {
             t.setOwner(a);
             EXPECT_TRUE(t.releaseOwner(a, false));
             EXPECT_EQ(nullptr, t.getOwner());
             EXPECT_FALSE(t.releaseOwner(a, false));
         },
         {"a:lost", "a:deleted"}},
        {"release dropping observer", [](Thing& t, DWFOwner* a, DWFOwner*, DWFOwner*) {
             t.setOwner(a);
             EXPECT_TRUE(t.releaseOwner(a, true));
         },
         {"a:lost"}},
        {"owner cannot be removed", [](Thing& t, DWFOwner* a, DWFOwner*, DWFOwner* c) {
             t.setOwner(a);
             t.addObserver(c);
             t.addObserver(a);  // already the owner: nothing changes
             EXPECT_FALSE(t.removeObserver(a));
             EXPECT_TRUE(t.removeObserver(c));
             EXPECT_TRUE(t.removeObserver(c));
             t.setOwner(nullptr);
         },
         {"a:lost", "a:deleted"}},
        {"observers only", [](Thing& t, DWFOwner* a, DWFOwner* b, DWFOwner* c) {
             t.addObserver(a);
             t.addObserver(c);
             t.addObserver(b);
             t.addObserver(c);
             t.addObserver(nullptr);
         },
         {"a:deleted", "b:deleted", "c:deleted"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> log;
        // One array, so a, b and c ascend in address: set order is a, b, c.
        RecordingOwner owners[3] = {{"a", &log}, {"b", &log}, {"c", &log}};
        Thing* pThing = new Thing;
        c.steps(*pThing, &owners[0], &owners[1], &owners[2]);
        delete pThing;
        EXPECT_EQ(c.log, log);
    }
}

TEST(ContainersOwnable, ObserversMayRemoveThemselvesAndOthersDuringDeletion) {
    std::vector<std::string> log;
    RecordingOwner owners[4] = {{"a", &log}, {"b", &log}, {"c", &log}, {"d", &log}};
    owners[0].toRemove = {&owners[0], &owners[1]};  // itself and the next one
    owners[2].toRemove = {&owners[3]};
    Thing* pThing = new Thing;
    for (RecordingOwner& o : owners) {
        pThing->addObserver(&o);
    }
    delete pThing;
    EXPECT_EQ((std::vector<std::string>{"a:deleted", "c:deleted"}), log);
}

}  // namespace
