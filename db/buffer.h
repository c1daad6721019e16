#pragma once

#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace sqlpane::db {

// A growable array of trivially copyable values kept in one malloc'd block.
// Growing goes through realloc, which for large blocks remaps pages instead
// of copying them, so a result of hundreds of megabytes never exists twice.
template <class T> class Buffer {
    static_assert(std::is_trivially_copyable_v<T>);

  public:
    Buffer() = default;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    Buffer(Buffer&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    Buffer& operator=(Buffer&& other) noexcept {
        if (this != &other) {
            std::free(data_);
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
            capacity_ = std::exchange(other.capacity_, 0);
        }
        return *this;
    }
    ~Buffer() { std::free(data_); }

    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    const T* data() const { return data_; }
    T* data() { return data_; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    T& operator[](std::size_t i) { return data_[i]; }

    // Makes room for n more values and returns where they go; size grows by n.
    T* extend(std::size_t n) {
        if (size_ + n > capacity_) {
            std::size_t wanted = capacity_ < 1024 ? 1024 : capacity_ + capacity_ / 2;
            reallocate(wanted < size_ + n ? size_ + n : wanted);
        }
        T* at = data_ + size_;
        size_ += n;
        return at;
    }
    void push_back(T value) { *extend(1) = value; }

    void shrink_to_fit() {
        if (capacity_ > size_ && size_ > 0)
            reallocate(size_);
    }

  private:
    void reallocate(std::size_t count) {
        void* grown = std::realloc(data_, count * sizeof(T));
        if (!grown)
            throw std::bad_alloc();
        data_ = static_cast<T*>(grown);
        capacity_ = count;
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

} // namespace sqlpane::db
