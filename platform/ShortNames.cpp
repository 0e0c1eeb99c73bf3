/*
 * Turns host file names into DOS 8.3 names and matches such names against wildcard patterns. A
 * name that already fits is kept in upper case; for the others aliasBasis cuts a base and an
 * extension, and aliasWithTail numbers them until the result is free within the list. For
 * searches, pattern and name are both brought into one blank-padded 11-character form, so that
 * matching is a comparison column by column.
 */
#include "platform/ShortNames.h"

#include <algorithm>
#include <iterator>
#include <numeric>
#include <set>

#include "platform/CodePage.h"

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
    // A second dot lands in ext and fails here: "A.B.C" gives ext "B.C", short enough but holding
    // a refused character.
    return std::all_of(base.begin(), base.end(), isNameChar) &&
           std::all_of(ext.begin(), ext.end(), isNameChar);
}

bool isShortHostName(std::string_view hostName) {
    // The host name is UTF-8, whose bytes from 0x80 up isNameChar would pass as code page
    // characters, so such a name gets an alias instead.
    bool ascii = std::all_of(hostName.begin(), hostName.end(),
                             [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return ascii && isShortName(hostName);
}

AliasBasis aliasBasis(std::string_view hostName) {
    bool lossless = true;
    std::string text = codepage::fromUtf8(hostName, '_', lossless);
    std::string kept;
    for (char c : text) {
        if (c == ' ') continue;
        if (c == '.' && kept.empty()) continue;
        kept += c;
    }
    AliasBasis basis;
    // The base ends at the first dot and the extension starts after the last: "Program
    // Files.tar.gz" gives PROGRAMF and GZ.
    size_t firstDot = kept.find('.');
    size_t lastDot = kept.rfind('.');
    for (char c : kept.substr(0, firstDot)) {
        if (basis.base.size() < 8) basis.base += aliasChar(codepage::dosUpper(c));
    }
    if (lastDot != std::string::npos) {
        for (char c : kept.substr(lastDot + 1)) {
            if (basis.extension.size() < 3) basis.extension += aliasChar(codepage::dosUpper(c));
        }
    }
    if (basis.base.empty()) basis.base = "_";
    return basis;
}

std::string aliasWithTail(const AliasBasis& basis, int n) {
    std::string tail = "~" + std::to_string(n);
    // The tail takes its room from the base: PROGRAMF becomes PROGRA~1, and later PROGR~10. The
    // min keeps the unsigned subtraction from wrapping.
    std::string name = basis.base.substr(0, 8 - std::min<size_t>(tail.size(), 8)) + tail;
    if (!basis.extension.empty()) name += "." + basis.extension;
    return name;
}

std::vector<std::string> shortNamesFor(const std::vector<std::string>& hostNames) {
    std::vector<size_t> order(hostNames.size());
    std::iota(order.begin(), order.end(), 0);
    // Sorting makes the aliases independent of the order in which the names arrive; names[i] still
    // answers hostNames[i].
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return hostNames[a] < hostNames[b]; });
    std::vector<std::string> names(hostNames.size());
    std::set<std::string> taken;
    std::vector<size_t> needAlias;
    for (size_t i : order) {
        std::string upper = codepage::dosUpper(hostNames[i]);
        if (isShortHostName(hostNames[i]) && taken.insert(upper).second) {
            names[i] = upper;
        } else {
            needAlias.push_back(i);
        }
    }
    // Aliases wait until the fitting names are taken, so that none can claim a real one. Of
    // README.TXT and Readme.txt, the first sorts ahead and keeps its name, and the second gets
    // README~1.TXT.
    for (size_t i : needAlias) {
        AliasBasis basis = aliasBasis(hostNames[i]);
        for (int n = 1;; ++n) {
            std::string candidate = aliasWithTail(basis, n);
            if (taken.insert(candidate).second) {
                names[i] = candidate;
                break;
            }
        }
    }
    return names;
}

bool hasWildcards(std::string_view text) {
    return text.find_first_of("*?") != std::string_view::npos;
}

void elevenCharFormInto(std::string_view name, char (&out)[11]) {
    // Without this case the split at the first dot would turn both names into eleven blanks.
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

// A '?' also matches the padding, so A?.TXT finds A.TXT. It is a wildcard in the pattern alone,
// not in the name.
bool matchesEleven(std::string_view pattern11, std::string_view name11) {
    if (pattern11.size() != 11 || name11.size() != 11) return false;
    for (size_t i = 0; i < 11; ++i) {
        if (pattern11[i] != '?' && pattern11[i] != name11[i]) return false;
    }
    return true;
}

}  // namespace platform::shortnames
