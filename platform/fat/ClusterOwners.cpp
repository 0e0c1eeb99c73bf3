#include "platform/fat/ClusterOwners.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "platform/base/DosErrors.h"
#include "platform/fat/DirEntry.h"
#include "platform/fat/FatTable.h"

namespace platform::fat {

ClusterOwners::ClusterOwners(const LinkRules& rules, std::string imageName)
    : rules_(rules),
      bits_((uint64_t{rules.clusterCount} + 2 + 3) / 4, 0),
      imageName_(std::move(imageName)) {}

ClusterOwners::Claim ClusterOwners::claimOf(uint32_t cluster) const {
    if (!rules_.isData(cluster)) return Claim::none;
    return static_cast<Claim>(bits_[cluster / 4] >> (cluster % 4 * 2) & 3);
}

bool ClusterOwners::claim(uint32_t cluster) {
    if (!rules_.isData(cluster)) return false;
    Claim now = claimOf(cluster);
    if (now == Claim::several) return false;
    uint8_t& byte = bits_[cluster / 4];
    byte = static_cast<uint8_t>(byte + (1 << (cluster % 4 * 2)));
    return now == Claim::none;
}

void ClusterOwners::release(uint32_t cluster) {
    if (!rules_.isData(cluster)) return;
    uint8_t& byte = bits_[cluster / 4];
    byte = static_cast<uint8_t>(byte & ~(3 << (cluster % 4 * 2)));
}

std::string describeDamage(const DamageAt& damage) {
    std::string at = "cluster " + std::to_string(damage.cluster);
    switch (damage.kind) {
        case ChainDamage::shared:
            return at + " belongs to two chains (cross-linked files)";
        case ChainDamage::freeInChain:
            return at + " is marked free but a file or folder still uses it";
        case ChainDamage::loop:
            return "a chain loops back to " + at;
        case ChainDamage::badLink:
            return "the chain through " + at + " leads to a bad or reserved cluster";
        case ChainDamage::none:
            break;
    }
    return at + " is sound";
}

int ClusterOwners::refuse(const DamageAt& damage) {
    if (reported_.insert(damage.cluster).second) {
        // The terminal may be in raw mode, where a line feed alone does not
        // go back to the first column.
        const char* end = ::isatty(STDERR_FILENO) ? "\r\n" : "\n";
        std::fprintf(stderr,
                     "torvenil: %s: damaged FAT: %s; the write was refused, the damaged "
                     "chains are left as they are: repair the volume with fsck.fat%s",
                     imageName_.c_str(), describeDamage(damage).c_str(), end);
    }
    return kErrDiskWrite;
}

namespace {

constexpr uint8_t kDirectoryBit = 0x10;
constexpr uint8_t kLabelBit = 0x08;

// Runs of clusters that follow each other on disk, each at most what a
// served disk's read-ahead window holds: fn(first index, count).
constexpr size_t kRunBytes = size_t{64} * 1024;
template <class Fn>
void forEachRun(const Geometry& g, const std::vector<uint32_t>& clusters, Fn&& fn) {
    const size_t most = std::max<size_t>(1, kRunBytes / g.clusterBytes);
    for (size_t i = 0; i < clusters.size();) {
        size_t j = i + 1;
        while (j < clusters.size() && j - i < most && clusters[j] == clusters[j - 1] + 1) ++j;
        fn(i, j - i);
        i = j;
    }
}

// Reads the clusters of a directory into bytes through the read-ahead, so
// that a served image fetches the directories noted before together.
int readDirectory(VolumeWindow& disk, const Geometry& g, const std::vector<uint32_t>& clusters,
                  std::vector<uint8_t>& bytes) {
    bytes.resize(clusters.size() * size_t{g.clusterBytes});
    int result = 0;
    forEachRun(g, clusters, [&](size_t i, size_t n) {
        if (result == 0)
            result = disk.read(clusterOffset(g, clusters[i]), bytes.data() + i * g.clusterBytes,
                               n * g.clusterBytes);
    });
    return result;
}

// Notes the directories from pending[from] on as about to be read.
void announce(VolumeWindow& disk, const Geometry& g,
              const std::vector<std::vector<uint32_t>>& pending, size_t from) {
    for (size_t k = pending.size(); k > from; --k) {
        const std::vector<uint32_t>& clusters = pending[k - 1];
        forEachRun(g, clusters, [&](size_t i, size_t n) {
            disk.willRead(clusterOffset(g, clusters[i]), n * size_t{g.clusterBytes});
        });
    }
}

}  // namespace

int claimVolume(ClusterOwners& owners, VolumeWindow& disk, FatTable& fat, const Geometry& g) {
    auto entryOf = [&fat](uint32_t cluster, uint32_t& value) { return fat.get(cluster, value); };
    // Directories still to read, each by the clusters first claimed for it:
    // a folder reached a second time (a cross-link or a cycle) claims
    // nothing new and is not read again.
    std::vector<std::vector<uint32_t>> pending;
    std::vector<uint8_t> bytes;
    auto claimEntries = [&]() -> int {
        for (size_t at = 0; at + kEntryBytes <= bytes.size(); at += kEntryBytes) {
            const uint8_t* e = bytes.data() + at;
            if (isEndEntry(e)) break;
            if (isFreeEntry(e) || isLongNameEntry(e) || e[kEntName] == '.') continue;
            if ((e[kEntAttr] & kLabelBit) != 0) continue;
            uint32_t first = firstCluster(e, g.type);
            if (!owners.rules().isData(first)) continue;
            if ((e[kEntAttr] & kDirectoryBit) == 0) {
                if (int err = owners.claimChain(first, entryOf, nullptr); err != 0) return err;
                continue;
            }
            std::vector<uint32_t> clusters;
            if (int err = owners.claimChain(first, entryOf, &clusters); err != 0) return err;
            if (!clusters.empty()) pending.push_back(std::move(clusters));
        }
        return 0;
    };
    if (g.type == FatType::fat32) {
        std::vector<uint32_t> clusters;
        if (int err = owners.claimChain(g.rootCluster, entryOf, &clusters); err != 0) return err;
        pending.push_back(std::move(clusters));
    } else {
        bytes.resize(size_t{g.rootEntries} * kEntryBytes);
        if (int err = disk.read(g.rootOffset, bytes.data(), bytes.size()); err != 0) return err;
        if (int err = claimEntries(); err != 0) return err;
    }
    announce(disk, g, pending, 0);
    while (!pending.empty()) {
        std::vector<uint32_t> clusters = std::move(pending.back());
        pending.pop_back();
        if (int err = readDirectory(disk, g, clusters, bytes); err != 0) return err;
        size_t before = pending.size();
        if (int err = claimEntries(); err != 0) return err;
        // Subdirectories in entry order, which is mostly their order on
        // disk, so that reads go forward through the read-ahead.
        std::reverse(pending.begin() + static_cast<long>(before), pending.end());
        announce(disk, g, pending, before);
    }
    return 0;
}

}  // namespace platform::fat
