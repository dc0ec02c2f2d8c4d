/*
 * Loads and writes a model as line-based text. Loading pulls bytes from the ModelSource through
 * Text in 64 KiB blocks; Lexer turns them into one token at a time, and Parser walks the grammar:
 * the header "jtstandin 1", then node and root items in any order. Child and instanced ids are
 * kept as References, since they may name nodes given later, and are resolved once the text ends;
 * parse then reports progress per node, counts placements against the caller's check and the text
 * budget, and composes transforms. writeTextModel emits the same keywords the parser reads.
 */
#include "platform/jtk/TextModel.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "ostrel/WorkMeter.h"
#include "platform/jtk/WorkUnits.h"

namespace jtk {

namespace {

// One token of the text: a word, a quoted string (quotes removed, escapes
// decoded) or a brace; or the end of the text.
struct Token {
    std::string text;
    bool quoted = false;
    bool end = false;
    // The line where the token starts; an end token takes the line of the last real token.
    std::size_t line = 1;
};

[[noreturn]] void failAt(std::size_t line, const std::string& what) {
    throw ModelError("line " + std::to_string(line) + ": " + what);
}

// -1 marks a byte that is not a hex digit; callers test for it before combining two digits, e.g.
// 'b' gives 11 and "4b" gives 75.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The text as the lexer reads it, a block at a time from the model's source: a load reads
// only as far as it has parsed (a file that fails on its second line is refused having read
// a block of it), and keeps one block, not the whole text.
class Text {
public:
    // Only a reference is kept, so the source must outlive this Text and the Lexer holding it.
    explicit Text(const ModelSource& source) : _source(source) {}

    // The byte at index, which lies below the source's size.
    char operator[](std::size_t index) {
        // A byte outside the held block triggers a refill; index must lie below the source size,
        // since fill subtracts from that size.
        if (index < _start || index - _start >= _block.size()) fill(index);
        return _block[index - _start];
    }

private:
    // 64 KiB, that is 65536 bytes per read.
    static constexpr std::size_t kBlock = std::size_t{64} << 10;

    void fill(std::size_t index) {
        // One byte before index stays: the lexer looks one byte ahead and back again.
        _start = index > 0 ? index - 1 : 0;
        // Near the end the block shrinks to what remains: a 70100-byte source refilled at 70000
        // reads 101 bytes.
        _block.resize(std::min(kBlock, _source.size() - _start));
        _source.read(_start, _block.size(), reinterpret_cast<unsigned char*>(_block.data()));
    }

    const ModelSource& _source;
    std::vector<char> _block;
    std::size_t _start = 0;
};

// Reads the text one token at a time: the parser looks at one token only, so no list
// of them is ever made (a model's text would take many times its size as tokens).
class Lexer {
public:
    // The size is read once, as the end test for every byte the lexer looks at.
    explicit Lexer(const ModelSource& source) : _text(source), _size(source.size()) {}

