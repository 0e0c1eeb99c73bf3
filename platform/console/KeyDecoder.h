// Turns the bytes a host terminal sends into DOS keys: UTF-8 into code page
// 437, the arrow-key escape sequences into extended keys, CR LF into one
// Enter. Pure: the bytes come from a ByteSource, so tests feed it directly.
#pragma once

#include <cstdint>

#include "platform/console/KeyCodes.h"

namespace platform::console {

enum class KeyKind {
    character,  // code: a code page 437 character (0x20 and above)
    extended,   // code: the scan code (Up 72, Down 80)
    enter,
    backspace,
    escape,
    control,  // code: another control byte (Tab, Ctrl-A ...)
    ctrlBreak,
    end  // no more input
};

struct KeyEvent {
    KeyKind kind = KeyKind::end;
    uint8_t code = 0;
};

// The character a line gets for a typed character that code page 437 has no
// form of (0x7F, a glyph no 8.3 name or path holds): dropping it instead
// could turn the name typed into another one.
constexpr uint8_t kNoCodePageForm = 0x7F;

// Where the decoder takes its bytes from.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // The next byte, waiting as long as it takes; -1 at the end of input.
    virtual int next() = 0;
    // The next byte if one arrives within a short time (the bare-Esc
    // timeout); -1 when none does.
    virtual int nextSoon() = 0;
};

// Decoder state that outlives one key: a byte read ahead and whether the
// last line end was a CR (so that its LF is not a second Enter).
class KeyDecoder {
  public:
    // The next key; bytes that form no key (unknown escape sequences, broken
    // UTF-8) are dropped whole. A character code page 437 lacks, or has only
    // as a control glyph, arrives as kNoCodePageForm.
    KeyEvent next(ByteSource& source);
    // Forgets the read-ahead byte and the CR memory.
    void reset();

  private:
    int take(ByteSource& source);
    int takeSoon(ByteSource& source);
    bool escapeSequence(ByteSource& source, KeyEvent& key);
    bool utf8Character(ByteSource& source, int lead, KeyEvent& key);

    int pushedBack_ = -1;
    bool lastWasCr_ = false;
};

}  // namespace platform::console
