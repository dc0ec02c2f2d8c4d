/*
 * Holds the library's XML words as compile-time string constants in nested holder structs, which
 * only group the names and hold no per-object data. Writers pass the Element and Attribute texts
 * to the serializer: DWFSource, DWFUnits and DWFSignatureResource all do so, while
 * DWFXMLSerializable::namespaceXML and DWFXMLNamespace draw on Prefix. A qualified name is built
 * by joining a Prefix with an Element, so the colon lives only in the prefix and never in an
 * element text.
 */
#pragma once
// The words of every XML document the package library writes and reads: namespace prefixes,
// element names, attribute names and the names of the package properties.
//
// Writers hand these texts to the serializer and readers compare incoming names with the
// same texts, so what is written and what is expected are one text. Comparison is always a
// plain, case-sensitive byte comparison: "Object" and "object" are different words.

namespace Parvane {

// The shared vocabulary, one family per nested holder. A text that is no valid identifier is
// named without the colon of a prefix or the leading underscore of a name
// (Prefix::eCommon holds "eCommon:", PropertyName::PasswordEncryptedDocument holds
// "_PasswordEncryptedDocument").
struct DWFXMLVocabulary {
    // Namespace prefixes, each ending with its colon; a prefixed name is the prefix text
    // immediately followed by the name.
    struct Prefix {
        // The fallback of namespaceXML when no section bit is set and the object has no namespace
        // of its own. DWFSource always writes under it, giving "dwf:" + "Source" = "dwf:Source".
        // DWFXMLNamespace refuses it from callers.
        static constexpr const char* dwf = "dwf:";
        // Returned by namespaceXML for eEPlotSection (0x01), which is the first bit tested, so it
        // wins over any other section bit.
        static constexpr const char* ePlot = "ePlot:";
        // Returned by namespaceXML for eEModelSection (0x02) when the 0x01 bit is clear.
        static constexpr const char* eModel = "eModel:";
        // Returned by namespaceXML for eDataSection (0x08) when neither 0x01 nor 0x02 is set.
        static constexpr const char* Data = "Data:";
        // No flag bit makes namespaceXML return this prefix, yet DWFXMLNamespace still refuses it
        // from callers.
        static constexpr const char* eCommon = "eCommon:";
        // Returned by namespaceXML for eSignatures (0x10), the last section bit tested. It is the
        // one library prefix that DWFXMLNamespace does not refuse.
        static constexpr const char* Signatures = "Signatures:";
    };

