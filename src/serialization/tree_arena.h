#pragma once
// Bump storage for the text and the members of a parsed (or cloned) document:
// handed out in chunks, freed all at once with the last tree that uses it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>

namespace velmora::serialization {

class TreeArena final : public std::pmr::memory_resource {
public:
    TreeArena() = default;
    // The first chunk holds about sizeHint bytes (within 4 KiB and 64 KiB).
    explicit TreeArena(std::size_t sizeHint) noexcept
        : next_(sizeHint < kFirst ? kFirst : sizeHint > kMost ? kMost : sizeHint) {}
    ~TreeArena() override;
    TreeArena(const TreeArena&) = delete;
    TreeArena& operator=(const TreeArena&) = delete;

    void* Take(std::size_t n, std::size_t align) {
        const std::uintptr_t p = (cur_ + (align - 1)) & ~static_cast<std::uintptr_t>(align - 1);
        if (cur_ != 0 && p + n <= end_) {
            cur_ = p + n;
            return reinterpret_cast<void*>(p);
        }
        return TakeSlow(n, align);
    }
    char* TakeText(std::size_t n) { return static_cast<char*>(Take(n, 1)); }

private:
    struct Chunk {
        Chunk* next;
    };
    void* TakeSlow(std::size_t n, std::size_t align);
    void* do_allocate(std::size_t n, std::size_t align) override { return Take(n, align); }
    void do_deallocate(void*, std::size_t, std::size_t) noexcept override {}
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

    std::uintptr_t cur_ = 0;
    std::uintptr_t end_ = 0;
    // Chunks stay small enough for the C heap to reuse them.
    static constexpr std::size_t kFirst = 4096;
    static constexpr std::size_t kMost = 64 * 1024;
    std::size_t next_ = kFirst;
    Chunk* chunks_ = nullptr;
};

// An allocator for allocate_shared whose copies keep the arena alive; the
// control block's copy outlives the tree it frees.
template <class T>
struct ArenaAllocator {
    using value_type = T;
    explicit ArenaAllocator(std::shared_ptr<TreeArena> a) noexcept : arena(std::move(a)) {}
    template <class U>
    ArenaAllocator(const ArenaAllocator<U>& other) noexcept : arena(other.arena) {}
    T* allocate(std::size_t n) { return static_cast<T*>(arena->Take(n * sizeof(T), alignof(T))); }
    void deallocate(T*, std::size_t) noexcept {}
    template <class U>
    bool operator==(const ArenaAllocator<U>& other) const noexcept {
        return arena == other.arena;
    }
    std::shared_ptr<TreeArena> arena;
};

}  // namespace velmora::serialization
