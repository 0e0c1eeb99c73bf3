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

void NotedBatch::note(Disk& disk, uint64_t offset, size_t count) {
    if (count == 0 || count > kBatchBytes || noted_.size() >= kNotedRanges) return;
    noted_.push_back({offset, count});
    sendAhead(disk);
}

bool NotedBatch::isNoted(uint64_t offset, size_t count) const {
    return std::any_of(noted_.begin(), noted_.end(), [&](const Range& r) {
        return offset < r.at + r.count && r.at < offset + count;
    });
}

const uint8_t* NotedBatch::Batch::held(uint64_t offset, size_t count) const {
    auto after = std::upper_bound(spans.begin(), spans.end(), offset,
                                  [](uint64_t at, const Span& span) { return at < span.at; });
    if (after == spans.begin()) return nullptr;
    const Span& span = *(after - 1);
    if (offset - span.at > span.count || count > span.count - (offset - span.at)) return nullptr;
    return bytes.data() + span.from + (offset - span.at);
}

bool NotedBatch::Batch::overlaps(uint64_t offset, size_t count) const {
    return std::any_of(spans.begin(), spans.end(), [&](const Span& span) {
        return offset < span.at + span.count && span.at < offset + count;
    });
}

const uint8_t* NotedBatch::held(uint64_t offset, size_t count) const {
    for (auto b = batches_.rbegin(); b != batches_.rend(); ++b) {
        if (const uint8_t* bytes = b->held(offset, count)) return bytes;
    }
    return nullptr;
}

const uint8_t* NotedBatch::find(Disk& disk, uint64_t offset, size_t count) {
    if (noted_.empty() && batches_.empty() && !aheadSent_) return nullptr;
    if (const uint8_t* bytes = held(offset, count)) return bytes;
    if (aheadSent_ && ahead_.overlaps(offset, count)) {
        settle(disk);
        if (const uint8_t* bytes = held(offset, count)) return bytes;
    }
    if (!isNoted(offset, count)) return nullptr;
    settle(disk);
    fetch(disk, offset, count);
    sendAhead(disk);
    return held(offset, count);
}

NotedBatch::Batch NotedBatch::take(uint64_t offset, size_t count) {
    auto overlaps = [&](const Range& r) {
        return offset < r.at + r.count && r.at < offset + count;
    };
    std::vector<Range> chosen;
    uint64_t chosenBytes = 0;
    auto choose = [&](bool first) {
        std::erase_if(noted_, [&](const Range& r) {
            if (overlaps(r) != first) return false;
            if (!first && (chosen.size() >= kBatchRanges || chosenBytes + r.count > kBatchBytes))
                return false;
            chosen.push_back(r);
            chosenBytes += r.count;
            return true;
        });
    };
    choose(true);
    choose(false);
    // Ranges that lie close together become one request: a gap this small
    // costs less to carry than a request of its own.
    constexpr uint64_t kJoinGap = uint64_t{32} * 1024;
    std::sort(chosen.begin(), chosen.end(),
              [](const Range& a, const Range& b) { return a.at < b.at; });
    Batch next;
    if (!batches_.empty() && keptBytes_ == 0) {
        next = std::move(batches_.back());
        batches_.clear();
    }
    next.spans.clear();
    size_t total = 0;
    for (const Range& r : chosen) {
        if (!next.spans.empty() &&
            r.at <= next.spans.back().at + next.spans.back().count + kJoinGap) {
            Span& last = next.spans.back();
            uint64_t end = std::max(last.at + last.count, r.at + r.count);
            total += static_cast<size_t>(end - last.at) - last.count;
            last.count = static_cast<size_t>(end - last.at);
            continue;
        }
        next.spans.push_back({r.at, static_cast<size_t>(r.count), total});
        total += static_cast<size_t>(r.count);
    }
    // Filled before any byte of it is read, so never cleared.
    next.bytes.resize(std::max(total, next.bytes.size()));
    return next;
}

void NotedBatch::keep(Batch batch) {
    size_t kept = 0;
    size_t from = batches_.size();
    while (from > 0 && kept + batches_[from - 1].bytes.size() <= keptBytes_)
        kept += batches_[--from].bytes.size();
    batches_.erase(batches_.begin(), batches_.begin() + static_cast<long>(from));
    batches_.push_back(std::move(batch));
}

std::vector<ReadPiece> NotedBatch::Batch::pieces() {
    std::vector<ReadPiece> out;
    out.reserve(spans.size());
    for (const Span& span : spans) out.push_back({span.at, bytes.data() + span.from, span.count});
    return out;
}

void NotedBatch::fetch(Disk& disk, uint64_t offset, size_t count) {
    Batch next = take(offset, count);
    // A failed batch is simply not there: each read then asks on its own
    // and reports its own error. Nor are the earlier ones, as after any
    // failed read.
    if (disk.readMany(next.pieces()) == 0) {
        keep(std::move(next));
    } else {
        batches_.clear();
    }
}

void NotedBatch::sendAhead(Disk& disk) {
    if (keptBytes_ == 0 || aheadSent_ || noted_.size() < kAheadRanges) return;
    Batch next = take(0, 0);
    if (disk.startMany(next.pieces())) {
        ahead_ = std::move(next);  // the buffer moves with it, where the reads land
        aheadSent_ = true;
        return;
    }
    // Not now (writes wait to be sent): the ranges stay noted.
    for (const Span& span : next.spans) noted_.push_back({span.at, span.count});
}

void NotedBatch::settle(Disk& disk) {
    if (!aheadSent_) return;
    aheadSent_ = false;
    if (disk.finishMany() == 0) {
        keep(std::move(ahead_));
    } else {
        batches_.clear();
    }
    ahead_ = Batch{};
}

void NotedBatch::update(uint64_t offset, const uint8_t* bytes, size_t count) {
    for (Batch& b : batches_) {
        for (const Span& span : b.spans)
            overlay(offset, bytes, count, span.at, b.bytes.data() + span.from, span.count);
    }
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
    // A read still in flight could land after this write, over it.
    batch_.settle(*disk_);
    if (offset <= size() && count <= size() - offset) {
        windows_.update(offset, in, count);
        batch_.update(offset, in, count);
    }
    return kept(disk_->write(offset, buffer, count));
}

void CachedReads::willRead(uint64_t offset, size_t count) {
    if (offset > size() || count > size() - offset) return;
    batch_.note(*disk_, offset, count);
}

int CachedReads::kept(int err) {
    if (err != 0) {
        windows_.clear();
        batch_.settle(*disk_);
        batch_.clear();
    }
    return err;
}

}  // namespace platform::image