    // The next token into token (its text buffer reused); at the end of the text an end
    // token on the line of the last token.
    void next(Token& token) {
        token.text.clear();
        token.quoted = false;
        token.end = false;
        // Skips white space and '#' comments; a comment stops before its newline, so the next pass
        // still counts that line.
        for (;;) {
            if (_i >= _size) {
                token.end = true;
                // Pointing the end at the last token's line keeps trailing blank lines from moving
                // an "end of the file" message down.
                token.line = _lastLine;
                return;
            }
            const char c = _text[_i];
            if (c == '\n') {
                ++_line;
                ++_i;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++_i;
            } else if (c == '#') {
                while (_i < _size && _text[_i] != '\n') ++_i;
            } else {
                break;
            }
        }
        // _lastLine remembers this token so a later end token can report it.
        token.line = _lastLine = _line;
        const char c = _text[_i];
        if (c == '{' || c == '}') {
            token.text.push_back(c);
            ++_i;
        } else if (c == '"') {
            token.quoted = true;
            ++_i;
            for (;;) {
                if (_i >= _size || _text[_i] == '\n') failAt(token.line, "string not closed on its line");
                const char s = _text[_i++];
                if (s == '"') break;
                if (s != '\\') {
                    token.text += s;
                    continue;
                }
                if (_i >= _size) failAt(_line, "string not closed on its line");
                const char e = _text[_i++];
                if (e == '"' || e == '\\') {
                    token.text += e;
                } else if (e == 'x' && _i + 1 < _size && hexValue(_text[_i]) >= 0 && hexValue(_text[_i + 1]) >= 0) {
                    token.text += static_cast<char>(hexValue(_text[_i]) * 16 + hexValue(_text[_i + 1]));
                    _i += 2;
                } else {
                    failAt(_line, "unknown escape in string (use \\\", \\\\ or \\xHH)");
                }
            }
        } else {
            // A bare word stops at white space, a brace, a quote or '#', so a{b gives the three
            // tokens a, { and b; other bytes outside 32..126 are refused.
            while (_i < _size) {
                const char w = _text[_i];
                if (w == ' ' || w == '\t' || w == '\r' || w == '\n' || w == '{' || w == '}' || w == '"' ||
                    w == '#') {
                    break;
                }
                if (static_cast<unsigned char>(w) < 32 || static_cast<unsigned char>(w) > 126) {
                    failAt(_line, "unexpected character outside a string");
                }
                token.text += w;
                ++_i;
            }
        }
    }

private:
    Text _text;
    std::size_t _size;
    // _i is the index of the next unread byte; _line counts newlines passed so far, starting at 1.
    std::size_t _i = 0;
    std::size_t _line = 1;
    std::size_t _lastLine = 1;
};

class Parser {
public:
    // The first token is read here, so _cur always holds the current token and construction can
    // already throw a ModelError.
    explicit Parser(const ModelSource& source) : _lexer(source), _size(source.size()) { _lexer.next(_cur); }

    Model parse(const LoadProgress& progress, const PlacementCheck& placements);

private:
    bool atEnd() const { return _cur.end; }
    std::size_t line() const { return _cur.line; }
    [[noreturn]] void fail(const std::string& what) const { failAt(line(), what); }
    // Takes the current token: the next one becomes current. Reading the text is most
    // of a load's work: each word is charged to the load's work meter, whose stop ends
    // the load; a text whose words would pass its bound is refused.
    void advance() {
        // Kept so failBefore can blame the token just taken rather than the one after it.
        _previousLine = _cur.line;
        _lexer.next(_cur);
        chargeLoad(kUnitsPerTextWord, Ostrel::DWFWorkMeter::eTextWord, "the text model");
    }
    std::string take() {
        // The text is moved out before advance, which reuses _cur's buffer for the next token.
        std::string text = std::move(_cur.text);
        advance();
        return text;
    }
    // A failure at the token taken last (a number that did not read, say).
    [[noreturn]] void failBefore(const std::string& what) const { failAt(_previousLine, what); }

    // The next token when it is a bare word equal to word.
    bool peekWord(const char* word) const {
        // A quoted token never matches, so a string reading node is not the keyword node.
        return !atEnd() && !_cur.quoted && _cur.text == word;
    }
    bool acceptWord(const char* word) {
        if (!peekWord(word)) return false;
        advance();
        return true;
    }
    void expectWord(const char* word) {
        if (!acceptWord(word)) fail(std::string("expected '") + word + "'" + found());
    }
    std::string found() const {
        if (atEnd()) return ", found the end of the file";
        return ", found " + std::string(_cur.quoted ? "a string" : "'" + _cur.text + "'");
    }
    std::string word(const char* what) {
        // Braces are refused as words, so node { fails with "expected a node id".
        if (atEnd() || _cur.quoted || _cur.text == "{" || _cur.text == "}") {
            fail(std::string("expected ") + what + found());
        }
        return take();
    }
    std::string quoted(const char* what) {
        if (atEnd() || !_cur.quoted) fail(std::string("expected ") + what + " in quotes" + found());
        return take();
    }
    // True when the next token is a number (so a list of numbers goes on).
    bool peekNumber() const {
        // Only the first character is tested, so a list ends at a keyword like c or t; a word such
        // as -x counts here and then fails in number.
        if (atEnd() || _cur.quoted || _cur.text.empty()) return false;
        const char c = _cur.text[0];
        return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.';
    }

