/*
 * Reads and writes the contents of one file on a FAT volume through a buffer one cluster long. A
 * reader only moves forward, following one FAT link each time it leaves a cluster. A writer fills
 * the buffer; reserve finds it a cluster in the new chain and spill puts it there, while the
 * directory entry stays as it was until close runs finishWrite, which leads to updateEntry. An
 * append starts in the old last cluster and moves to a chain of its own once that one overflows.
 * An error kept in failed_ stops later writes and makes close drop unfinished clusters.
 */
#include "platform/fat/FatFile.h"

#include <algorithm>
#include <cstring>

#include "platform/base/DosErrors.h"
#include "platform/fat/Bytes.h"
#include "platform/fat/DirEntry.h"

namespace platform::fat {
namespace {

// The largest size the 32-bit field of a directory entry can hold.
constexpr uint64_t kMaxFileSize = 0xFFFFFFFF;

}  // namespace

// The parameter fs is moved from, so the body goes through fs_. The noteOpen here is paired with
// the noteClosed in close.
FatFile::FatFile(std::shared_ptr<FatFs> fs, EntryRef ref, const uint8_t* entry)
    : fs_(std::move(fs)), ref_(ref) {
    std::memcpy(packed_, entry + kEntName, kNameBytes);
    first_ = firstCluster(entry, fs_->geometry().type);
    size_ = load32(entry + kEntSize);
    buf_.resize(fs_->geometry().clusterBytes);
    fs_->noteOpen(ref_);
}

FatFile::FatFile(std::shared_ptr<FatFs> fs, EntryRef ref, const uint8_t* entry, OpenMode mode)
    : FatFile(std::move(fs), ref, entry) {
    writing_ = true;
    // Counted before anything can fail, because close takes the count back for a file that did not
    // open properly too.
    fs_->noteWriter(+1);
    append_ = mode == OpenMode::append;
    // The old chain is freed once the new one is in place: a damaged one
    // is refused now, before anything is written.
    if (isDataCluster(fs_->geometry(), first_)) failed_ = fs_->fat().checkChain(first_);
    if (failed_ != 0) return;
    if (append_) {
        failed_ = startAppend();
    } else {
        size_ = 0;
    }
}

FatFile::~FatFile() {
    close();
}

int FatFile::startAppend() {
    // An empty file has no last cluster to join, so the append builds a new chain as a create
    // does.
    if (size_ == 0) return 0;
    const Geometry& g = fs_->geometry();
    if (!isDataCluster(g, first_)) return kErrDiskRead;
    // Rounded up: 5000 bytes in clusters of 2048 need 3, and fill_ below becomes 904. With 4096
    // bytes fill_ is 2048, a full buffer, so the first byte written starts the copy.
    size_t needed = (size_ + g.clusterBytes - 1) / g.clusterBytes;
    // The chain may run on past the size; only the clusters the size needs count.
    int err = fs_->fat().chain(first_, oldChain_, needed);
    if (err != 0 && oldChain_.size() < needed) return err;
    if (oldChain_.size() < needed) return kErrDiskRead;
    if (int err = fs_->disk().read(clusterOffset(g, oldChain_.back()), buf_.data(), buf_.size());
        err != 0)
        return err;
    fill_ = size_ % g.clusterBytes == 0 ? g.clusterBytes : size_ % g.clusterBytes;
    inPlace_ = true;
    return 0;
}

int FatFile::read(void* buffer, size_t count, size_t& got) {
    got = 0;
    if (writing_ || closed_) return kErrAccessDenied;
    const Geometry& g = fs_->geometry();
    auto* out = static_cast<uint8_t*>(buffer);
    while (got < count && pos_ < size_) {
        long index = static_cast<long>(pos_ / g.clusterBytes);
        // pos_ never skips a cluster, so the one wanted is either the first or the one linked from
        // bufCluster_.
        if (index != bufIndex_) {
            uint32_t cluster = first_;
            if (bufIndex_ >= 0) {
                if (int err = fs_->fat().next(bufCluster_, cluster); err != 0) return err;
            }
            // A chain that ends before the size says is a damaged file.
            if (!isDataCluster(g, cluster)) return kErrDiskRead;
            if (int err = fs_->disk().read(clusterOffset(g, cluster), buf_.data(), buf_.size());
                err != 0)
                return err;
            // Set only after the read succeeded, so that another try follows the link from the
            // same cluster again.
            bufIndex_ = index;
            bufCluster_ = cluster;
        }
        size_t at = pos_ % g.clusterBytes;
        size_t n =
            static_cast<size_t>(std::min<uint64_t>({count - got, buf_.size() - at, size_ - pos_}));
        std::memcpy(out + got, buf_.data() + at, n);
        got += n;
        pos_ += n;
    }
    return 0;
}

int FatFile::reserve() {
    uint32_t cluster = 0;
    if (int err = fs_->fat().allocate(cluster); err != 0) return err;
    if (!chain_.empty()) {
        if (int err = fs_->fat().set(chain_.back(), cluster); err != 0) return err;
    }
    chain_.push_back(cluster);
    pending_ = true;
    return 0;
}

int FatFile::spill() {
    if (inPlace_) return relocate();
    const Geometry& g = fs_->geometry();
    if (int err = fs_->disk().write(clusterOffset(g, chain_.back()), buf_.data(), buf_.size());
        err != 0)
        return err;
    pending_ = false;
    fill_ = 0;
    return 0;
}

int FatFile::relocate() {
    const Geometry& g = fs_->geometry();
    std::vector<uint8_t> copy(g.clusterBytes);
    // The last old cluster is left out, as buf_ already holds it: of three clusters, two are
    // copied here and the third is written by spill.
    for (size_t i = 0; i + 1 < oldChain_.size(); ++i) {
        if (int err = fs_->disk().read(clusterOffset(g, oldChain_[i]), copy.data(), copy.size());
            err != 0)
            return err;
        if (int err = reserve(); err != 0) return err;
        if (int err = fs_->disk().write(clusterOffset(g, chain_.back()), copy.data(), copy.size());
            err != 0)
            return err;
        pending_ = false;
    }
    if (int err = reserve(); err != 0) return err;
    // Cleared before spill, which would otherwise call relocate again. Until here a failure leaves
    // it set, and close then discards the copy.
    inPlace_ = false;
    return spill();
}

int FatFile::write(const void* buffer, size_t count, size_t& put) {
    put = 0;
    if (!writing_ || closed_) return kErrAccessDenied;
    if (failed_ != 0) return failed_;
    const auto* in = static_cast<const uint8_t*>(buffer);
    while (put < count) {
        if (fill_ == buf_.size()) {
            if (int err = spill(); err != 0) return failed_ = err;
        }
        // DOS takes the cluster when the first byte for it arrives, so a
        // full disk shows at this write, not at the close.
        if (fill_ == 0 && !pending_) {
            if (size_ >= kMaxFileSize) return kErrDiskWrite;
            // Not kept in failed_: the clusters already written are good, and close still commits
            // them.
            if (int err = reserve(); err != 0) return err;
        }
        size_t n = std::min(count - put, buf_.size() - fill_);
        // Near the size limit only the part that fits is copied; at the limit n is 0 and the loop
        // ends below, with put telling how much was taken.
        n = static_cast<size_t>(std::min<uint64_t>(n, kMaxFileSize - size_));
        std::memcpy(buf_.data() + fill_, in + put, n);
        fill_ += n;
        put += n;
        size_ += n;
        written_ = true;
        if (n == 0) return kErrDiskWrite;
    }
    return 0;
}

int FatFile::close() {
    if (closed_) return 0;
    int result = writing_ ? finishWrite() : 0;
    closed_ = true;
    fs_->noteClosed(ref_);
    if (writing_) {
        // Must come before settle, which does no flushing while a writer is counted.
        fs_->noteWriter(-1);
        fs_->settle();
    }
    return result;
}

int FatFile::finishWrite() {
    const Geometry& g = fs_->geometry();
    if (failed_ == 0 && inPlace_) {
        // Nothing was appended, so the entry keeps its old time stamp too.
        if (!written_) return 0;
        // Only bytes past the old size change in the old last cluster.
        failed_ = fs_->disk().write(clusterOffset(g, oldChain_.back()), buf_.data(), buf_.size());
        // The data went first: until the entry has the new size, the added bytes lie past the
        // file's end.
        if (failed_ == 0) return updateEntry(first_, size_);
        return failed_;
    }
    if (append_ && !written_ && failed_ == 0) return 0;
    if (failed_ == 0 && pending_) {
        // buf_ may still hold bytes of the cluster written before, which must not end up behind
        // the file's end.
        std::fill(buf_.begin() + static_cast<long>(fill_), buf_.end(), 0);
        failed_ = spill();
    }
    if (failed_ == 0) return commitChain(size_);
    // Keep what reached the disk whole; an append that failed while copying
    // the old content keeps the file as it was.
    if (pending_) {
        // Its data never arrived, so it is freed and the cluster before it becomes the end of the
        // chain.
        fs_->fat().set(chain_.back(), 0);
        chain_.pop_back();
        if (!chain_.empty()) fs_->fat().set(chain_.back(), fs_->fat().endMark());
        pending_ = false;
    }
    if (inPlace_ || chain_.empty()) {
        discardChain();
        return failed_;
    }
    commitChain(chain_.size() * uint64_t{g.clusterBytes});
    return failed_;
}

int FatFile::commitChain(uint64_t size) {
    // The links must be on disk before the entry points at them; if they are not, the entry still
    // names the old content.
    if (int err = fs_->fat().flush(); err != 0) {
        discardChain();
        return err;
    }
    uint32_t oldFirst = first_;  // what the entry pointed to before
    // When the entry write fails the new chain stays allocated: the sector
    // may have reached the disk after all, and lost clusters are harmless.
    if (int err = updateEntry(chain_.empty() ? 0 : chain_.front(), size); err != 0) return err;
    chain_.clear();
    // A file that was empty has no old chain to free.
    if (isDataCluster(fs_->geometry(), oldFirst)) {
        if (int err = fs_->fat().freeChain(oldFirst); err != 0) return err;
        return fs_->fat().flush();
    }
    return 0;
}

int FatFile::updateEntry(uint32_t first, uint64_t size) {
    Directory dir;
    if (int err = dir.load(fs_->disk(), fs_->fat(), fs_->geometry(), ref_.first); err != 0)
        return err;
    if (ref_.second >= dir.entryCount()) return kErrDiskWrite;
    uint8_t* e = dir.entry(ref_.second);
    // The directory is loaded afresh, so the slot is checked to still carry this file's name
    // before it is changed.
    if (!nameMatches(e, packed_)) return kErrDiskWrite;
    int tenths = 0;
    setFirstCluster(e, first, fs_->geometry().type);
    store32(e + kEntSize, static_cast<uint32_t>(size));
    if (!finish_) {
        setWriteStamp(e, fs_->nowStamp(tenths));
        e[kEntAttr] |= 0x20;
    } else {
        setWriteStamp(e, finish_->stamp);
        // Without everything, only the stamp is taken over and the archive bit is set as for an
        // ordinary write.
        if (finish_->everything) {
            e[kEntAttr] = finish_->attr;
            restoreEntryDetail(e, finish_->detail);
        } else {
            e[kEntAttr] |= 0x20;
        }
    }
    return dir.writeEntry(ref_.second);
}

void FatFile::discardChain() {
    // Only for clusters no entry points at. Results are ignored, as both callers already have an
    // error to return.
    for (uint32_t cluster : chain_) fs_->fat().set(cluster, 0);
    chain_.clear();
    fs_->fat().flush();
}

}  // namespace platform::fat
