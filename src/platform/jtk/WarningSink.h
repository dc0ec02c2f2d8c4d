#pragma once
// Where the warnings of a load go as they are made. A load can give a warning for each
// element a file names, millions from a file of a few KB, so a load inside an import keeps
// none of them: each goes at once to the sink current on the loading thread, which keeps
// only what will be shown. A load with no sink current (a test, a tool) keeps them in its
// model, each text once (Model::warnings).
#include <string>

namespace jtk {

// What a warning says was lost: a detail of the model (a shape, a property, a colour), or
// a node with everything it places, which the reader of a log must see however many other
// warnings come before it.
enum class Loss { Detail, Subtree };

class WarningSink {
public:
    virtual ~WarningSink() = default;
    // Takes one warning. May throw (a load then ends as for any other failure).
    virtual void warning(const std::string& text, Loss loss) = 0;

    // The sink of this thread's running load, or null.
    static WarningSink* current();

    // Makes a sink the current one for its lifetime, restoring the one before.
    class Scope {
    public:
        explicit Scope(WarningSink& sink);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        WarningSink* _before;
    };
};

}  // namespace jtk