    template <typename T>
    T number(const char* what) {
        const std::string text = word(what);
        T value{};
        const char* begin = text.c_str();
        const char* end = begin + text.size();
        // from_chars rejects a leading '+', so it is skipped: +2 reads as 2.
        if (*begin == '+') ++begin;
        const auto result = std::from_chars(begin, end, value);
        // The whole word must parse, and a value out of range sets ec: 1.5x, or 3000000000 as a
        // 32-bit int, both fail.
        if (result.ec != std::errc() || result.ptr != end) {
            failBefore(std::string("expected ") + what + ", found '" + text + "'");
        }
        if constexpr (std::is_floating_point_v<T>) {
            // inf or nan parse as floats but are refused here.
            if (!std::isfinite(value)) {
                failBefore(std::string(what) + " '" + text + "' is not a finite number");
            }
        }
        return value;
    }
    template <std::size_t N, typename T>
    void numbers(std::array<T, N>& out, const char* what) {
        // Exactly N values are taken, e.g. 16 for a transform; a shorter list fails on whatever
        // token follows.
        for (T& value : out) value = number<T>(what);
    }
    std::vector<float> floatList() {
        std::vector<float> values;
        while (peekNumber()) values.push_back(number<float>("a number"));
        return values;
    }
    // "name=value" as a bare word; answers the value when the name matches.
    bool acceptSetting(const char* name, int& value) {
        if (atEnd() || _cur.quoted) return false;
        const std::string& text = _cur.text;
        const std::size_t length = std::strlen(name);
        // Example: name lod and word lod=2: size 5 exceeds 4, the prefix matches and text[3] is
        // '=', so 2 is read. lod= alone or lodx=2 do not match, and the word is left for other
        // cases.
        if (text.size() <= length + 1 || text.compare(0, length, name) != 0 || text[length] != '=') {
            return false;
        }
        const char* begin = text.c_str() + length + 1;
        const char* end = text.c_str() + text.size();
        const auto result = std::from_chars(begin, end, value);
        if (result.ec != std::errc() || result.ptr != end) {
            // Once the name matched, a bad value such as lod=2x is an error rather than a
            // mismatch.
            fail("'" + text + "' needs a whole number after '='");
        }
        advance();
        return true;
    }
    void openBrace() { expectWord("{"); }
    bool closeBrace() { return acceptWord("}"); }

    // A child or instanced node named by id, resolved once the whole file is read.
    struct Reference {
        std::size_t node;
        std::string id;
        std::size_t line;
        bool child;  // else the instanced node
    };
    void parseNode(Model& model, std::map<std::string, std::size_t>& ids,
                   std::vector<Reference>& references);
    void parseMaterial(Material& material);
    void parseProperty(Node& node);
    void parseTexture(Texture& texture);
    void parseShapes(std::vector<ShapeSet>& sets);
    void parsePrimitiveSet(std::vector<PrimitiveShapeSet>& sets);