    // Element names: content model, presentations and model scene, package structure and
    // digital signatures.
    struct Element {
        // Content model.
        static constexpr const char* Class = "Class";
        // Collection and item names differ only by a trailing "s" (Classes and Class, Objects and
        // Object). Because matching is an exact whole-text comparison, one is never taken for the
        // other.
        static constexpr const char* Classes = "Classes";
        static constexpr const char* Content = "Content";
        static constexpr const char* ContentElement = "ContentElement";
        static constexpr const char* ContentResource = "ContentResource";
        static constexpr const char* Contents = "Contents";
        static constexpr const char* Entities = "Entities";
        static constexpr const char* Entity = "Entity";
        static constexpr const char* Feature = "Feature";
        static constexpr const char* Features = "Features";
        static constexpr const char* GlobalObjectDefinition = "GlobalObjectDefinition";
        static constexpr const char* Group = "Group";
        static constexpr const char* Groups = "Groups";
        static constexpr const char* Instance = "Instance";
        static constexpr const char* Instances = "Instances";
        static constexpr const char* Object = "Object";
        static constexpr const char* ObjectDefinition = "ObjectDefinition";
        static constexpr const char* Objects = "Objects";
        static constexpr const char* PageObjectDefinition = "PageObjectDefinition";
        static constexpr const char* Properties = "Properties";
        static constexpr const char* Property = "Property";
        // The same text that DWFSectionContentResource uses to open its document, under the prefix
        // that namespaceXML picks from the flags.
        static constexpr const char* SectionContent = "SectionContent";
        static constexpr const char* SharedProperties = "SharedProperties";
        static constexpr const char* SpaceObjectDefinition = "SpaceObjectDefinition";
        // Presentations and model scene.
        static constexpr const char* Node = "Node";
        static constexpr const char* Nodes = "Nodes";
        static constexpr const char* View = "View";
        static constexpr const char* Views = "Views";
        static constexpr const char* Presentation = "Presentation";
        static constexpr const char* Presentations = "Presentations";
        static constexpr const char* ReferenceNode = "ReferenceNode";
        static constexpr const char* PropertyReference = "PropertyReference";
        static constexpr const char* PropertyReferences = "PropertyReferences";
        static constexpr const char* ContentPresentation = "ContentPresentation";
        static constexpr const char* ContentPresentationResource = "ContentPresentationResource";
        static constexpr const char* ModelViewNode = "ModelViewNode";
        static constexpr const char* ModelScene = "ModelScene";
        static constexpr const char* Camera = "Camera";
        static constexpr const char* Color = "Color";
        static constexpr const char* CuttingPlane = "CuttingPlane";
        static constexpr const char* ModellingMatrix = "ModellingMatrix";
        static constexpr const char* TextureMatrix = "TextureMatrix";
        static constexpr const char* Visibility = "Visibility";
        static constexpr const char* InstanceVisibility = "InstanceVisibility";
        static constexpr const char* InstanceTransparency = "InstanceTransparency";
        static constexpr const char* GeometricVariation = "GeometricVariation";
        static constexpr const char* InstanceAttributes = "InstanceAttributes";
        static constexpr const char* Channels = "Channels";
        static constexpr const char* Channel = "Channel";
        static constexpr const char* Planes = "Planes";
        static constexpr const char* Plane = "Plane";
        static constexpr const char* AttributeLock = "AttributeLock";
        static constexpr const char* AttributeUnlock = "AttributeUnlock";
        static constexpr const char* PropertyReferenceURI = "PropertyReferenceURI";
        static constexpr const char* PropertyReferenceURIs = "PropertyReferenceURIs";
        static constexpr const char* DisplayMode = "DisplayMode";
        static constexpr const char* UserAttributes = "UserAttributes";
        // Package structure.
        static constexpr const char* Toc = "Toc";
        static constexpr const char* Page = "Page";
        static constexpr const char* Paper = "Paper";
        static constexpr const char* Space = "Space";
        // DWFUnits writes this element under the prefix of its flags, so eEModelSection gives
        // "eModel:Units", and no section bit with no own namespace gives "dwf:Units".
        static constexpr const char* Units = "Units";
        static constexpr const char* Global = "Global";
        // Written by DWFSource with the "dwf:" prefix whatever flags it is given.
        static constexpr const char* Source = "Source";
        // DWFSectionBuilder::buildSection reads the name, type and title attributes of this
        // element to pick a factory.
        static constexpr const char* Section = "Section";
        static constexpr const char* Sections = "Sections";
        static constexpr const char* Manifest = "Manifest";
        static constexpr const char* Bookmark = "Bookmark";
        // The descriptor element that DWFSectionContentResource opens itself when eElementOpen is
        // clear.
        static constexpr const char* Resource = "Resource";
        static constexpr const char* Resources = "Resources";
        static constexpr const char* Interface = "Interface";
        static constexpr const char* Interfaces = "Interfaces";
        static constexpr const char* Dependency = "Dependency";
        static constexpr const char* Dependencies = "Dependencies";
        static constexpr const char* FontResource = "FontResource";
        static constexpr const char* ImageResource = "ImageResource";
        static constexpr const char* GraphicResource = "GraphicResource";
        // Opened by DWFSignatureResource only in the descriptor form, under the prefix of the
        // flags, and never written into a manifest.
        static constexpr const char* SignatureResource = "SignatureResource";
        static constexpr const char* CoordinateSystem = "CoordinateSystem";
        static constexpr const char* CoordinateSystems = "CoordinateSystems";
        static constexpr const char* Relationship = "Relationship";
        static constexpr const char* Relationships = "Relationships";
        // Digital signatures.
        static constexpr const char* CanonicalizationMethod = "CanonicalizationMethod";
        static constexpr const char* DigestMethod = "DigestMethod";
        static constexpr const char* DigestValue = "DigestValue";
        static constexpr const char* DSAKeyValue = "DSAKeyValue";
        // Single-letter element texts are exactly their own upper-case letter, so an incoming
        // lower-case letter does not match them.
        static constexpr const char* P = "P";
        static constexpr const char* Q = "Q";
        static constexpr const char* G = "G";
        static constexpr const char* Y = "Y";
        static constexpr const char* J = "J";
        static constexpr const char* Seed = "Seed";
        static constexpr const char* PgenCounter = "PgenCounter";
        static constexpr const char* KeyInfo = "KeyInfo";
        static constexpr const char* KeyName = "KeyName";
        static constexpr const char* KeyValue = "KeyValue";
        static constexpr const char* Reference = "Reference";
        static constexpr const char* RSAKeyValue = "RSAKeyValue";
        static constexpr const char* Modulus = "Modulus";
        static constexpr const char* Exponent = "Exponent";
        static constexpr const char* Signature = "Signature";
        static constexpr const char* SignatureMethod = "SignatureMethod";
        static constexpr const char* SignatureValue = "SignatureValue";
        static constexpr const char* SignedInfo = "SignedInfo";
        static constexpr const char* X509Certificate = "X509Certificate";
        static constexpr const char* X509CRL = "X509CRL";
        static constexpr const char* X509Data = "X509Data";
        static constexpr const char* X509IssuerSerial = "X509IssuerSerial";
        static constexpr const char* X509IssuerName = "X509IssuerName";
        static constexpr const char* X509SerialNumber = "X509SerialNumber";
        static constexpr const char* X509SKI = "X509SKI";
        static constexpr const char* X509SubjectName = "X509SubjectName";
    };

