/*
 * Pulls bytes from a ByteSource until they make a key, and returns one key per call of next. Plain
 * bytes are decided in next itself; ESC and bytes from 0x80 up go to escapeSequence and
 * utf8Character, which take the bytes that follow. A byte read too far waits in pushedBack_ and is
 * taken before the source is asked again. That byte and the CR flag carry over between calls, so a
 * new input needs reset first.
 */
#include "platform/console/KeyDecoder.h"

#include "platform/names/CodePage.h"

namespace platform::console {

namespace {

constexpr int kEsc = 0x1B;

bool isContinuation(int byte) {
    return byte >= 0x80 && byte < 0xC0;
}

}  // namespace

void KeyDecoder::reset() {
    pushedBack_ = -1;
    lastWasCr_ = false;
}

int KeyDecoder::take(ByteSource& source) {
    if (pushedBack_ >= 0) {
        int byte = pushedBack_;
        pushedBack_ = -1;
        return byte;
    }
    return source.next();
}

int KeyDecoder::takeSoon(ByteSource& source) {
    if (pushedBack_ >= 0) return take(source);
    return source.nextSoon();
}

KeyEvent KeyDecoder::next(ByteSource& source) {
    for (;;) {
        int byte = take(source);
        // The flag is saved before this byte overwrites it: CR LF gives one Enter, but CR, "x", LF
        // gives two.
        bool afterCr = lastWasCr_;
        lastWasCr_ = byte == '\r';
        KeyEvent key;
        if (byte < 0) return {KeyKind::end, 0};
        if (byte == 0x03) return {KeyKind::ctrlBreak, 0};
        if (byte == '\r') return {KeyKind::enter, kKeyEnter};
        if (byte == '\n') {
            if (afterCr) continue;
            return {KeyKind::enter, kKeyEnter};
        }
        if (byte == 0x08 || byte == 0x7F) return {KeyKind::backspace, 8};
        if (byte == kEsc) {
            if (escapeSequence(source, key)) return key;
            continue;
        }
        if (byte < 0x20) return {KeyKind::control, static_cast<uint8_t>(byte)};
        if (byte < 0x80) return {KeyKind::character, static_cast<uint8_t>(byte)};
        if (utf8Character(source, byte, key)) return key;
    }
}

// After ESC: "[" or "O" start a sequence, anything else (or nothing soon)
// makes the ESC a key of its own. False when the sequence is dropped.
bool KeyDecoder::escapeSequence(ByteSource& source, KeyEvent& key) {
    int introducer = takeSoon(source);
    if (introducer != '[' && introducer != 'O') {
        // The byte is the start of the next key. A -1 from the timeout leaves the slot empty,
        // since negative means no byte.
        pushedBack_ = introducer;
        key = {KeyKind::escape, 27};
        return true;
    }
    int final = take(source);
    // Parameters make it another key: ESC [ 1 ; 5 A is read to its end and dropped, not taken for
    // Up.
    bool bare = true;
    if (introducer == '[') {
        // Parameter and intermediate bytes run up to the final byte 0x40-0x7E.
        while (final >= 0x20 && final < 0x40) {
            bare = false;
            final = take(source);
        }
    }
    if (final < 0) return false;
    if (bare && final == 'A') {
        key = {KeyKind::extended, kScanUp};
        return true;
    }
    if (bare && final == 'B') {
        key = {KeyKind::extended, kScanDown};
        return true;
    }
    return false;
}

bool KeyDecoder::utf8Character(ByteSource& source, int lead, KeyEvent& key) {
    int length = 0;
    char32_t cp = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        cp = lead & 0x07;
    } else {
        return false;  // a stray continuation byte or an invalid lead
    }
    for (int i = 1; i < length; ++i) {
        int byte = take(source);
        if (!isContinuation(byte)) {
            // A broken character must not swallow the byte after it: C3 followed by "a" still
            // delivers the "a".
            pushedBack_ = byte;
            return false;
        }
        cp = (cp << 6) | static_cast<char32_t>(byte & 0x3F);
    }
    // Overlong forms and surrogates are broken UTF-8, not characters.
    constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    // C0 80 decodes to 0, below the 0x80 that a two-byte form must reach, and is dropped.
    if (cp < kLeast[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return false;
    std::optional<uint8_t> code = names::fromUnicode(cp);
    key = {KeyKind::character, code && *code >= 0x80 ? *code : kNoCodePageForm};
    return true;
}

}  // namespace platform::console