    Lexer _lexer;
    std::size_t _size;  // of the whole text, which bounds what its nodes may carry
    Token _cur;
    std::size_t _previousLine = 1;
};

// Any of the three colours, in any order; a repeated one overwrites the earlier values, and the
// first other word ends the material.
void Parser::parseMaterial(Material& material) {
    for (;;) {
        if (acceptWord("diffuse")) {
            material.hasDiffuse = true;
            numbers(material.diffuse, "a diffuse colour component");
        } else if (acceptWord("specular")) {
            material.hasSpecular = true;
            numbers(material.specular, "a specular colour component");
        } else if (acceptWord("emission")) {
            material.hasEmission = true;
            numbers(material.emission, "an emission colour component");
        } else {
            return;
        }
    }
}

// A kind=<k> property carries only its key: no value follows it in the text.
void Parser::parseProperty(Node& node) {
    Property property;
    int kind = 0;
    if (acceptWord("text")) {
        property.kind = kTextProperty;
        property.key = quoted("a property key");
        property.text = quoted("a text value");
    } else if (acceptWord("int")) {
        property.kind = kIntegerProperty;
        property.key = quoted("a property key");
        property.integer = number<std::int32_t>("a whole number");
    } else if (acceptWord("float")) {
        property.kind = kFloatProperty;
        property.key = quoted("a property key");
        property.real = number<float>("a number");
    } else if (acceptWord("date")) {
        property.kind = kDateProperty;
        property.key = quoted("a property key");
        numbers(property.date, "a date field (16-bit whole number)");
    } else if (acceptSetting("kind", kind)) {
        property.kind = kind;
        property.key = quoted("a property key");
    } else {
        fail("expected a property kind (text, int, float, date or kind=<k>)" + found());
    }
    node.properties.push_back(std::move(property));
}

void Parser::parseTexture(Texture& texture) {
    openBrace();
    // Texture items come in any order and may repeat until the closing brace.
    while (!closeBrace()) {
        if (acceptWord("pixels")) {
            int format = 0;
            if (acceptWord("rgb")) {
                format = kRgbPixels;
            } else if (acceptWord("rgba")) {
                format = kRgbaPixels;
            } else if (!acceptSetting("fmt", format)) {
                fail("expected a pixel format (rgb, rgba or fmt=<k>)" + found());
            }
            texture.hasPixels = true;
            texture.pixelFormat = format;
            texture.width = number<int>("an image width");
            texture.height = number<int>("an image height");
            // A second pixels item replaces the bytes of the first rather than adding to them.
            texture.pixels.clear();
            // Hex digits, in as many words as the writer likes, up to the next keyword.
            while (!atEnd() && !_cur.quoted && !peekWord("}") && !peekWord("file") && !peekWord("matrix")) {
                const std::string& hex = _cur.text;
                if (hex.size() % 2 != 0) fail("pixel bytes must be pairs of hex digits");
                for (std::size_t k = 0; k < hex.size(); k += 2) {
                    const int high = hexValue(hex[k]);
                    const int low = hexValue(hex[k + 1]);
                    if (high < 0 || low < 0) fail("'" + hex + "' is not hex pixel data");
                    texture.pixels.push_back(static_cast<std::uint8_t>(high * 16 + low));
                }
                advance();
            }
        } else if (acceptWord("file")) {
            texture.fileName = quoted("a file name");
        } else if (acceptWord("matrix")) {
            texture.hasMatrix = true;
            numbers(texture.matrix, "a texture matrix value");
        } else {
            fail("expected 'pixels', 'file', 'matrix' or '}'" + found());
        }
    }
}

// A header names the set type, then settings and a material in any order, then a braced list of
// prim items.
void Parser::parseShapes(std::vector<ShapeSet>& sets) {
    ShapeSet set;
    if (acceptWord("strips")) {
        set.type = kTriStripSetType;
    } else if (acceptWord("polylines")) {
        set.type = kPolylineSetType;
    } else if (acceptWord("polygons")) {
        set.type = kPolygonSetType;
    } else if (!acceptSetting("type", set.type)) {
        fail("expected a shape set type (strips, polylines, polygons or type=<k>)" + found());
    }
    for (;;) {
        if (acceptSetting("lod", set.lod) || acceptSetting("nb", set.normalBinding) ||
            acceptSetting("cb", set.colorBinding) || acceptSetting("tb", set.textureBinding)) {
            continue;
        }
        if (acceptWord("material")) {
            set.hasMaterial = true;
            parseMaterial(set.material);
            continue;
        }
        break;
    }
    openBrace();
    while (!closeBrace()) {
        // Each item inside the braces must start with prim; a repeated v, n, c or t replaces that
        // list for the prim.
        expectWord("prim");
        Primitive primitive;
        for (;;) {
            if (acceptWord("v")) {
                primitive.vertices = floatList();
            } else if (acceptWord("n")) {
                primitive.normals = floatList();
            } else if (acceptWord("c")) {
                primitive.colors = floatList();
            } else if (acceptWord("t")) {
                primitive.texCoords = floatList();
            } else {
                break;
            }
        }
        set.primitives.push_back(std::move(primitive));
    }
    sets.push_back(std::move(set));
}

void Parser::parsePrimitiveSet(std::vector<PrimitiveShapeSet>& sets) {
    PrimitiveShapeSet set;
    // Each keyword maps to its type constant; type=<k> covers any other value.
    static const std::pair<const char*, int> kinds[] = {
        {"box", kBoxSetType},       {"cylinder", kCylinderSetType}, {"pyramid", kPyramidSetType},
        {"sphere", kSphereSetType}, {"wedge", kWedgeSetType}};
    bool named = false;
    for (const auto& kind : kinds) {
        if (acceptWord(kind.first)) {
            set.type = kind.second;
            named = true;
            break;
        }
    }
    if (!named && !acceptSetting("type", set.type)) {
        fail("expected a primitive type (box, cylinder, pyramid, sphere, wedge or type=<k>)" + found());
    }
    for (;;) {
        if (acceptSetting("b1", set.binding1) || acceptSetting("b2", set.binding2)) continue;
        if (acceptWord("material")) {
            set.hasMaterial = true;
            parseMaterial(set.material);
            continue;
        }
        break;
    }
    openBrace();
    while (!closeBrace()) {
        expectWord("prim");
        PrimitiveShape primitive;
        for (;;) {
            if (acceptWord("p")) {
                primitive.points = floatList();
            } else if (acceptWord("par")) {
                primitive.parameters = floatList();
            } else if (acceptWord("c")) {
                primitive.colors = floatList();
            } else {
                break;
            }
        }
        set.primitives.push_back(std::move(primitive));
    }
    sets.push_back(std::move(set));
}

void Parser::parseNode(Model& model, std::map<std::string, std::size_t>& ids,
                       std::vector<Reference>& references) {
    Node node;
    // The node will sit at this index, since it is pushed only after its body and nodes never
    // nest.
    const std::size_t index = model.nodes.size();
    const std::size_t idLine = line();
    node.id = word("a node id");
    // The id is registered before the body is read; a second node with the same id fails at the
    // line where that id stands.
    if (!ids.emplace(node.id, index).second) {
        failAt(idLine, "node id '" + node.id + "' is used twice");
    }
    if (acceptWord("assembly")) {
        node.type = kAssemblyType;
    } else if (acceptWord("part")) {
        node.type = kPartType;
    } else if (acceptWord("instance")) {
        node.type = kInstanceType;
    } else if (!acceptSetting("type", node.type)) {
        fail("expected a node kind (assembly, part, instance or type=<k>)" + found());
    }
    node.name = quoted("a node name");
    if (node.type == kInstanceType) {
        expectWord("of");
        const std::size_t at = line();
        // The instanced node may be given later, so only its id and line are kept until parse
        // resolves it.
        references.push_back({index, word("the id of the instanced node"), at, false});
    }
    openBrace();
    while (!closeBrace()) {
        if (acceptWord("units")) {
            node.units = number<int>("a units code");
        } else if (acceptWord("users")) {
            node.users = number<int>("a count of users");
            // The writer writes users only when it is not negative.
            if (node.users < 0) {
                failBefore("the count of users cannot be negative");
            }
        } else if (acceptWord("bbox")) {
            node.hasBBox = true;
            numbers(node.bbox, "a bounding box coordinate");
        } else if (acceptWord("transform")) {
            std::array<float, 16> matrix{};
            numbers(matrix, "a transform value");
            // Each transform line adds a matrix; composeTransforms merges them after the whole
            // text is read.
            node.transforms.push_back(matrix);
        } else if (acceptWord("material")) {
            node.hasMaterial = true;
            parseMaterial(node.material);
        } else if (acceptWord("property")) {
            parseProperty(node);
        } else if (acceptWord("texture")) {
            node.hasTexture = true;
            parseTexture(node.texture);
        } else if (peekWord("child")) {
            // The type is checked before advance so the error points at the child keyword itself.
            if (node.type != kAssemblyType) fail("only an assembly has children");
            advance();
            const std::size_t at = line();
            references.push_back({index, word("the id of a child node"), at, true});
        } else if (peekWord("shapes") || peekWord("primset") || peekWord("exact")) {
            // Example: exact 2 { shapes strips {...} } sets the test to 2 and fills exactShapes
            // rather than shapes.
            if (node.type != kPartType) fail("only a part has shape sets or exact geometry");
            if (acceptWord("shapes")) {
                parseShapes(node.shapes);
            } else if (acceptWord("primset")) {
                parsePrimitiveSet(node.primitiveShapes);
            } else {
                advance();
                node.exactTest = number<int>("an exact geometry test (1, 2 or 3)");
                if (node.exactTest < 1 || node.exactTest > 3) {
                    failBefore("the exact geometry test must be 1, 2 or 3");
                }
                openBrace();
                while (!closeBrace()) {
                    expectWord("shapes");
                    parseShapes(node.exactShapes);
                }
            }
        } else {
            // The text ended inside a node's braces.
            if (atEnd()) fail("expected '}'" + found());
            fail("unknown node item" + found());
        }
    }
    // Pushed last, so index above matches this node's position in model.nodes.
    model.nodes.push_back(std::move(node));
}

Model Parser::parse(const LoadProgress& progress, const PlacementCheck& placements) {
    Model model;
    std::map<std::string, std::size_t> ids;
    std::vector<Reference> references;  // in node order
    std::string rootId;
    std::size_t rootLine = 0;

    // The header must be the two words jtstandin and 1; anything else fails before any node is
    // read.
    if (!acceptWord("jtstandin")) fail("a text model begins with 'jtstandin 1'");
    if (!acceptWord("1")) fail("unsupported text model version" + found());
    while (!atEnd()) {
        if (acceptWord("node")) {
            parseNode(model, ids, references);
        } else if (acceptWord("root")) {
            if (!rootId.empty()) fail("the root is given twice");
            rootLine = line();
            rootId = word("the id of the root node");
        } else {
            fail("expected 'node' or 'root'" + found());
        }
    }
    // The failure points at the end token's line, that of the last token.
    if (rootId.empty()) failAt(line(), "the model names no root");
    const auto root = ids.find(rootId);
    if (root == ids.end()) failAt(rootLine, "unknown root node '" + rootId + "'");
    model.root = root->second;

    // A found root means at least one node exists, so total is never zero in the division below.
    const std::size_t total = model.nodes.size();
    std::size_t next = 0;
    for (std::size_t n = 0; n < total; ++n) {
        // References are pushed in node order, so one cursor walks them beside n: ids held by
        // nodes 0, 0 and 2 are taken two at n=0, none at n=1 and one at n=2.
        for (; next < references.size() && references[next].node == n; ++next) {
            const Reference& reference = references[next];
            const auto found = ids.find(reference.id);
            if (found == ids.end()) {
                failAt(reference.line, std::string(reference.child ? "unknown child node '"
                                                                   : "unknown instanced node '") +
                                           reference.id + "'");
            }
            if (reference.child) {
                model.nodes[n].children.push_back(found->second);
            } else {
                model.nodes[n].original = found->second;
            }
        }
        // Progress runs per node as a percentage: with 4 nodes it reports 25, 50, 75 and 100; a
        // false answer stops the load.
        if (!progress(static_cast<int>(100 * (n + 1) / total))) {
            throw LoadStopped();
        }
    }
    // The nodes are read as the text is, so the count comes once they are linked,
    // before anything is made of them.
    const Placements placed = countPlacements(model, _size);
    // The caller's check sees the placement count first; refusal throws PlacementRefused carrying
    // that count.
    if (!placements(placed.nodes)) throw PlacementRefused(placed.nodes);
    const std::string fault = placedTextFault(placed, _size);
    // A budget fault is reported against the heaviest node's id.
    if (!fault.empty()) throw ModelError("node '" + model.nodes[placed.heaviest].id + "': " + fault);
    // Placing a node then costs one matrix, however many transform lines it has.
    composeTransforms(model);
    return model;
}

// Writer helpers: numbers in their shortest exact form, independent of the locale.
template <typename T>
void putNumber(std::ostream& out, T value) {
    char buffer[64];
    // to_chars writes the shortest form that reads back to the same value, with '.' whatever the
    // locale.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.write(buffer, result.ptr - buffer);
}

template <typename Container>
void putNumbers(std::ostream& out, const Container& values) {
    for (const auto& value : values) {
        // Each value gets a leading space, so lists follow their keyword on the same line.
        out << ' ';
        putNumber(out, value);
    }
}

void putString(std::ostream& out, const std::string& text) {
    static const char digits[] = "0123456789abcdef";
    out << '"';
    for (char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        // Mirrors the lexer's escapes: a quote or backslash gets a backslash, and a byte outside
        // 32..126 becomes \xHH, e.g. a newline becomes \x0a.
        if (c == '"' || c == '\\') {
            out << '\\' << c;
        } else if (byte < 32 || byte > 126) {
            out << "\\x" << digits[byte >> 4] << digits[byte & 15];
        } else {
            out << c;
        }
    }
    out << '"';
}

void putMaterial(std::ostream& out, const Material& material) {
    // Starts with a space, so callers put it after other words on the same line.
    out << " material";
    if (material.hasDiffuse) {
        out << " diffuse";
        putNumbers(out, material.diffuse);
    }
    if (material.hasSpecular) {
        out << " specular";
        putNumbers(out, material.specular);
    }
    if (material.hasEmission) {
        out << " emission";
        putNumbers(out, material.emission);
    }
}

void putShapes(std::ostream& out, const ShapeSet& set) {
    out << "  shapes";
    switch (set.type) {
        case kTriStripSetType: out << " strips"; break;
        case kPolylineSetType: out << " polylines"; break;
        case kPolygonSetType: out << " polygons"; break;
        default: out << " type=" << set.type; break;
    }
    // All four settings are always written, defaults included, so a reload sets the same values.
    out << " lod=" << set.lod << " nb=" << set.normalBinding << " cb=" << set.colorBinding
        << " tb=" << set.textureBinding;
    if (set.hasMaterial) putMaterial(out, set.material);
    out << " {\n";
    for (const Primitive& primitive : set.primitives) {
        out << "    prim";
        if (!primitive.vertices.empty()) {
            out << " v";
            putNumbers(out, primitive.vertices);
        }
        if (!primitive.normals.empty()) {
            out << " n";
            putNumbers(out, primitive.normals);
        }
        if (!primitive.colors.empty()) {
            out << " c";
            putNumbers(out, primitive.colors);
        }
        if (!primitive.texCoords.empty()) {
            out << " t";
            putNumbers(out, primitive.texCoords);
        }
        out << '\n';
    }
    out << "  }\n";
}

void putPrimitiveSet(std::ostream& out, const PrimitiveShapeSet& set) {
    // The type is always written as type=<k>, which parsePrimitiveSet accepts for any value.
    out << "  primset type=" << set.type << " b1=" << set.binding1 << " b2=" << set.binding2;
    if (set.hasMaterial) putMaterial(out, set.material);
    out << " {\n";
    for (const PrimitiveShape& primitive : set.primitives) {
        // p and par are written even when empty; floatList then reads zero numbers and the prim
        // still loads.
        out << "    prim p";
        putNumbers(out, primitive.points);
        out << " par";
        putNumbers(out, primitive.parameters);
        if (!primitive.colors.empty()) {
            out << " c";
            putNumbers(out, primitive.colors);
        }
        out << '\n';
    }
    out << "  }\n";
}

void putTexture(std::ostream& out, const Texture& texture) {
    static const char digits[] = "0123456789abcdef";
    out << "  texture {";
    if (texture.hasPixels) {
        out << " pixels fmt=" << texture.pixelFormat << ' ' << texture.width << ' ' << texture.height;
        std::size_t k = 0;
        for (std::uint8_t byte : texture.pixels) {
            // A line break and indent before every 32 bytes, that is 64 hex digits per line.
            if (k++ % 32 == 0) out << "\n   ";
            out << digits[byte >> 4] << digits[byte & 15];
        }
    }
    // An empty file name is left out.
    if (!texture.fileName.empty()) {
        out << " file ";
        putString(out, texture.fileName);
    }
    if (texture.hasMatrix) {
        out << " matrix";
        putNumbers(out, texture.matrix);
    }
    out << " }\n";
}

}  // namespace

bool TextModelLoader::recognises(const unsigned char* data, std::size_t size) const {
    // The signature's word followed by white space; the version is checked by the load.
    static const char word[] = "jtstandin";
    const std::size_t length = sizeof word - 1;
    // Exactly nine bytes is too short: a character must follow the word.
    if (size <= length || std::memcmp(data, word, length) != 0) {
        return false;
    }
    // "jtstandin 1" is recognised; "jtstandin" followed by a newline is not.
    return data[length] == ' ' || data[length] == '\t';
}

Model TextModelLoader::load(const ModelSource& source, const LoadProgress& progress,
                            const PlacementCheck& placements) const {
    // The meter is sized by the source's byte count before parsing starts.
    LoadMeter meter(source.size());
    Parser parser(source);
    // The caller's check is asked first; the meter hears the count only when it is accepted.
    return parser.parse(progress, [&placements, &meter](double placed) {
        if (!placements(placed)) return false;
        meter.placed(placed);
        return true;
    });
}

void writeTextModel(const Model& model, std::ostream& out, bool tessellateExact) {
    // Keep the loader's ids when they are usable words, each used once.
    std::vector<std::string> ids(model.nodes.size());
    std::map<std::string, std::size_t> seen;
    // All or nothing: one empty, repeated or unwritable id renames every node n0, n1, ..., so a
    // generated name never clashes with a kept one.
    bool usable = true;
    for (std::size_t i = 0; i < model.nodes.size() && usable; ++i) {
        const std::string& id = model.nodes[i].id;
        usable = !id.empty() && seen.emplace(id, i).second;
        for (char c : id) {
            const unsigned char byte = static_cast<unsigned char>(c);
            // Excludes bytes that would end or split a bare word in the lexer, space and control
            // bytes among them.
            if (byte <= 32 || byte > 126 || c == '"' || c == '#' || c == '{' || c == '}') usable = false;
        }
    }
    for (std::size_t i = 0; i < model.nodes.size(); ++i) {
        ids[i] = usable ? model.nodes[i].id : "n" + std::to_string(i);
    }

    out << kTextModelSignature << '\n';
    for (std::size_t i = 0; i < model.nodes.size(); ++i) {
        const Node& node = model.nodes[i];
        out << "node " << ids[i];
        switch (node.type) {
            case kAssemblyType: out << " assembly "; break;
            case kPartType: out << " part "; break;
            case kInstanceType: out << " instance "; break;
            default: out << " type=" << node.type << ' '; break;
        }
        putString(out, node.name);
        // Instances name their node by the written id, which may come later in the text; the
        // parser resolves it after reading everything.
        if (node.type == kInstanceType) out << " of " << ids[node.original];
        out << " {\n";
        // units 0 and a negative users count are left out.
        if (node.units != 0) out << "  units " << node.units << '\n';
        if (node.users >= 0) out << "  users " << node.users << '\n';
        if (node.hasBBox) {
            out << "  bbox";
            putNumbers(out, node.bbox);
            out << '\n';
        }
        for (const auto& matrix : node.transforms) {
            out << "  transform";
            putNumbers(out, matrix);
            out << '\n';
        }
        if (node.hasMaterial) {
            // The extra space and putMaterial's own leading space give the item a two-space
            // indent.
            out << ' ';
            putMaterial(out, node.material);
            out << '\n';
        }
        for (const Property& property : node.properties) {
            out << "  property ";
            switch (property.kind) {
                case kTextProperty:
                    out << "text ";
                    putString(out, property.key);
                    out << ' ';
                    putString(out, property.text);
                    break;
                case kIntegerProperty:
                    out << "int ";
                    putString(out, property.key);
                    out << ' ' << property.integer;
                    break;
                case kFloatProperty:
                    out << "float ";
                    putString(out, property.key);
                    out << ' ';
                    putNumber(out, property.real);
                    break;
                case kDateProperty:
                    out << "date ";
                    putString(out, property.key);
                    putNumbers(out, property.date);
                    break;
                default:
                    // Any kind other than the four named ones is written as kind=<k> with its key
                    // only, as parseProperty reads it back.
                    out << "kind=" << property.kind << ' ';
                    putString(out, property.key);
                    break;
            }
            out << '\n';
        }
        if (node.hasTexture) putTexture(out, node.texture);
        for (std::size_t child : node.children) out << "  child " << ids[child] << '\n';
        for (const ShapeSet& set : node.shapes) putShapes(out, set);
        for (const PrimitiveShapeSet& set : node.primitiveShapes) putPrimitiveSet(out, set);
        // exactTest 0 means no exact geometry; with tessellateExact the exact sets become plain
        // shape sets and the test number is dropped.
        if (node.exactTest != 0) {
            if (tessellateExact) {
                for (const ShapeSet& set : node.exactShapes) putShapes(out, set);
            } else {
                out << "  exact " << node.exactTest << " {\n";
                for (const ShapeSet& set : node.exactShapes) putShapes(out, set);
                out << "  }\n";
            }
        }
        out << "}\n";
    }
    // The root comes last; parse accepts root anywhere among the nodes.
    out << "root " << ids[model.root] << '\n';
}

}  // namespace jtk
