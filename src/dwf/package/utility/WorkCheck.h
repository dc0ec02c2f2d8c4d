#pragma once
// DWFWorkCheck: lets the program that drives a long publish or write be asked, at a bounded
// interval of work, whether to go on.
#include <cstddef>

namespace Parvane {

// The loops whose work grows with the model (visiting published objects, building the
// navigation tree, writing content and presentation documents) count their units here.
// While a check is set, every nEvery units call it; a check that wants the work stopped
// raises, and the raise ends the publish or write like any other failure. One check per
// thread: an import sets it around its publish and clears it after.
class DWFWorkCheck {
public:
    typedef void (*tCheck)(void* pContext);

    // Sets the check (null clears it) and starts counting afresh.
    static void set(tCheck fCheck, void* pContext, std::size_t nEvery) {
        State& rState = _state();
        rState.fCheck = fCheck;
        rState.pContext = pContext;
        rState.nEvery = nEvery > 0 ? nEvery : 1;
        rState.nCount = 0;
    }
    static void clear() { set(nullptr, nullptr, 1); }

    // One unit of work done.
    static void tick() {
        State& rState = _state();
        if (rState.fCheck != nullptr && ++rState.nCount >= rState.nEvery) {
            rState.nCount = 0;
            rState.fCheck(rState.pContext);
        }
    }

    // Sets a check for its lifetime, clearing it on every way out.
    class Scope {
    public:
        Scope(tCheck fCheck, void* pContext, std::size_t nEvery) { set(fCheck, pContext, nEvery); }
        ~Scope() { clear(); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

private:
    struct State {
        tCheck fCheck = nullptr;
        void* pContext = nullptr;
        std::size_t nEvery = 1;
        std::size_t nCount = 0;
    };
    static State& _state() {
        static thread_local State oState;
        return oState;
    }
};

}  // namespace Parvane
