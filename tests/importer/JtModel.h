#pragma once
// Models of the JT toolkit layer for the importer's tests: a text model written
// to a private folder and loaded as the importer loads it, with the toolkit
// started and stopped around the test.
#include <gtest/gtest.h>

#include <string>

#include "platform/jtk/JtkToolkit.h"
#include "support/TestSupport.h"

namespace jtmodel {

// Starts the toolkit with no fault; stops it at the end, after checking that
// nothing was left unreleased.
class ToolkitTest : public ::testing::Test {
protected:
    void SetUp() override {
        JtkStandin::setFaults(0);
        JtkEntityFactory::init(1, 0, nullptr);
    }
    void TearDown() override {
        release();
        EXPECT_EQ(JtkStandin::liveObjects(), 0) << "objects left unreleased";
        JtkEntityFactory::fini();
    }

    // Loads a model text; the root stays referenced until release() or the end.
    JtkHierarchy* load(const std::string& text, const std::string& name = "model.jt") {
        release();
        const std::string path = dir.file(name);
        testsupport::writeFile(path, text);
        JtkCADImporter* importer = JtkEntityFactory::createCADImporter();
        importer->ref();
        root = importer->load(path.c_str());
        if (root != nullptr) root->ref();
        importer->unref();
        return root;
    }
    void release() {
        if (root != nullptr) root->unref();
        root = nullptr;
    }

    // Child i of an assembly.
    static JtkHierarchy* child(JtkHierarchy* node, int i) {
        JtkHierarchy* c = nullptr;
        static_cast<JtkAssembly*>(node)->getChild(i, c);
        return c;
    }
    static JtkShape* shape(JtkHierarchy* part, int i) {
        JtkShape* s = nullptr;
        static_cast<JtkPart*>(part)->getPolyShape(s, 0, i);
        return s;
    }
    static JtkPrimShape* primShape(JtkHierarchy* part, int i) {
        JtkPrimShape* s = nullptr;
        static_cast<JtkPart*>(part)->getPrimShape(s, i);
        return s;
    }

    testsupport::TempDir dir;
    JtkHierarchy* root = nullptr;
};

// A model text of one part holding the given part items.
inline std::string part(const std::string& items) {
    return "jtstandin 1\nnode p part \"P\" {\n" + items + "\n}\nroot p\n";
}

}  // namespace jtmodel
