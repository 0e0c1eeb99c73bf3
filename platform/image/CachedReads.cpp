#include "platform/image/CachedReads.h"

#include <algorithm>

#include "platform/base/DosErrors.h"

namespace platform::image {
namespace {

// Copies the part of [offset, offset + count) that [at, at + held) shares
// into held, which lies at at.
void overlay(uint64_t offset, const uint8_t* bytes, size_t count, uint64_t at, uint8_t* held,
             size_t heldCount) {
    if (offset >= at + heldCount || at >= offset + count) return;
    uint64_t from = std::max(offset, at);
    uint64_t to = std::min(offset + count, at + heldCount);
    std::copy(bytes + (from - offset), bytes + (to - offset), held + (from - at));
}

}  // namespace

const uint8_t* ReadWindows::find(uint64_t offset, size_t count) {
    for (Window& w : windows_) {
        if (offset >= w.at && offset - w.at <= w.bytes.size() &&
            count <= w.bytes.size() - (offset - w.at)) {
            w.used = ++uses_;
            return w.bytes.data() + (offset - w.at);
        }
    }
    return nullptr;
}

int ReadWindows::fill(Disk& disk, uint64_t offset, size_t count, const uint8_t*& bytes) {
    if (windows_.size() < kWindows) windows_.emplace_back();
    Window* pick = &windows_.front();
    for (Window& w : windows_) {
        if (w.used < pick->used) pick = &w;
    }
    size_t span = static_cast<size_t>(
        std::min<uint64_t>(std::max(kWindowBytes, count), disk.size() - offset));
    pick->bytes.resize(span);
    if (int err = disk.read(offset, pick->bytes.data(), span); err != 0) {
        pick->bytes.clear();
        return err;
    }
    pick->at = offset;
    pick->used = ++uses_;
    bytes = pick->bytes.data();
    return 0;
}

void ReadWindows::update(uint64_t offset, const uint8_t* bytes, size_t count) {
    for (Window& w : windows_) overlay(offset, bytes, count, w.at, w.bytes.data(), w.bytes.size());
}

void NotedBatch::note(uint64_t offset, size_t count) {
    // The count bounds the gaps a batch may carry besides.
    constexpr size_t kBatchRanges = 64;
    if (count == 0 || notedBytes_ + count > kBatchBytes || noted_.size() >= kBatchRanges) return;
    noted_.push_back({offset, count});
    notedBytes_ += count;
}

bool NotedBatch::isNoted(uint64_t offset, size_t count) const {
    return std::any_of(noted_.begin(), noted_.end(), [&](const Range& r) {
        return offset < r.at + r.count && r.at < offset + count;
    });
}

const uint8_t* NotedBatch::held(uint64_t offset, size_t count) const {
    auto after = std::upper_bound(spans_.begin(), spans_.end(), offset,
                                  [](uint64_t at, const Span& span) { return at < span.at; });
    if (after == spans_.begin()) return nullptr;
    const Span& span = *(after - 1);
    if (offset - span.at > span.count || count > span.count - (offset - span.at)) return nullptr;
    return bytes_.data() + span.from + (offset - span.at);
}

const uint8_t* NotedBatch::find(Disk& disk, uint64_t offset, size_t count) {
    if (noted_.empty() && spans_.empty()) return nullptr;
    if (const uint8_t* bytes = held(offset, count)) return bytes;
    if (!isNoted(offset, count)) return nullptr;
    fetch(disk);
    return held(offset, count);
}

void NotedBatch::fetch(Disk& disk) {
    // Ranges that lie close together become one request: a gap this small
    // costs less to carry than a request of its own.
    constexpr uint64_t kJoinGap = uint64_t{32} * 1024;
    std::sort(noted_.begin(), noted_.end(),
              [](const Range& a, const Range& b) { return a.at < b.at; });
    spans_.clear();
    size_t total = 0;
    for (const Range& r : noted_) {
        if (!spans_.empty() && r.at <= spans_.back().at + spans_.back().count + kJoinGap) {
            Span& last = spans_.back();
            uint64_t end = std::max(last.at + last.count, r.at + r.count);
            total += static_cast<size_t>(end - last.at) - last.count;
            last.count = static_cast<size_t>(end - last.at);
            continue;
        }
        spans_.push_back({r.at, static_cast<size_t>(r.count), total});
        total += static_cast<size_t>(r.count);
    }
    noted_.clear();
    notedBytes_ = 0;
    // One buffer for the whole batch, kept from batch to batch: it is
    // filled before any byte of it is read, so it is never cleared.
    if (bytes_.size() < total) bytes_.resize(total);
    std::vector<ReadPiece> pieces;
    pieces.reserve(spans_.size());
    for (const Span& span : spans_)
        pieces.push_back({span.at, bytes_.data() + span.from, span.count});
    // A failed batch is simply not there: each read then asks on its own
    // and reports its own error.
    if (disk.readMany(pieces) != 0) spans_.clear();
}

void NotedBatch::update(uint64_t offset, const uint8_t* bytes, size_t count) {
    for (const Span& span : spans_)
        overlay(offset, bytes, count, span.at, bytes_.data() + span.from, span.count);
}

int CachedReads::read(uint64_t offset, void* buffer, size_t count) {
    if (offset > size() || count > size() - offset) return kErrDiskRead;
    auto* out = static_cast<uint8_t*>(buffer);
    if (const uint8_t* held = batch_.find(*disk_, offset, count)) {
        std::copy_n(held, count, out);
        return 0;
    }
    // A read no window can hold goes to the disk as it is.
    if (!windowed_ || count > ReadWindows::kWindowBytes)
        return kept(disk_->read(offset, buffer, count));
    const uint8_t* held = windows_.find(offset, count);
    if (held == nullptr) {
        if (int err = kept(windows_.fill(*disk_, offset, count, held)); err != 0) return err;
    }
    std::copy_n(held, count, out);
    return 0;
}

int CachedReads::write(uint64_t offset, const void* buffer, size_t count) {
    const auto* in = static_cast<const uint8_t*>(buffer);
    if (offset <= size() && count <= size() - offset) {
        windows_.update(offset, in, count);
        batch_.update(offset, in, count);
    }
    return kept(disk_->write(offset, buffer, count));
}

void CachedReads::willRead(uint64_t offset, size_t count) {
    if (offset > size() || count > size() - offset) return;
    batch_.note(offset, count);
}

int CachedReads::kept(int err) {
    if (err != 0) {
        windows_.clear();
        batch_.clear();
    }
    return err;
}

}  // namespace platform::image
