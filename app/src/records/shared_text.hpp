// app/src/records/shared_text.hpp
#pragma once
#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace qov::records {

// A text that its copies share until one of them changes: a snapshot of a
// transcript for a save shares an answer of megabytes instead of copying it.
// It grows in place, so that an answer streaming in is never copied whole as
// it grows: a long text sits in its own pages, which the system moves
// rather than copies when it needs more. One thread changes a given copy;
// other threads may read other copies of the same text at the same time.
class SharedText {
public:
    SharedText() = default;
    SharedText(std::string_view text);  // NOLINT: stands in for a std::string
    SharedText(const std::string& text) : SharedText(std::string_view(text)) {}
    SharedText(const char* text) : SharedText(std::string_view(text)) {}

    std::string_view view() const { return block_ ? std::string_view(block_->data, block_->size) : std::string_view(); }
    operator std::string_view() const { return view(); }  // NOLINT
    std::string str() const { return std::string(view()); }
    const char* data() const { return view().data(); }
    std::size_t size() const { return block_ ? block_->size : 0; }
    bool empty() const { return size() == 0; }

    SharedText& operator+=(std::string_view more);
    void clear() { block_.reset(); }

    friend bool operator==(const SharedText& a, const SharedText& b) { return a.view() == b.view(); }
    friend bool operator==(const SharedText& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const SharedText& a, const std::string& b) { return a.view() == b; }
    friend bool operator==(const SharedText& a, const char* b) { return a.view() == b; }

private:
    struct Block {
        char* data = nullptr;
        std::size_t size = 0;
        std::size_t capacity = 0;
        Block() = default;
        Block(const Block&) = delete;
        Block& operator=(const Block&) = delete;
        ~Block();
        void reserve(std::size_t wanted);
    };
    std::shared_ptr<Block> block_;
};

std::ostream& operator<<(std::ostream& out, const SharedText& text);

} // namespace qov::records
