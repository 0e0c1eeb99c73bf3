// 8.3 names: validity, the aliases host names get, and DOS wildcard
// matching on the 11-character form. Pure; unit-tested.
#pragma once

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace platform::names {

// True when name (code page 437) is a valid 8.3 name in either letter case:
// 1 to 8 name characters, optionally a dot and 1 to 3 more.
bool isShortName(std::string_view name);

// name with a base longer than 8 characters or an extension longer than 3
// cut to those lengths, in its own letter case, as DOS cuts a name handed to
// its file services: "toolongname.wav" is "toolongn.wav", "longname.wave"
// "longname.wav". A name with a second dot or a character that is no name
// character (a drive, a folder), or nothing to cut, is returned as it is, so
// that the 8.3 check still refuses what DOS refuses.
std::string cutToShortName(std::string_view name);

// True when a host name (UTF-8) needs no alias: ASCII and a valid 8.3 name.
bool isShortHostName(std::string_view hostName);

// The 8.3 names of one directory's host names (UTF-8), in the order given:
// valid 8.3 names in upper case, the others (and a second name equal to an
// earlier one in upper case) aliases with the first free numeric tail,
// numbered in byte order of the host names.
std::vector<std::string> shortNamesFor(const std::vector<std::string>& hostNames);

// An 8.3 name or alias held in place: at most 12 characters, NUL padded.
struct PackedName {
    char text[12] = {};
    std::string_view view() const { return {text, ::strnlen(text, sizeof text)}; }
    bool operator==(const PackedName& other) const {
        return std::memcmp(text, other.text, sizeof text) == 0;
    }
};

// shortNamesFor on views of the host names, into packed names: the same
// names, in time proportional to n log n and without a string per name.
void shortNamesInto(const std::vector<std::string_view>& hostNames, std::vector<PackedName>& out);
// shortNamesInto over count names handed out by index (nameAt(context, i)),
// for a caller that holds them in a form of its own: no table of views.
using NameAt = std::string_view (*)(const void* context, size_t index);
void shortNamesInto(size_t count, NameAt nameAt, const void* context, std::vector<PackedName>& out);

// The alias basis of a host name: upper case, blanks and leading dots
// dropped, refused characters as '_', base before the first dot (at most 8),
// extension after the last dot (at most 3).
struct AliasBasis {
    std::string base;
    std::string extension;
};
AliasBasis aliasBasis(std::string_view hostName);

// The alias with numeric tail n: PROGRA~1, ..., PROGR~10.
std::string aliasWithTail(const AliasBasis& basis, int n);

// True when text holds '*' or '?'.
bool hasWildcards(std::string_view text);

// The 11-character form of a name or pattern ("DING    WAV"): upper case,
// blank padded, '*' filling the rest of its field with '?'. "." and ".."
// keep their dots.
std::string elevenCharForm(std::string_view name);
// elevenCharForm written into a caller's buffer, for matching many names.
void elevenCharFormInto(std::string_view name, char (&out)[11]);

// DOS matching: each '?' of the pattern matches any character, padding
// blank included; other characters must be equal. Both in 11-character form.
bool matchesEleven(std::string_view pattern11, std::string_view name11);

}  // namespace platform::names
