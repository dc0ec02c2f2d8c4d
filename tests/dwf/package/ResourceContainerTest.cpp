/*
 * Tests DWFResourceContainer: lookups by href, object id, role and MIME type, ownership when
 * adding, replacing and removing, reacting to deletions of held resources elsewhere, and its
 * manifest and descriptor serializations. The main test runs random operations and, after each
 * one, compares every lookup with a small model of maps and ordered lists; the others check single
 * cases. Collect and Pairs drain and delete the iterators the container hands out, and Make builds
 * a resource from an href, role, MIME type and object id.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "PackageTestSupport.h"
#include "dwf/package/ResourceContainer.h"
#include "ostrel/Exception.h"

using namespace Ostrel;
using namespace Parvane;
using namespace packagetest;

namespace {

// Flag values passed to Serialize to pick the manifest or the descriptor form.
const unsigned kManifest = DWFXMLSerializable::eManifest;
const unsigned kDescriptor = DWFXMLSerializable::eDescriptor;

typedef std::vector<DWFResource*> tList;

// Takes the iterator and deletes it on return; a null one, which some removals return, gives an
// empty list.
tList Collect(DWFIterator<DWFResource*>* pIterator) {
    tList result;
    std::unique_ptr<DWFIterator<DWFResource*> > it(pIterator);
    if (!it) {
        return result;
    }
    for (; it->valid(); it->next()) {
        result.push_back(it->get());
    }
    return result;
}

// Expects a non-null iterator; keys are turned into UTF-8 so they compare with the model's
// strings.
std::vector<std::pair<std::string, DWFResource*> > Pairs(DWFResourceContainer::ResourceKVIterator* pIterator) {
    std::vector<std::pair<std::string, DWFResource*> > result;
    std::unique_ptr<DWFResourceContainer::ResourceKVIterator> it(pIterator);
    for (; it->valid(); it->next()) {
        result.emplace_back(Utf8(it->key()), it->value());
    }
    return result;
}

// The first constructor argument is left empty; an empty objectId leaves the resource without an
// object id.
DWFResource* Make(const char16_t* href, const char16_t* role = u"note", const char16_t* mime = u"text/xml",
                  const char16_t* objectId = u"") {
    DWFResource* resource = new DWFResource(u"", role, mime, href);
    resource->setObjectID(objectId);
    return resource;
}

// The container against a plain model: random adds (owned or observed, with and without
// replace, hrefs from a small pool so that they clash), removals by href, role and identity,
// deletions elsewhere and href changes; after every step every lookup must agree.
TEST(ResourceContainerTest, AgreesWithASimpleModel) {
    // byHRef and byObjectID hold one resource per key, while byRole and byMIME keep every held
    // resource in adding order, since the container lists all of them even when hrefs clash; held
    // maps each resource to whether the container owns it.
    struct Model {
        std::map<std::string, DWFResource*> byHRef, byObjectID;
        std::vector<std::pair<std::string, DWFResource*> > byRole, byMIME;  // in order of adding
        std::map<DWFResource*, bool> held;                                // resource -> owned
        // Drops r from every index and from held; called before any container call that may delete
        // or release r, so the model never keeps a dangling pointer.
        void forget(DWFResource* r) {
            for (auto* index : {&byHRef, &byObjectID}) {
                for (auto it = index->begin(); it != index->end();) {
                    it = it->second == r ? index->erase(it) : std::next(it);
                }
            }
            for (auto* index : {&byRole, &byMIME}) {
                index->erase(std::remove_if(index->begin(), index->end(), [r](auto& p) { return p.second == r; }),
                             index->end());
            }
            held.erase(r);
        }
    } model;

    // A fixed seed keeps the operation sequence repeatable.
    std::mt19937 random(2024);
    // Only four hrefs, so adds clash often.
    const char* hrefs[] = {"a", "b", "c", "d"};
    const char* roles[] = {"texture", "font", "note"};
    const char* mimes[] = {"image/png", "text/xml"};
    std::vector<std::unique_ptr<DWFResource> > outside;  // observed resources the test owns
    {
        DWFResourceContainer container;
        for (int step = 0; step < 600; ++step) {
            // Values 0 to 4 add, so half the steps are adds; 5 deletes elsewhere, 6 removes by
            // role, 7 by href, 8 changes an href, 9 removes by identity.
            const int op = int(random() % 10);
            if (op < 5) {
                const std::string href = hrefs[random() % 4];
                const std::string role = roles[random() % 3];
                const std::string mime = mimes[random() % 2];
                // The object id is o plus the href half the time, so object ids clash exactly when
                // hrefs do.
                const std::string objectId = random() % 2 ? "o" + href : "";
                DWFResource* r = new DWFResource(DWFString(u""), DWFString(role.c_str()), DWFString(mime.c_str()),
                                                 DWFString(href.c_str()));
                r->setObjectID(DWFString(objectId.c_str()));
                const bool own = random() % 2;
                const bool replace = random() % 2;
                const bool deleteReplaced = random() % 2;
                // Observed resources are kept alive by outside; owned ones belong to the
                // container.
                if (!own) {
                    outside.emplace_back(r);
                }
                // Read before the add, which may delete the older resource.
                DWFResource* older = model.byHRef.count(href) ? model.byHRef[href] : nullptr;
                DWFResource* result = container.addResource(r, own, replace, deleteReplaced);
                // With replace and a clash: an owned older resource with deleteReplaced is deleted
                // and the result is merely non-null; otherwise the older one is returned, and if
                // it was owned it comes back without owner for the test to delete. Without a
                // replacement the result is null.
                if (replace && older != nullptr) {
                    const bool olderOwned = model.held[older];
                    model.forget(older);
                    if (olderOwned && deleteReplaced) {
                        // Deleted: the result only says that a replacement took place.
                        EXPECT_NE(result, nullptr);
                    } else {
                        EXPECT_EQ(result, older);
                        if (olderOwned) {
                            EXPECT_EQ(older->getOwner(), nullptr);
                            delete older;  // released to the caller
                        }
                    }
                } else {
                    EXPECT_EQ(result, nullptr);
                }
                // With replace the newcomer takes the href; without it emplace keeps the first
                // holder, as the container does.
                if (replace) {
                    model.byHRef[href] = r;
                } else {
                    model.byHRef.emplace(href, r);
                }
                if (!objectId.empty()) {
                    if (replace) {
                        model.byObjectID[objectId] = r;
                    } else {
                        model.byObjectID.emplace(objectId, r);
                    }
                }
                // Every added resource is listed by role and MIME, clash or not.
                model.byRole.emplace_back(role, r);
                model.byMIME.emplace_back(mime, r);
                model.held[r] = own;
            } else if (op == 5 && !model.held.empty()) {
                // Delete a held resource elsewhere: observed ones by the test, owned ones behind
                // the container's back.
                auto it = model.held.begin();
                std::advance(it, random() % model.held.size());
                DWFResource* r = it->first;
                model.forget(r);
                // Observed ones are deleted by erasing them from outside, which the container
                // hears of; owned ones are deleted directly.
                auto found = std::find_if(outside.begin(), outside.end(), [r](auto& p) { return p.get() == r; });
                if (found != outside.end()) {
                    outside.erase(found);
                } else {
                    delete r;
                }
            } else if (op == 6) {
                const std::string role = roles[random() % 3];
                const bool doDelete = random() % 2;
                tList expected;
                for (auto& p : model.byRole) {
                    if (p.first == role) {
                        expected.push_back(p.second);
                    }
                }
                // Ownership is read before forget erases it from held.
                std::map<DWFResource*, bool> owned;
                for (DWFResource* r : expected) {
                    owned[r] = model.held[r];
                    model.forget(r);
                }
                DWFIterator<DWFResource*>* removed = container.removeResourcesByRole(DWFString(role.c_str()), doDelete);
                // With delete the container returns null; without it, the removed resources in
                // adding order, with the owned ones handed to the test. A null iterator when no
                // resource had the role is accepted.
                if (doDelete) {
                    EXPECT_EQ(removed, nullptr);
                } else if (removed != nullptr) {
                    EXPECT_EQ(Collect(removed), expected);
                    for (DWFResource* r : expected) {
                        if (owned[r]) {
                            delete r;
                        }
                    }
                }
            } else if (op == 7) {
                const std::string href = hrefs[random() % 4];
                auto it = model.byHRef.find(href);
                if (it == model.byHRef.end()) {
                    // A missing href throws, whatever the delete flag.
                    EXPECT_THROW(container.removeResourceByHREF(DWFString(href.c_str()), true),
                                 DWFDoesNotExistException);
                } else {
                    DWFResource* r = it->second;
                    const bool owned = model.held[r];
                    model.forget(r);
                    DWFResource* result = container.removeResourceByHREF(DWFString(href.c_str()), true);
                    // With delete true an owned resource is deleted and null returned, while an
                    // observed one is released and returned.
                    EXPECT_EQ(result, owned ? nullptr : r);
                }
            } else if (op == 8 && !model.held.empty()) {
                // An href read into a held resource moves it in the href index.
                auto it = model.held.begin();
                std::advance(it, random() % model.held.size());
                DWFResource* r = it->first;
                const std::string href = hrefs[random() % 4];
                // The model files r under the new href, dropping its old entry and displacing any
                // other holder, which stays held and listed by role.
                for (auto i = model.byHRef.begin(); i != model.byHRef.end();) {
                    i = i->second == r ? model.byHRef.erase(i) : std::next(i);
                }
                model.byHRef[href] = r;
                const char* attributes[] = {"href", href.c_str(), nullptr, nullptr};
                r->parseAttributeList(attributes);
            } else if (op == 9 && !model.held.empty()) {
                auto it = model.held.begin();
                std::advance(it, random() % model.held.size());
                DWFResource* r = it->first;
                // With delete false: an href filed under nothing gives null, one filed under
                // another object throws, and otherwise r is returned, without owner if it was
                // owned.
                auto filed = model.byHRef.find(Utf8(r->href()));
                if (filed == model.byHRef.end()) {
                    EXPECT_EQ(container.removeResource(r, false), nullptr);
                } else if (filed->second != r) {
                    EXPECT_THROW(container.removeResource(r, false), DWFTypeMismatchException);
                } else {
                    const bool owned = model.held[r];
                    model.forget(r);
                    EXPECT_EQ(container.removeResource(r, false), r);
                    if (owned) {
                        EXPECT_EQ(r->getOwner(), nullptr);
                        delete r;
                    }
                }
            }

            // Every lookup agrees with the model.
            ASSERT_EQ(container.resourceCount(), model.byHRef.size()) << step;
            // The count checked just before matches the number of distinct hrefs, not the number
            // of resources listed by role.
            for (const char* href : hrefs) {
                auto it = model.byHRef.find(href);
                ASSERT_EQ(container.findResourceByHREF(DWFString(href)), it == model.byHRef.end() ? nullptr : it->second)
                    << step;
                const std::string objectId = std::string("o") + href;
                auto ot = model.byObjectID.find(objectId);
                ASSERT_EQ(container.findResourceByObjectID(DWFString(objectId.c_str())),
                          ot == model.byObjectID.end() ? nullptr : ot->second)
                    << step;
            }
            for (const char* role : roles) {
                tList expected;
                for (auto& p : model.byRole) {
                    if (p.first == role) {
                        expected.push_back(p.second);
                    }
                }
                ASSERT_EQ(Collect(container.findResourcesByRole(DWFString(role))), expected) << step;
            }
            // The by-role listing sorts by key and keeps adding order within a key, hence a stable
            // sort of the model's list; the same holds for MIME.
            auto sortedRoles = model.byRole;
            std::stable_sort(sortedRoles.begin(), sortedRoles.end(),
                             [](auto& a, auto& b) { return a.first < b.first; });
            ASSERT_EQ(Pairs(container.getResourcesByRole()), sortedRoles) << step;
            auto sortedMIMEs = model.byMIME;
            std::stable_sort(sortedMIMEs.begin(), sortedMIMEs.end(),
                             [](auto& a, auto& b) { return a.first < b.first; });
            ASSERT_EQ(Pairs(container.getResourcesByMIME()), sortedMIMEs) << step;
            // The map's order is sorted by href, which the container's href listing must match.
            std::vector<std::pair<std::string, DWFResource*> > hrefPairs(model.byHRef.begin(), model.byHRef.end());
            ASSERT_EQ(Pairs(container.getResourcesByHREF()), hrefPairs) << step;
        }
        // The container goes first: it deletes what it owns and lets go of the rest, which the
        // test deletes afterwards without the container hearing of it.
    }
    // The container is already gone, so deleting the observed resources now reaches no container.
    outside.clear();
}

TEST(ResourceContainerTest, AddingGivesHRefsAndHandlesClashes) {
    DWFResourceContainer container;
    // Adding null returns null and adds nothing.
    EXPECT_EQ(container.addResource(nullptr, true), nullptr);

    DWFResource* unnamed = Make(u"");
    container.addResource(unnamed, true);
    // An empty href is replaced by a generated one of 36 characters, under which the resource can
    // be found.
    EXPECT_EQ(unnamed->href().chars(), 36u);
    EXPECT_EQ(container.findResourceByHREF(unnamed->href()), unnamed);

    // Same href without replace: the first keeps the href; both are listed by role.
    DWFResource* first = Make(u"x", u"font");
    DWFResource* second = Make(u"x", u"font");
    container.addResource(first, true);
    // No replacement took place, so the result is null even though second did not get the href.
    EXPECT_EQ(container.addResource(second, true), nullptr);
    EXPECT_EQ(container.findResourceByHREF(u"x"), first);
    EXPECT_EQ(Collect(container.findResourcesByRole(u"font")), (tList{first, second}));

    // Replace with delete: the owned older one goes (the sanitizer checks it is freed once).
    DWFResource* third = Make(u"x", u"font");
    // The non-null result signals the replacement; first is gone, and second stays listed by role.
    EXPECT_NE(container.addResource(third, true, true, true), nullptr);
    EXPECT_EQ(container.findResourceByHREF(u"x"), third);
    EXPECT_EQ(Collect(container.findResourcesByRole(u"font")), (tList{second, third}));

    // An observed older one is released and returned, never deleted.
    std::unique_ptr<DWFResource> observed(Make(u"y"));
    container.addResource(observed.get(), false);
    DWFResource* fourth = Make(u"y");
    EXPECT_EQ(container.addResource(fourth, true, true, true), observed.get());
    EXPECT_EQ(container.findResourceByHREF(u"y"), fourth);

    // The newcomer of a clash, deleted elsewhere, leaves the older one in place.
    std::unique_ptr<DWFResource> clash(Make(u"x", u"font"));
    // The observed clash never gets x, and deleting it must leave third under x and the role list
    // unchanged.
    container.addResource(clash.get(), false);
    clash.reset();
    EXPECT_EQ(container.findResourceByHREF(u"x"), third);
    EXPECT_EQ(Collect(container.findResourcesByRole(u"font")), (tList{second, third}));
    // The descriptor form is non-empty while non-descriptor resources are held.
    EXPECT_NE(Serialize(container.getSerializable(), kDescriptor), "");

    // Removing an object that is not the one filed under its href is refused.
    EXPECT_THROW(container.removeResource(second, false), DWFTypeMismatchException);
    std::unique_ptr<DWFResource> stranger(Make(u"never"));
    // A resource the container never saw gives null rather than an exception.
    EXPECT_EQ(container.removeResource(stranger.get(), true), nullptr);
}

TEST(ResourceContainerTest, DeletionNoticesBothWays) {
    std::unique_ptr<DWFResource> observed(Make(u"o", u"note", u"text/xml", u"OID"));
    DWFResource* owned = Make(u"w");
    std::unique_ptr<DWFResource> outlives(Make(u"later"));
    {
        DWFResourceContainer container;
        container.addResource(observed.get(), false);
        container.addResource(owned, true);
        container.addResource(outlives.get(), false);
        ASSERT_EQ(container.findResourceByObjectID(u"OID"), observed.get());

        // Deleting an observed resource removes it from the href, object id and MIME lookups.
        observed.reset();
        EXPECT_EQ(container.findResourceByHREF(u"o"), nullptr);
        EXPECT_EQ(container.findResourceByObjectID(u"OID"), nullptr);
        EXPECT_EQ(Collect(container.findResourcesByMIME(u"text/xml")), (tList{owned, outlives.get()}));

        // An owned resource deleted behind the container's back leaves no entry either.
        delete owned;
        // Only outlives remains after both deletions.
        EXPECT_EQ(container.resourceCount(), 1u);
        EXPECT_EQ(Collect(container.findResourcesByRole(u"note")), (tList{outlives.get()}));
    }
    // The container is gone and no longer observes: this deletion must not reach it.
    outlives.reset();
}

TEST(ResourceContainerTest, RemovalByKey) {
    DWFResourceContainer container;
    DWFResource* a = Make(u"a", u"b-role", u"image/png");
    DWFResource* b = Make(u"b", u"d-role", u"text/xml");
    DWFResource* c = Make(u"c", u"d-role", u"text/xml");
    container.addResource(a, true);
    container.addResource(b, true);
    container.addResource(c, true);

    // A role sorting after every key and an absent MIME type both give null.
    EXPECT_EQ(container.removeResourcesByRole(u"z-after-all", false), nullptr);
    EXPECT_EQ(container.removeResourcesByMIME(u"zzz", false), nullptr);
    // A role sorting between existing ones gives an empty but non-null iterator.
    DWFIterator<DWFResource*>* between = container.removeResourcesByRole(u"c-between", false);
    ASSERT_NE(between, nullptr);
    EXPECT_TRUE(Collect(between).empty());

    // Removed without delete: handed back without owner.
    tList removed = Collect(container.removeResourcesByRole(u"d-role", false));
    EXPECT_EQ(removed, (tList{b, c}));
    for (DWFResource* r : removed) {
        EXPECT_EQ(r->getOwner(), nullptr);
        delete r;
    }
    // With delete the owned a is deleted and null returned, leaving the container empty.
    EXPECT_EQ(container.removeResourcesByMIME(u"image/png", true), nullptr);
    EXPECT_EQ(container.resourceCount(), 0u);
    EXPECT_THROW(container.removeResourceByHREF(u"a", true), DWFDoesNotExistException);
    EXPECT_THROW(container.removeResourceByObjectID(u"none", true), DWFDoesNotExistException);

    // Reading from an empty iterator, or the key or value of an empty listing, throws.
    std::unique_ptr<DWFResourceContainer::ResourceIterator> empty(container.findResourcesByRole(u"x"));
    EXPECT_FALSE(empty->valid());
    EXPECT_THROW(empty->get(), DWFDoesNotExistException);
    std::unique_ptr<DWFResourceContainer::ResourceKVIterator> none(container.getResourcesByRole());
    EXPECT_THROW(none->key(), DWFDoesNotExistException);
    EXPECT_THROW(none->value(), DWFDoesNotExistException);
}

TEST(ResourceContainerTest, ManifestAndDescriptorForms) {
    DWFResourceContainer empty;
    // An empty container writes an empty Toc in the manifest form and nothing in the descriptor
    // form.
    EXPECT_EQ(Serialize(empty.getSerializable(), kManifest), "<dwf:Toc/>");
    EXPECT_EQ(Serialize(empty.getSerializable(), kDescriptor), "");

    DWFResourceContainer onlyDescriptor;
    onlyDescriptor.addResource(Make(u"sec\\descriptor.xml", u"descriptor"), true);
    // Resources with only the descriptor role give an empty descriptor form but are listed in the
    // manifest under their href.
    EXPECT_EQ(Serialize(onlyDescriptor.getSerializable(), kDescriptor), "");
    EXPECT_EQ(Serialize(onlyDescriptor.getSerializable(), kManifest),
              "<dwf:Toc><dwf:Resource role=\"descriptor\" mime=\"text/xml\" href=\"sec\\descriptor.xml\"/></dwf:Toc>");

    DWFResourceContainer container;
    container.setName(u"com.example.eModel_1");
    DWFResource* descriptor = Make(u"d.xml", u"descriptor");
    DWFResource* graphic = Make(u"g", u"3d streaming graphics", u"application/x-w3d");
    DWFResource* texture = Make(u"t", u"texture", u"image/png");
    container.addResource(descriptor, true);
    container.addResource(graphic, true);
    // The last argument makes graphic the texture's parent.
    container.addResource(texture, true, false, false, graphic);
    ASSERT_TRUE(graphic->objectID().empty());

    // Serializing the manifest assigns object ids and package paths as it goes.
    const std::string first = Serialize(container.getSerializable(), kManifest);
    // The child takes the object id its parent received in the same pass.
    EXPECT_FALSE(graphic->objectID().empty());
    EXPECT_TRUE(texture->parentObjectID() == graphic->objectID());
    const DWFString graphicId = graphic->objectID(), graphicPath = graphic->packagePath();
    // The graphic's path is the container name, a backslash, its object id and .w3d.
    EXPECT_EQ(Utf8(graphicPath), "com.example.eModel_1\\" + Utf8(graphicId) + ".w3d");
    // The descriptor resource gets no package path and is listed by its href.
    EXPECT_TRUE(descriptor->packagePath().empty());

    // A second pass keeps the object id but gives a new package path, so the two outputs differ.
    const std::string second = Serialize(container.getSerializable(), kManifest);
    EXPECT_NE(first, second);
    EXPECT_TRUE(graphic->objectID() == graphicId);
    EXPECT_FALSE(graphic->packagePath() == graphicPath);

    const std::string descriptorForm =
        Serialize(container.getSerializable(), kDescriptor | DWFXMLSerializable::eEModelSection);
    ExpectWellFormed({first, second, descriptorForm});

    // The manifest lists every resource in role order under its package path.
    std::vector<ParsedElement> toc = Parse(second);
    // The Toc element plus three resources.
    ASSERT_EQ(toc.size(), 4u);
    EXPECT_EQ(toc[0].name, "dwf:Toc");
    std::vector<std::string> listed;
    for (size_t i = 1; i < toc.size(); ++i) {
        // Attributes alternate names and values in the order role, mime, href, so index 1 is the
        // role and index 5 the href.
        listed.push_back(toc[i].attributes[1] + " " + toc[i].attributes[5]);
    }
    // The roles sort as 3d streaming graphics, descriptor, texture; the descriptor shows d.xml
    // because it has no package path.
    EXPECT_EQ(listed, (std::vector<std::string>{"3d streaming graphics " + Utf8(graphic->packagePath()),
                                                "descriptor d.xml",
                                                "texture " + Utf8(texture->packagePath())}));
    // The descriptor lists all but the descriptor resource.
    std::vector<ParsedElement> resources = Parse(descriptorForm);
    // The Resources element plus the graphic and texture; the descriptor resource is left out.
    ASSERT_EQ(resources.size(), 3u);
    EXPECT_EQ(resources[0].name, "eModel:Resources");
    EXPECT_EQ(resources[1].name, "eModel:Resource");
    EXPECT_EQ(resources[2].name, "eModel:Resource");
}

}  // namespace
