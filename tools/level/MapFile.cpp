/*
 * MapFile.cpp - reading ".map" text into entities, brushes and faces.
 */
#include "MapFile.h"

#include <ctype.h>
#include <stdlib.h>

namespace level {

// Value returns a reference, so a missing key needs an empty string that outlives the call; this
// static one serves every entity.
static const std::string Empty;

// The pairs are scanned in file order, so with a repeated key the first pair wins. The reference
// points into pairs and stays valid only until pairs changes.
const std::string &MapEntity::Value(const std::string &key) const
{
    for (const auto &p : pairs)
        if (p.first == key)
            return p.second;
    return Empty;
}

// Has tells a key written with an empty value from a key never written, which Value alone cannot.
bool MapEntity::Has(const std::string &key) const
{
    for (const auto &p : pairs)
        if (p.first == key)
            return true;
    return false;
}

namespace {

// A quoted "{" or "}" is text, not a brace. The Parser tests quoted for that reason, and line is
// where the token starts so messages can name it.
struct Token {
    std::string text;
    bool        quoted = false;
    int         line = 0;
};

/* Words split at white space; quoted strings whole; "//" to the end of the
   line skipped.  Brackets glued to numbers, as some editors write
   "(0 0 0)", are split off. */
class Lexer {
public:
    explicit Lexer(const std::string &t) : text(t) {}

    // Tokens pushed back by Push or SplitBrackets come out first, newest first, before any new
    // text is read.
    bool Next(Token &tok)
    {
        if (!pending.empty()) {
            tok = pending.back();
            pending.pop_back();
            return true;
        }
        SkipSpace();
        if (pos >= text.size())
            return false;
        tok = Token();
        tok.line = line;
        if (text[pos] == '"') {
            size_t end = text.find('"', pos + 1);
            if (end == std::string::npos)
                end = text.size();
            tok.text = text.substr(pos + 1, end - pos - 1);
            tok.quoted = true;
            // An unterminated quote takes the rest of the text. Here pos lands one past the end,
            // and the next call's pos >= size test ends the stream.
            pos = end + 1;
            return true;
        }
        // A bare word runs to the next white space. A "//" or a quote glued to a word therefore
        // stays part of that word.
        size_t start = pos;
        while (pos < text.size() && !isspace((unsigned char)text[pos]))
            pos++;
        tok.text = text.substr(start, pos - start);
        SplitBrackets(tok);
        return true;
    }

    void Push(const Token &tok) { pending.push_back(tok); }
    int  Line() const { return line; }

private:
    // Newlines are counted only here. A "//" comment stops at its newline without taking it, so
    // the next pass of the loop counts that line.
    void SkipSpace()
    {
        while (pos < text.size()) {
            if (text[pos] == '\n')
                line++;
            if (isspace((unsigned char)text[pos]))
                pos++;
            else if (text.compare(pos, 2, "//") == 0)
                while (pos < text.size() && text[pos] != '\n')
                    pos++;
            else
                break;
        }
    }

    // The whole string must parse as one number: "0" and "-1.5" pass, "0)" does not.
    static bool Numeric(const std::string &s)
    {
        if (s.empty())
            return false;
        char *end = nullptr;
        strtod(s.c_str(), &end);
        return *end == 0;
    }

    // At most one bracket is split from a token, and the split-off part is pushed back with the
    // same line. For example, "(0" returns "(" now and "0" next; "0)" returns "0" now and ")"
    // next.
    void SplitBrackets(Token &tok)
    {
        std::string &s = tok.text;
        if (s.size() < 2)
            return;
        char first = s[0], last = s.back();
        if ((first == '(' || first == '[') && Numeric(s.substr(1))) {
            Token rest = tok;
            rest.text = s.substr(1);
            s.resize(1);
            Push(rest);
        } else if ((last == ')' || last == ']') && Numeric(s.substr(0, s.size() - 1))) {
            Token bracket = tok;
            bracket.text = std::string(1, last);
            s.pop_back();
            Push(bracket);
        }
    }

    // Only a reference is kept, so the string given to the constructor must outlive the Lexer.
    const std::string &text;
    size_t             pos = 0;
    int                line = 1;
    std::vector<Token> pending;
};

class Parser {
public:
    // Each failure writes its message into err, which the caller owns.
    Parser(const std::string &text, std::string &err) : lex(text), error(err) {}

    // Only entities may appear at the top level. Empty text succeeds with no entities.
    bool Map(MapFile &map)
    {
        Token tok;
        while (lex.Next(tok)) {
            if (tok.text != "{" || tok.quoted)
                return Fail(tok.line, "expected \"{\" to open an entity");
            MapEntity e;
            e.line = tok.line;
            if (!Entity(e))
                return false;
            map.entities.push_back(std::move(e));
        }
        return true;
    }

private:
    // Fail always returns false, so callers can return its result directly.
    bool Fail(int line, const std::string &what)
    {
        error = "line " + std::to_string(line) + ": " + what;
        return false;
    }

