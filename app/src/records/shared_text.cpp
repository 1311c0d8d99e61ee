// app/src/records/shared_text.cpp
#include "app/src/records/shared_text.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>

namespace qov::records {

namespace {

// From this capacity a text has pages of its own, grown by remapping them.
constexpr std::size_t kMappedFrom = 1u << 20;

std::size_t page_rounded(std::size_t bytes) {
    constexpr std::size_t kPage = 4096;
    return (bytes + kPage - 1) / kPage * kPage;
}

char* map_pages(std::size_t bytes) {
    void* pages = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) throw std::bad_alloc();
    return static_cast<char*>(pages);
}

} // namespace

SharedText::Block::~Block() {
    if (capacity >= kMappedFrom) ::munmap(data, capacity);
    else std::free(data);
}

void SharedText::Block::reserve(std::size_t wanted) {
    if (wanted <= capacity) return;
    // Half as much again: a stream of appends grows it a few dozen times.
    const std::size_t grown = std::max(wanted, capacity + capacity / 2);
    if (grown < kMappedFrom) {
        void* more = std::realloc(data, grown);
        if (more == nullptr) throw std::bad_alloc();
        data = static_cast<char*>(more);
        capacity = grown;
        return;
    }
    const std::size_t pages = page_rounded(grown);
    if (capacity >= kMappedFrom) {
        void* moved = ::mremap(data, capacity, pages, MREMAP_MAYMOVE);
        if (moved == MAP_FAILED) throw std::bad_alloc();
        data = static_cast<char*>(moved);
    } else {
        char* mapped = map_pages(pages);
        if (size > 0) std::memcpy(mapped, data, size);
        std::free(data);
        data = mapped;
    }
    capacity = pages;
}

SharedText::SharedText(std::string_view text) {
    if (text.empty()) return;
    block_ = std::make_shared<Block>();
    block_->reserve(text.size());
    std::memcpy(block_->data, text.data(), text.size());
    block_->size = text.size();
}

SharedText& SharedText::operator+=(std::string_view more) {
    if (more.empty()) return *this;
    if (block_ && more.data() >= block_->data && more.data() < block_->data + block_->size) {
        const std::string own_part(more);  // growing may move what it views
        return *this += std::string_view(own_part);
    }
    if (!block_ || block_.use_count() > 1) {
        // Another copy may be reading it: this one goes on with a text of its own.
        auto own = std::make_shared<Block>();
        own->reserve(size() + more.size());
        if (!empty()) std::memcpy(own->data, block_->data, block_->size);
        own->size = size();
        block_ = std::move(own);
    } else {
        // Alone: the last other copy's reads are done before it changes.
        std::atomic_thread_fence(std::memory_order_acquire);
    }
    block_->reserve(block_->size + more.size());
    std::memcpy(block_->data + block_->size, more.data(), more.size());
    block_->size += more.size();
    return *this;
}

std::ostream& operator<<(std::ostream& out, const SharedText& text) { return out << text.view(); }

} // namespace qov::records
