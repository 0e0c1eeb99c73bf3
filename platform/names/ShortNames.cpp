#include "platform/names/ShortNames.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <numeric>
#include <unordered_map>

#include "platform/names/CodePage.h"

namespace platform::shortnames {

namespace {

constexpr std::string_view kRefusedInNames = "\"*+,./:;<=>?[\\]|";
constexpr std::string_view kReplacedByUnderscore = "+,;=[]";

bool isNameChar(char c) {
    auto b = static_cast<unsigned char>(c);
    if (b >= 0x80) return true;
    return b > 0x20 && b < 0x7F && kRefusedInNames.find(c) == std::string_view::npos;
}

// A character of an alias: refused characters become '_'.
char aliasChar(char c) {
    if (kReplacedByUnderscore.find(c) != std::string_view::npos) return '_';
    return isNameChar(c) ? c : '_';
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
        out[at++] = codepage::dosUpper(c);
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

bool isShortHostName(std::string_view hostName) {
    bool ascii = std::all_of(hostName.begin(), hostName.end(),
                             [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return ascii && isShortName(hostName);
}

AliasBasis aliasBasis(std::string_view hostName) {
    // Plain ASCII is its own code page 437 form: no copy is made of it.
    std::string converted;
    std::string_view text = hostName;
    if (std::any_of(hostName.begin(), hostName.end(),
                    [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        bool lossless = true;
        converted = codepage::fromUtf8(hostName, '_', lossless);
        text = converted;
    }
    // Blanks go, and dots before anything else; the base is what comes
    // before the first dot left, the extension what follows the last.
    AliasBasis basis;
    bool anyKept = false;
    bool inBase = true;
    bool afterDot = false;
    for (char c : text) {
        if (c == ' ') continue;
        if (c == '.') {
            if (!anyKept) continue;
            inBase = false;
            afterDot = true;
            basis.extension.clear();
            continue;
        }
        anyKept = true;
        if (inBase && basis.base.size() < 8) basis.base += aliasChar(codepage::dosUpper(c));
        if (afterDot && basis.extension.size() < 3) {
            basis.extension += aliasChar(codepage::dosUpper(c));
        }
    }
    if (basis.base.empty()) basis.base = "_";
    return basis;
}

std::string aliasWithTail(const AliasBasis& basis, int n) {
    std::string tail = "~" + std::to_string(n);
    std::string name = basis.base.substr(0, 8 - std::min<size_t>(tail.size(), 8)) + tail;
    if (!basis.extension.empty()) name += "." + basis.extension;
    return name;
}

namespace {

PackedName packed(std::string_view text) {
    PackedName name;
    std::memcpy(name.text, text.data(), std::min(text.size(), sizeof name.text));
    return name;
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
        for (size_t at = hash(name);; at = (at + 1) & (slots_.size() - 1)) {
            if (slots_[at] == 0) {
                names_[owner] = name;
                slots_[at] = owner + 1;
                return true;
            }
            if (names_[slots_[at] - 1] == name) return false;
        }
    }

  private:
    size_t hash(const PackedName& name) const {
        uint64_t a = 0;
        uint32_t b = 0;
        std::memcpy(&a, name.text, 8);
        std::memcpy(&b, name.text + 8, 4);
        uint64_t h = (a ^ (uint64_t{b} << 29)) * 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(h ^ (h >> 31)) & (slots_.size() - 1);
    }
    std::vector<PackedName>& names_;
    std::vector<uint32_t> slots_;
};

constexpr int kMaxTailDigits = 7;  // ~9999999: more entries than a directory holds

}  // namespace

void shortNamesInto(size_t count, NameAt nameAt, const void* context,
                    std::vector<PackedName>& out) {
    auto hostName = [nameAt, context](size_t i) { return nameAt(context, i); };
    // Most folders hold only names that are their own 8.3 names, none two
    // alike in capitals: then every entry keeps its name whatever the
    // order, and no sort is needed. Otherwise the names go in sorted order.
    {
        out.assign(count, PackedName{});
        TakenNames plain(out, count);
        bool allPlain = true;
        for (uint32_t i = 0; i < count && allPlain; ++i) {
            allPlain = isShortHostName(hostName(i)) &&
                       plain.insert(packed(codepage::dosUpper(hostName(i))), i);
        }
        if (allPlain) return;
    }
    std::vector<uint32_t> order(count);
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(),
              [&](uint32_t a, uint32_t b) { return hostName(a) < hostName(b); });
    out.assign(count, PackedName{});
    TakenNames taken(out, count);
    std::vector<uint32_t> needAlias;
    for (uint32_t i : order) {
        if (isShortHostName(hostName(i)) &&
            taken.insert(packed(codepage::dosUpper(hostName(i))), i))
            continue;
        // Sized once at the first alias: a folder of long names needs one
        // for nearly every entry.
        if (needAlias.empty()) needAlias.reserve(count);
        needAlias.push_back(i);
    }
    // An alias with tail n is the base cut for the tail's width, the tail and
    // the extension, so every candidate belongs to one group: (cut base, number
    // of digits, extension). Within a group the candidates are tried in rising
    // order and names are only ever added, so each group keeps the first
    // number not yet known to be taken and never looks below it again.
    std::unordered_map<std::string, uint32_t> nextInGroup;
    for (uint32_t i : needAlias) {
        AliasBasis basis = aliasBasis(hostName(i));
        uint32_t low = 1;
        for (int digits = 1; digits <= kMaxTailDigits; ++digits, low *= 10) {
            size_t keep = std::min<size_t>(basis.base.size(), 8 - std::min(digits + 1, 8));
            std::string group = basis.base.substr(0, keep);
            group += '~';
            group += static_cast<char>('0' + digits);
            group += '.';
            group += basis.extension;
            uint32_t& next = nextInGroup.try_emplace(group, low).first->second;
            for (; next < low * 10; ++next) {
                std::string candidate = aliasWithTail(basis, static_cast<int>(next));
                if (taken.insert(packed(candidate), i)) {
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

}  // namespace platform::shortnames