    bool Expect(const char *text)
    {
        Token tok;
        if (!lex.Next(tok))
            return Fail(lex.Line(), std::string("unexpected end of file, expected \"") + text + "\"");
        if (tok.text != text || tok.quoted)
            return Fail(tok.line, std::string("expected \"") + text + "\", found \"" + tok.text + "\"");
        return true;
    }

    // strtod accepts "inf" and "nan", so isfinite is what rejects them. Empty text and trailing
    // characters are refused as well.
    bool Number(double &v)
    {
        Token tok;
        if (!lex.Next(tok))
            return Fail(lex.Line(), "unexpected end of file, expected a number");
        char *end = nullptr;
        v = strtod(tok.text.c_str(), &end);
        if (tok.text.empty() || *end != 0 || !isfinite(v))
            return Fail(tok.line, "expected a number, found \"" + tok.text + "\"");
        return true;
    }

    bool Point(V3 &p)
    {
        return Expect("(") && Number(p.x) && Number(p.y) && Number(p.z) && Expect(")");
    }

    bool Axis(V3 &axis, double &shift)
    {
        return Expect("[") && Number(axis.x) && Number(axis.y) && Number(axis.z) &&
               Number(shift) && Expect("]");
    }

    /* Up to three numbers that end a face line: contents, flags, value. */
    void Trailing(MapFace &f, int line)
    {
        // Only integer tokens on the face's starting line count, read in turn as contents, flags
        // and value. The first token that is not one, such as the next face's "(", is pushed back.
        // So "... 1 1 5 0" followed by a new line sets contents 5 and flags 0 and leaves value as
        // it was.
        int  *slots[3] = { &f.contents, &f.flags, &f.value };
        Token tok;
        for (int i = 0; i < 3 && lex.Next(tok); i++) {
            char *end = nullptr;
            long  v = strtol(tok.text.c_str(), &end, 10);
            if (tok.line != line || tok.quoted || tok.text.empty() || *end != 0) {
                lex.Push(tok);
                return;
            }
            *slots[i] = (int)v;
        }
    }

    // After the three points and the texture, one token is peeked: "[" selects the Valve form with
    // two axes, and anything else selects two plain offsets. Rotation and scales follow in both
    // forms.
    bool Face(MapFace &f)
    {
        Token tok;
        for (V3 &p : f.points)
            if (!Point(p))
                return false;
        if (!lex.Next(tok) || tok.text.empty())
            return Fail(lex.Line(), "expected a texture name");
        f.texture = tok.text;
        if (!lex.Next(tok))
            return Fail(lex.Line(), "unexpected end of file in a face");
        // The peeked token is pushed back so that Axis or Number reads it again.
        lex.Push(tok);
        if (tok.text == "[") {
            f.valve = true;
            if (!Axis(f.axis[0], f.shift[0]) || !Axis(f.axis[1], f.shift[1]))
                return false;
        } else if (!Number(f.shift[0]) || !Number(f.shift[1])) {
            return false;
        }
        if (!Number(f.rotation) || !Number(f.scale[0]) || !Number(f.scale[1]))
            return false;
        Trailing(f, f.line);
        return true;
    }

    bool Brush(MapBrush &b)
    {
        Token tok;
        while (lex.Next(tok)) {
            if (tok.text == "}" && !tok.quoted)
                return true;
            if (tok.text != "(")
                return Fail(tok.line, "expected a face or \"}\" in a brush, found \"" + tok.text + "\"");
            // The "(" goes back so that Face's first Point can expect it.
            lex.Push(tok);
            MapFace f;
            f.line = tok.line;
            if (!Face(f))
                return false;
            b.faces.push_back(std::move(f));
        }
        return Fail(lex.Line(), "unexpected end of file in a brush");
    }

    // A quoted token is a key and must be followed by a quoted value; a repeated key is appended
    // again. An unquoted "{" opens a brush, and Brush refuses a nested "{".
    bool Entity(MapEntity &e)
    {
        Token tok, value;
        while (lex.Next(tok)) {
            if (tok.quoted) {
                if (!lex.Next(value) || !value.quoted)
                    return Fail(tok.line, "key \"" + tok.text + "\" has no quoted value");
                e.pairs.emplace_back(tok.text, value.text);
            } else if (tok.text == "}") {
                return true;
            } else if (tok.text == "{") {
                MapBrush b;
                b.line = tok.line;
                if (!Brush(b))
                    return false;
                e.brushes.push_back(std::move(b));
            } else {
                return Fail(tok.line, "unexpected \"" + tok.text + "\" in an entity");
            }
        }
        return Fail(lex.Line(), "unexpected end of file in an entity");
    }

    Lexer        lex;
    std::string &error;
};

}

// entities is cleared before parsing. On failure it keeps the entities completed before the bad
// line.
bool Map_Parse(const std::string &text, MapFile &map, std::string &error)
{
    /* Some editors start the file with a UTF-8 byte-order mark. */
    static const std::string Bom = "\xEF\xBB\xBF";
    // Each call strips one mark and parses the remaining text.
    if (text.compare(0, Bom.size(), Bom) == 0) {
        std::string rest = text.substr(Bom.size());
        return Map_Parse(rest, map, error);
    }
    Parser p(text, error);
    map.entities.clear();
    return p.Map(map);
}

}