    // Attribute names.
    struct Attribute {
        static constexpr const char* id = "id";
        static constexpr const char* uri = "uri";
        static constexpr const char* name = "name";
        // Read by DWFUnits as the unit name and written back under this same name.
        // DWFSectionBuilder also reads it from a Section element to choose the factory.
        static constexpr const char* type = "type";
        // Read and written by DWFSource; on writing it comes second, after provider.
        static constexpr const char* href = "href";
        static constexpr const char* refs = "refs";
        static constexpr const char* mime = "mime";
        static constexpr const char* role = "role";
        static constexpr const char* clip = "clip";
        static constexpr const char* show = "show";
        static constexpr const char* size = "size";
        static constexpr const char* node = "node";
        static constexpr const char* nodes = "nodes";
        static constexpr const char* label = "label";
        static constexpr const char* value = "value";
        static constexpr const char* units = "units";
        // One of the three Section attributes DWFSectionBuilder reads. It is handed to the built
        // section together with name and type.
        static constexpr const char* title = "title";
        static constexpr const char* color = "color";
        static constexpr const char* setId = "setId";
        static constexpr const char* width = "width";
        static constexpr const char* height = "height";
        static constexpr const char* hidden = "hidden";
        static constexpr const char* zOrder = "zOrder";
        static constexpr const char* closed = "closed";
        static constexpr const char* object = "object";
        static constexpr const char* author = "author";
        static constexpr const char* visible = "visible";
        static constexpr const char* extents = "extents";
        // DWFSectionContentResource writes its _zVersion ("1.0") under this name, the same text
        // that also ends its namespace declaration.
        static constexpr const char* version = "version";
        static constexpr const char* request = "request";
        static constexpr const char* scanned = "scanned";
        static constexpr const char* schemaId = "schemaId";
        static constexpr const char* children = "children";
        // Written first by DWFSource, and read back into its provider field.
        static constexpr const char* provider = "provider";
        static constexpr const char* objectId = "objectId";
        static constexpr const char* category = "category";
        // The singular and plural forms (contentId, contentIds) are separate attributes; exact
        // comparison never confuses one with the other.
        static constexpr const char* contentId = "contentId";
        static constexpr const char* transform = "transform";
        static constexpr const char* plotOrder = "plotOrder";
        static constexpr const char* privilege = "privilege";
        static constexpr const char* contentIds = "contentIds";
        static constexpr const char* internalId = "internalId";
        static constexpr const char* colorDepth = "colorDepth";
        static constexpr const char* transparent = "transparent";
        static constexpr const char* exclusivity = "exclusivity";
        static constexpr const char* description = "description";
        static constexpr const char* orientation = "orientation";
        static constexpr const char* logfontName = "logfontName";
        static constexpr const char* resourceURI = "resourceURI";
        static constexpr const char* invertColors = "invertColors";
        static constexpr const char* creationTime = "creationTime";
        static constexpr const char* canonicalName = "canonicalName";
        static constexpr const char* characterCode = "characterCode";
        // DWFSectionContentResource writes it with the "xmlns:" prefix, giving
        // xmlns:schemaLocation.
        static constexpr const char* schemaLocation = "schemaLocation";
        static constexpr const char* defaultIconURI = "defaultIconURI";
        static constexpr const char* activeIconURI = "activeIconURI";
        static constexpr const char* parentObjectId = "parentObjectId";
        static constexpr const char* originalExtents = "originalExtents";
        static constexpr const char* expandedIconURI = "expandedIconURI";
        static constexpr const char* modificationTime = "modificationTime";
        static constexpr const char* primaryContentId = "primaryContentId";
        static constexpr const char* scannedResolution = "scannedResolution";
        static constexpr const char* geometricVariation = "geometricVariation";
        static constexpr const char* effectiveResolution = "effectiveResolution";
        static constexpr const char* classRefs = "classRefs";
        static constexpr const char* entityRef = "entityRef";
        static constexpr const char* entityRefs = "entityRefs";
        static constexpr const char* featureRefs = "featureRefs";
        static constexpr const char* renderableRef = "renderableRef";
        static constexpr const char* contentElementRefs = "contentElementRefs";
        static constexpr const char* originX = "originX";
        static constexpr const char* originY = "originY";
        static constexpr const char* originZ = "originZ";
        static constexpr const char* rotation = "rotation";
        // Model scene.
        static constexpr const char* positionX = "positionX";
        static constexpr const char* positionY = "positionY";
        static constexpr const char* positionZ = "positionZ";
        static constexpr const char* targetX = "targetX";
        static constexpr const char* targetY = "targetY";
        static constexpr const char* targetZ = "targetZ";
        static constexpr const char* upVectorX = "upVectorX";
        static constexpr const char* upVectorY = "upVectorY";
        static constexpr const char* upVectorZ = "upVectorZ";
        static constexpr const char* fieldWidth = "fieldWidth";
        static constexpr const char* fieldHeight = "fieldHeight";
        static constexpr const char* projectionType = "projectionType";
        static constexpr const char* resetFlags = "resetFlags";
        static constexpr const char* mask = "mask";
        static constexpr const char* red = "red";
        static constexpr const char* green = "green";
        static constexpr const char* blue = "blue";
        static constexpr const char* gloss = "gloss";
        static constexpr const char* index = "index";
        static constexpr const char* count = "count";
        // These single lower-case letters are attribute names and stay apart from the upper-case
        // Element letters, both because they sit in another holder and because comparison is
        // case-sensitive.
        static constexpr const char* a = "a";
        static constexpr const char* b = "b";
        static constexpr const char* c = "c";
        static constexpr const char* d = "d";
        static constexpr const char* elements = "elements";
        static constexpr const char* state = "state";
        static constexpr const char* mode = "mode";
        static constexpr const char* propertyReferenceID = "propertyReferenceID";
        static constexpr const char* smoothTransition = "smoothTransition";
        static constexpr const char* useDefaultPropertyIfMissing = "useDefaultPropertyIfMissing";
        // Digital signatures.
        static constexpr const char* Algorithm = "Algorithm";
    };

