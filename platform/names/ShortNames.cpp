// How a folder's aliases are made fast. Every candidate alias belongs to one
// group (the base as cut for the tail's width, the number of digits, the
// extension), and since names are only ever added, each group keeps the
// first number not yet known to be taken: a folder of n names is named in
// O(n log n), the sort included. No string is made per name: characters
// are looked up in a byte table, bases, group keys and candidates are
// packed names, and the groups' counters sit in a flat open-addressing
// table grown as groups come; only non-ASCII names go through the code
// page conversion.
#include "platform/names/ShortNames.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <numeric>

#include "platform/names/CodePage.h"

namespace platform::names {

namespace {

constexpr std::string_view kRefusedInNames = "\"*+,./:;<=>?[\\]|";

// What each byte may be in a name, looked up once per character of every
// name a listing reads: a name character, and the byte it becomes in an
// alias after DOS upper case (refused characters there become '_').
struct CharTable {
    bool nameChar[256] = {};
    char inAlias[256] = {};
};

constexpr CharTable makeCharTable() {
    CharTable t;
    for (int b = 0; b < 256; ++b) {
        bool refused = false;
        for (char r : kRefusedInNames) refused = refused || static_cast<unsigned char>(r) == b;
        t.nameChar[b] = b >= 0x80 || (b > 0x20 && b < 0x7F && !refused);
        t.inAlias[b] = t.nameChar[b] ? static_cast<char>(b) : '_';
    }
    return t;
}

constexpr CharTable kChars = makeCharTable();

bool isNameChar(char c) {
    return kChars.nameChar[static_cast<unsigned char>(c)];
}

// A character of an alias: refused characters become '_'.
char aliasChar(char c) {
    return kChars.inAlias[static_cast<unsigned char>(c)];
}

// Writes one field of the 11-character form into out[0, width): a search
// matches every entry of a directory against it, so it builds no string.
void fieldInto(std::string_view text, size_t width, char* out) {
    size_t at = 0;
    for (char c : text) {
        if (at == width) break;
        if (c == '*') {
            while (at < width) out[at++] = '?';
            break;
        }
        out[at++] = names::dosUpper(c);
    }
    while (at < width) out[at++] = ' ';
}

}  // namespace

bool isShortName(std::string_view name) {
    size_t dot = name.find('.');
    std::string_view base = name.substr(0, dot);
    std::string_view ext =
        dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
    if (dot != std::string_view::npos && ext.empty()) return false;
    return std::all_of(base.begin(), base.end(), isNameChar) &&
           std::all_of(ext.begin(), ext.end(), isNameChar);
}

std::string cutToShortName(std::string_view name) {
    size_t dot = name.find('.');
    if (dot != std::string_view::npos && name.find('.', dot + 1) != std::string_view::npos)
        return std::string(name);
    // Only length is cut: a name with a drive, a folder or a character DOS
    // refuses stays as it is for the check to refuse, never cut into another.
    for (size_t i = 0; i < name.size(); ++i)
        if (i != dot && !isNameChar(name[i])) return std::string(name);
    std::string_view base = name.substr(0, dot);
    std::string cut(base.substr(0, 8));
    if (dot != std::string_view::npos) cut.append(".").append(name.substr(dot + 1, 3));
    return cut;
}

bool isShortHostName(std::string_view hostName) {
    bool ascii = std::all_of(hostName.begin(), hostName.end(),
                             [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return ascii && isShortName(hostName);
}

namespace {

// An alias basis held in place: at most 8 and 3 characters.
struct Basis {
    char base[8];
    char extension[3];
    uint8_t baseSize = 0;
    uint8_t extensionSize = 0;
};

// The basis of a name in code page 437. Blanks go, and dots before anything
// else; the base is what comes before the first dot left, the extension what
// follows the last.
void basisOfText(std::string_view text, Basis& out) {
    out.baseSize = out.extensionSize = 0;
    bool anyKept = false;
    bool inBase = true;
    bool afterDot = false;
    for (char c : text) {
        if (c == ' ') continue;
        if (c == '.') {
            if (!anyKept) continue;
            inBase = false;
            afterDot = true;
            out.extensionSize = 0;
            continue;
        }
        anyKept = true;
        char a = aliasChar(names::dosUpper(c));
        if (inBase && out.baseSize < 8) out.base[out.baseSize++] = a;
        if (afterDot && out.extensionSize < 3) out.extension[out.extensionSize++] = a;
    }
    if (out.baseSize == 0) out.base[out.baseSize++] = '_';
}

// Plain ASCII is its own code page 437 form: no copy is made of it.
void basisInto(std::string_view hostName, Basis& out) {
    if (std::all_of(hostName.begin(), hostName.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        basisOfText(hostName, out);
        return;
    }
    bool lossless = true;
    basisOfText(names::fromUtf8(hostName, '_', lossless), out);
}

}  // namespace

AliasBasis aliasBasis(std::string_view hostName) {
    Basis held;
    basisInto(hostName, held);
    return AliasBasis{std::string(held.base, held.baseSize),
                      std::string(held.extension, held.extensionSize)};
}

std::string aliasWithTail(const AliasBasis& basis, int n) {
    std::string tail = "~" + std::to_string(n);
    std::string name = basis.base.substr(0, 8 - std::min<size_t>(tail.size(), 8)) + tail;
    if (!basis.extension.empty()) name += "." + basis.extension;
    return name;
}

namespace {

// The 8.3 name a host name is in capitals, when it is a short host name
// (ASCII, a valid 8.3 name): one pass, nothing built.
bool plainName(std::string_view hostName, PackedName& name) {
    size_t size = hostName.size();
    if (size == 0 || size > sizeof name.text) return false;
    size_t dot = size;
    for (size_t i = 0; i < size; ++i) {
        char c = hostName[i];
        if (c == '.' && dot == size) {
            dot = i;
        } else if (static_cast<unsigned char>(c) >= 0x80 || !isNameChar(c)) {
            return false;
        }
        name.text[i] = names::dosUpper(c);
    }
    size_t extension = dot == size ? 0 : size - dot - 1;
    if (dot == 0 || dot > 8 || extension > 3 || (dot != size && extension == 0)) return false;
    std::memset(name.text + size, 0, sizeof name.text - size);
    return true;
}

// The names given out so far in one directory: open addressing over the
// indexes of the names in the table being filled (0 is a free slot), so that
// a wide folder's set costs 4 bytes a slot instead of a name's 12.
class TakenNames {
  public:
    TakenNames(std::vector<PackedName>& names, size_t expected) : names_(names) {
        // At most three quarters full: short probes, and a wide folder's
        // table stays small.
        size_t size = 16;
        while (size * 3 < expected * 4 + 4) size *= 2;
        slots_.resize(size);
    }
    // Gives name to entry owner unless another entry has it already (false).
    bool insert(const PackedName& name, uint32_t owner) {
        for (size_t at = hashOf(name, slots_.size());; at = (at + 1) & (slots_.size() - 1)) {
            if (slots_[at] == 0) {
                names_[owner] = name;
                slots_[at] = owner + 1;
                return true;
            }
            if (names_[slots_[at] - 1] == name) return false;
        }
    }
    static size_t hashOf(const PackedName& name, size_t slots) {
        uint64_t a = 0;
        uint32_t b = 0;
        std::memcpy(&a, name.text, 8);
        std::memcpy(&b, name.text + 8, 4);
        uint64_t h = (a ^ (uint64_t{b} << 29)) * 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(h ^ (h >> 31)) & (slots - 1);
    }

  private:
    std::vector<PackedName>& names_;
    std::vector<uint32_t> slots_;
};

// For each group of alias candidates, the first tail number not yet known
// to be taken. A group is (cut base, number of digits, extension), kept in
// a packed name's room: the cut base (at most 6 characters for a tail of
// one digit and fewer for longer ones), the digit count, the extension.
class NextTails {
  public:
    // Grown as groups come: names that share a basis, the usual reason for
    // aliases, share a few groups.
    NextTails() : slots_(16) {}
    // The counter of group key; a new group starts at low.
    uint32_t& of(const PackedName& key, uint32_t low) {
        if ((used_ + 1) * 2 > slots_.size()) grow();
        Slot* slot = place(key);
        if (slot->next == 0) {
            slot->key = key;
            slot->next = low;
            ++used_;
        }
        return slot->next;
    }

  private:
    struct Slot {
        PackedName key;
        uint32_t next = 0;  // 0: free (tails start at 1)
    };
    Slot* place(const PackedName& key) {
        size_t mask = slots_.size() - 1;
        for (size_t at = TakenNames::hashOf(key, slots_.size());; at = (at + 1) & mask) {
            if (slots_[at].next == 0 || slots_[at].key == key) return &slots_[at];
        }
    }
    void grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        for (const Slot& s : old) {
            if (s.next != 0) *place(s.key) = s;
        }
    }
    std::vector<Slot> slots_;
    size_t used_ = 0;
};

constexpr int kMaxTailDigits = 7;  // ~9999999: more entries than a directory holds

}  // namespace

void shortNamesInto(size_t count, NameAt nameAt, const void* context,
                    std::vector<PackedName>& out) {
    auto hostName = [nameAt, context](size_t i) { return nameAt(context, i); };
    // Most folders hold only names that are their own 8.3 names, none two
    // alike in capitals: then every entry keeps its name whatever the
    // order, and no sort is needed. Otherwise the names go in sorted order.
    PackedName name;
    {
        out.assign(count, PackedName{});
        TakenNames plain(out, count);
        bool allPlain = true;
        for (uint32_t i = 0; i < count && allPlain; ++i) {
            allPlain = plainName(hostName(i), name) && plain.insert(name, i);
        }
        if (allPlain) return;
    }
    std::vector<uint32_t> order(count);
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(),
              [&](uint32_t a, uint32_t b) { return hostName(a) < hostName(b); });
    out.assign(count, PackedName{});
    TakenNames taken(out, count);
    // Those left for an alias reuse the order's room, in the same order.
    size_t needAlias = 0;
    for (uint32_t i : order) {
        if (plainName(hostName(i), name) && taken.insert(name, i)) continue;
        order[needAlias++] = i;
    }
    order.resize(needAlias);
    // An alias with tail n is the base cut for the tail's width, the tail and
    // the extension, so every candidate belongs to one group: (cut base, number
    // of digits, extension). Within a group the candidates are tried in rising
    // order and names are only ever added, so each group keeps the first
    // number not yet known to be taken and never looks below it again.
    NextTails nextInGroup;
    Basis basis;
    for (uint32_t i : order) {
        basisInto(hostName(i), basis);
        uint32_t low = 1;
        for (int digits = 1; digits <= kMaxTailDigits; ++digits, low *= 10) {
            size_t keep = std::min<size_t>(basis.baseSize, 8 - std::min(digits + 1, 8));
            PackedName group;
            std::memcpy(group.text, basis.base, keep);
            group.text[7] = static_cast<char>('0' + digits);
            std::memcpy(group.text + 8, basis.extension, basis.extensionSize);
            uint32_t& next = nextInGroup.of(group, low);
            // The candidates of the group differ only in their digits.
            PackedName candidate;
            std::memcpy(candidate.text, basis.base, keep);
            candidate.text[keep] = '~';
            size_t afterTail = keep + 1 + static_cast<size_t>(digits);
            if (basis.extensionSize != 0) {
                candidate.text[afterTail] = '.';
                std::memcpy(candidate.text + afterTail + 1, basis.extension, basis.extensionSize);
            }
            for (; next < low * 10; ++next) {
                uint32_t n = next;
                for (size_t d = afterTail; d > keep + 1; n /= 10) {
                    candidate.text[--d] = static_cast<char>('0' + n % 10);
                }
                if (taken.insert(candidate, i)) {
                    ++next;
                    break;
                }
            }
            if (out[i].text[0] != 0) break;
        }
    }
}

void shortNamesInto(const std::vector<std::string_view>& hostNames, std::vector<PackedName>& out) {
    shortNamesInto(
        hostNames.size(),
        [](const void* names, size_t i) {
            return (*static_cast<const std::vector<std::string_view>*>(names))[i];
        },
        &hostNames, out);
}

std::vector<std::string> shortNamesFor(const std::vector<std::string>& hostNames) {
    std::vector<std::string_view> views(hostNames.begin(), hostNames.end());
    std::vector<PackedName> packedNames;
    shortNamesInto(views, packedNames);
    std::vector<std::string> names;
    names.reserve(packedNames.size());
    for (const PackedName& name : packedNames) names.emplace_back(name.view());
    return names;
}

bool hasWildcards(std::string_view text) {
    return text.find_first_of("*?") != std::string_view::npos;
}

void elevenCharFormInto(std::string_view name, char (&out)[11]) {
    if (name == "." || name == "..") {
        std::fill(std::begin(out), std::end(out), ' ');
        std::copy(name.begin(), name.end(), out);
        return;
    }
    size_t dot = name.find('.');
    std::string_view base = name.substr(0, dot);
    std::string_view ext =
        dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    fieldInto(base, 8, out);
    fieldInto(ext.substr(0, ext.find('.')), 3, out + 8);
}

std::string elevenCharForm(std::string_view name) {
    char form[11];
    elevenCharFormInto(name, form);
    return std::string(form, sizeof form);
}

bool matchesEleven(std::string_view pattern11, std::string_view name11) {
    if (pattern11.size() != 11 || name11.size() != 11) return false;
    for (size_t i = 0; i < 11; ++i) {
        if (pattern11[i] != '?' && pattern11[i] != name11[i]) return false;
    }
    return true;
}

}  // namespace platform::names
