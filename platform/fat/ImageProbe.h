// Reading a whole image volume back for checks: every file of every
// directory with its content. Shared by the image tests and the fuzz target;
// bounded so that a damaged volume cannot make it run on for ever.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/base/Volume.h"

namespace platform::fat {

struct ProbeResult {
    std::map<std::string, std::string> files;  // "WINDOWS\MEDIA\TADA.WAV" -> content
    std::vector<int> errors;                   // DOS errors met on the way
};

// Walks volume from its root, at most maxEntries entries and maxDepth levels.
inline void probeVolume(Volume& volume, ProbeResult& out, size_t maxEntries = 10000,
                        size_t maxDepth = 12) {
    std::vector<PathParts> pending{{}};
    size_t seen = 0;
    while (!pending.empty() && seen < maxEntries) {
        PathParts dir = pending.back();
        pending.pop_back();
        std::vector<VolumeEntry> entries;
        if (int err = volume.list(dir, entries); err != 0) {
            out.errors.push_back(err);
            continue;
        }
        for (const VolumeEntry& e : entries) {
            if (++seen > maxEntries) break;
            if (e.name == "." || e.name == ".." || (e.attr & 0x08) != 0) continue;
            PathParts path = dir;
            path.push_back(e.name);
            if (e.attr & 0x10) {
                if (path.size() < maxDepth) pending.push_back(path);
                continue;
            }
            std::string key;
            for (const std::string& p : path) key += (key.empty() ? "" : "\\") + p;
            std::unique_ptr<VolumeFile> file;
            if (int err = volume.open(path, OpenMode::read, file); err != 0) {
                out.errors.push_back(err);
                continue;
            }
            std::string content;
            char buffer[4096];
            size_t got = 0;
            int err = 0;
            while ((err = file->read(buffer, sizeof buffer, got)) == 0 && got > 0 &&
                   content.size() < (1u << 24))
                content.append(buffer, got);
            if (err != 0) out.errors.push_back(err);
            file->close();
            out.files[key] = content;
        }
    }
}

}  // namespace platform::fat