    // Names of camera animation settings (part of the vocabulary, used by no document yet).
    struct CameraAnimation {
        // Like Element and Attribute texts, these names carry no prefix; any prefix has to be
        // joined on by the caller.
        static constexpr const char* TransitionType = "TransitionType";
        static constexpr const char* Duration = "Duration";
        static constexpr const char* LeftRightAngle = "LeftRightAngle";
        static constexpr const char* UpDownAngle = "UpDownAngle";
        static constexpr const char* CameraPosition = "CameraPosition";
        static constexpr const char* CinematicType = "CinematicType";
        static constexpr const char* InOutDistance = "InOutDistance";
        static constexpr const char* LeftRightDistance = "LeftRightDistance";
        static constexpr const char* UpDownDistance = "UpDownDistance";
        static constexpr const char* LockCamera = "LockCamera";
    };

    // Names of the properties a package carries about its producer.
    struct PropertyName {
        // These are property names rather than element or attribute names, so they are compared
        // against a property's name text and never joined to a Prefix.
        static constexpr const char* SourceProductVendor = "SourceProductVendor";
        static constexpr const char* SourceProductName = "SourceProductName";
        static constexpr const char* SourceProductVersion = "SourceProductVersion";
        static constexpr const char* DWFProductVendor = "DWFProductVendor";
        static constexpr const char* DWFProductVersion = "DWFProductVersion";
        static constexpr const char* ParvaneVersion = "ParvaneVersion";
        static constexpr const char* DWFFormatVersion = "DWFFormatVersion";
        // The underscore belongs to the stored text, so a lookup by the name without it finds
        // nothing.
        static constexpr const char* PasswordEncryptedDocument = "_PasswordEncryptedDocument";
    };
};

}  // namespace Parvane
