// A text in one block from std::malloc, NUL-terminated, that a C caller can take over as it stands and
// release with std::free. Lets a large reply be written once, in place, instead of built and then copied.
// Owned by one holder at a time; not shared between threads.
#pragma once

#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

namespace vorn {

class HeapText {
public:
    HeapText() = default;
    // `size` bytes to be written by the caller, then the NUL. Throws std::bad_alloc.
    explicit HeapText(std::size_t size) : data_(static_cast<char*>(std::malloc(size + 1))), size_(size) {
        if (!data_) throw std::bad_alloc();
        data_[size] = '\0';
    }
    static HeapText copy_of(std::string_view text) {
        HeapText t(text.size());
        if (!text.empty()) std::memcpy(t.data_, text.data(), text.size());
        return t;
    }
    HeapText(HeapText&& o) noexcept : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)) {}
    HeapText& operator=(HeapText&& o) noexcept {
        if (this != &o) {
            std::free(data_);
            data_ = std::exchange(o.data_, nullptr);
            size_ = std::exchange(o.size_, 0);
        }
        return *this;
    }
    HeapText(const HeapText&) = delete;
    HeapText& operator=(const HeapText&) = delete;
    ~HeapText() { std::free(data_); }

    char* data() { return data_; }
    std::size_t size() const { return size_; }
    std::string_view view() const { return data_ ? std::string_view(data_, size_) : std::string_view(); }
    // Hands the block over (null when empty); the caller frees it.
    char* release() noexcept {
        size_ = 0;
        return std::exchange(data_, nullptr);
    }

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace vorn
