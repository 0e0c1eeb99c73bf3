// Which clusters the live chains of a volume claim, so that a write can tell
// a damaged chain from a sound one before it frees or takes a cluster: a
// cluster that two chains claim (cross-linked files, a folder reached twice),
// a cluster the FAT calls free although a chain runs through it, a chain that
// loops, a link to a bad or reserved value. The FAT alone cannot say any of
// this: it has no word for who points at a cluster.
//
// Two bits a cluster (no claim, one, more than one), so that a volume of 512k
// clusters costs 128 KiB. Built once, at the first write of a session, by
// walking every directory from the root; the FAT keeps it right afterwards as
// it takes and frees clusters.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/fat/BootSector.h"
#include "platform/image/VolumeWindow.h"

namespace platform::fat {

using image::VolumeWindow;

class FatTable;

enum class ChainDamage : uint8_t { none, shared, freeInChain, loop, badLink };

struct DamageAt {
    ChainDamage kind = ChainDamage::none;
    uint32_t cluster = 0;  // where the damage shows
};

// What the value of a FAT entry means on a volume of clusterCount data
// clusters whose chain ends are endMin and up.
struct LinkRules {
    uint32_t clusterCount = 0;
    uint32_t endMin = 0;
    bool isData(uint32_t value) const { return value >= 2 && value - 2 < clusterCount; }
    bool isEnd(uint32_t value) const { return value >= endMin; }
};

class ClusterOwners {
  public:
    enum class Claim : uint8_t { none = 0, one = 1, several = 2 };

    // imageName names the volume in the refusal line.
    ClusterOwners(const LinkRules& rules, std::string imageName);

    const LinkRules& rules() const { return rules_; }
    Claim claimOf(uint32_t cluster) const;
    // One claim more on cluster: true when it had none before.
    bool claim(uint32_t cluster);
    // The cluster's FAT entry became free: nothing claims it any longer.
    void release(uint32_t cluster);

    // Claims the chain from first for one more owner, stopping at its end,
    // at a free or bad link, and at a cluster claimed already (which is then
    // claimed twice: a cross-link or a loop; what follows it belongs to the
    // chain that got there first). clusters, when given, gets the clusters
    // claimed for the first time. entryOf(cluster, value) reads the FAT: 0,
    // or its DOS error, which ends the walk.
    template <class EntryOf>
    int claimChain(uint32_t first, EntryOf&& entryOf, std::vector<uint32_t>* clusters);

    // The damage of the chain from first (a data cluster) that makes it
    // unsafe to free: a loop, a free cluster or a bad link in it, else a
    // cluster that another chain claims too.
    template <class EntryOf>
    int damageOf(uint32_t first, EntryOf&& entryOf, DamageAt& out) const;

    // The one stderr line for damage (once per damaged cluster and session);
    // returns the DOS error of the refused write, the one a failed disk
    // write gives.
    int refuse(const DamageAt& damage);

  private:
    LinkRules rules_;
    std::vector<uint8_t> bits_;  // four clusters a byte
    std::string imageName_;
    std::set<uint32_t> reported_;
};

// The text that names damage in the refusal line.
std::string describeDamage(const DamageAt& damage);

// Fills owners from the volume: the root directory, every directory reached
// from it (each listed once) and the chain of every entry in them. A
// directory cluster that cannot be read is a DOS read error.
int claimVolume(ClusterOwners& owners, VolumeWindow& disk, FatTable& fat, const Geometry& g);

template <class EntryOf>
int ClusterOwners::claimChain(uint32_t first, EntryOf&& entryOf, std::vector<uint32_t>* clusters) {
    // Every round claims a cluster for the first time, so the walk ends.
    for (uint32_t cluster = first; rules_.isData(cluster);) {
        if (!claim(cluster)) return 0;
        if (clusters != nullptr) clusters->push_back(cluster);
        uint32_t value = 0;
        if (int err = entryOf(cluster, value); err != 0) return err;
        if (value == 0 || rules_.isEnd(value)) return 0;
        cluster = value;
    }
    return 0;
}

template <class EntryOf>
int ClusterOwners::damageOf(uint32_t first, EntryOf&& entryOf, DamageAt& out) const {
    out = DamageAt{};
    DamageAt shared;
    std::unordered_set<uint32_t> seen;
    uint32_t cluster = first;
    while (true) {
        if (!seen.insert(cluster).second) {
            out = {ChainDamage::loop, cluster};
            return 0;
        }
        if (shared.kind == ChainDamage::none && claimOf(cluster) == Claim::several)
            shared = {ChainDamage::shared, cluster};
        uint32_t value = 0;
        if (int err = entryOf(cluster, value); err != 0) return err;
        if (value == 0) {
            out = {ChainDamage::freeInChain, cluster};
            return 0;
        }
        if (rules_.isEnd(value)) break;
        if (!rules_.isData(value)) {
            out = {ChainDamage::badLink, cluster};
            return 0;
        }
        cluster = value;
    }
    out = shared;
    return 0;
}

}  // namespace platform::fat
