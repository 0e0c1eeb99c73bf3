#include "platform/console/KeyDecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::console::KeyEvent;
using platform::console::KeyKind;

// Bytes of a string; a '|' in the text stands for a pause longer than the
// bare-Esc wait (nextSoon sees nothing there).
class ScriptSource : public platform::console::ByteSource {
  public:
    explicit ScriptSource(std::string bytes) : bytes_(std::move(bytes)) {}
    int next() override {
        if (at_ < bytes_.size() && bytes_[at_] == '|') ++at_;
        if (at_ >= bytes_.size()) return -1;
        return static_cast<unsigned char>(bytes_[at_++]);
    }
    int nextSoon() override {
        if (at_ < bytes_.size() && bytes_[at_] == '|') return -1;
        return next();
    }

  private:
    std::string bytes_;
    size_t at_ = 0;
};

std::string describe(const KeyEvent& key) {
    switch (key.kind) {
        case KeyKind::character:
            return std::string(1, static_cast<char>(key.code));
        case KeyKind::extended:
            return "<" + std::to_string(key.code) + ">";
        case KeyKind::enter:
            return "<enter>";
        case KeyKind::backspace:
            return "<bs>";
        case KeyKind::escape:
            return "<esc>";
        case KeyKind::control:
            return "<^" + std::to_string(key.code) + ">";
        case KeyKind::ctrlBreak:
            return "<break>";
        case KeyKind::end:
            return "<end>";
    }
    return "?";
}

std::string decodeAll(const std::string& bytes) {
    ScriptSource source(bytes);
    platform::console::KeyDecoder decoder;
    std::string keys;
    for (;;) {
        KeyEvent key = decoder.next(source);
        keys += describe(key);
        if (key.kind == KeyKind::end) return keys;
    }
}

TEST(KeyDecoder, DecodesTheKeysOfAHostTerminal) {
    struct Case {
        std::string bytes, keys;
    } cases[] = {
        {"dir\r", "dir<enter>"},
        {"a\r\nb\n\rc", "a<enter>b<enter><enter>c"},
        {"\r\r\n", "<enter><enter>"},
        {"x\x08y\x7F", "x<bs>y<bs>"},
        {"\x1b[A\x1b[B\x1bOA\x1bOB", "<72><80><72><80>"},
        {"H P", "H P"},
        {"\x1b[1;5A\x1b[15~\x1bOPz", "z"},  // other sequences are dropped whole
        {"\x1b", "<esc>"},
        {"\x1b|[A", "<esc>[A"},  // a late "[" is a character of its own
        {"\x1bx", "<esc>x"},
        {"\x1b\x1b[A", "<esc><72>"},
        {"\x03", "<break>"},
        {"\t\x01", "<^9><^1>"},
        {"caf\xC3\xA9", "caf\x82"},  // e acute is 0x82 in code page 437
        {"\xE2\x95\x90", "\xCD"},    // U+2550
        // Characters without a code page 437 form, or only a control glyph
        // (the smiling face, the house), stand as 0x7F in the line.
        {"\xE2\x82\xAC!", "\x7F!"},                // euro
        {"\xF0\x9F\x98\x80ok", "\x7Fok"},          // emoji
        {"\xE2\x98\xBA\xE2\x8C\x82", "\x7F\x7F"},  // U+263A, U+2302
        {"\xC3(\x80\xFF.", "(."},                  // broken UTF-8 dropped
        {"\xC1\x81|a", "a"},                       // overlong form of "A" dropped
        {"\xE0\x81\x81\xED\xA0\x80"
         "b",
         "b"},  // overlong 3-byte form, a surrogate
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodeAll(c.bytes), c.keys + "<end>") << "bytes \"" << c.bytes << "\"";
    }
}

}  // namespace
