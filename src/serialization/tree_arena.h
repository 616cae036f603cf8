#pragma once
// Bump storage for the text and the members of a parsed (or cloned) document:
// handed out in chunks, freed all at once with the last tree that uses it.
#include <cstddef>
#include <cstdint>
#include <atomic>
#include <bit>
#include <memory>

namespace velmora::serialization {

class TreeArena;

// While trees are torn down on this thread (see DropScope), the blocks freed
// from one arena are summed and given back in one step at the end.
struct DropBatch {
    TreeArena* arena;
    std::size_t count;
    int depth;
};
inline constinit thread_local DropBatch t_dropBatch{nullptr, 0, 0};

// Counted by the trees allocated in it (see ArenaAllocator) and by its
// builder (see ArenaRef); only the builder takes memory from it.
class TreeArena {
public:
    // The first chunk holds sizeHint bytes rounded up to a power of two
    // (within 4 KiB and 64 KiB), the sizes the chunk cache keeps. From
    // kMappedFrom on, chunks are 2 MiB mappings the system may back with
    // huge pages: a large document then takes a few page faults, not one
    // per 4 KiB.
    explicit TreeArena(std::size_t sizeHint = 0) noexcept
        : next_(sizeHint < kFirst  ? kFirst
                : sizeHint > kMost ? kMost
                                   : std::bit_ceil(sizeHint)),
          mapped_(sizeHint >= kMappedFrom) {}
    static constexpr std::size_t kMappedFrom = 4u << 20;
    static constexpr std::size_t kMapped = 2u << 20;
    ~TreeArena();
    TreeArena(const TreeArena&) = delete;
    TreeArena& operator=(const TreeArena&) = delete;

    void AddRef() noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
    void Release() noexcept { Release(1); }
    void Release(std::size_t n) noexcept {
        if (refs_.fetch_sub(n, std::memory_order_acq_rel) == n) delete this;
    }
    // A block handed out or freed. While the builder still holds the arena,
    // only its thread sees the blocks: they are counted without atomics and
    // added to the count when it lets go (EndBuild).
    void NoteBlock() noexcept {
        if (building_)
            ++built_;
        else
            AddRef();
    }
    void DropBlock() noexcept {
        if (building_) {
            --built_;
            return;
        }
        DropBatch& batch = t_dropBatch;
        if (batch.depth > 0 && (batch.arena == this || batch.arena == nullptr)) {
            batch.arena = this;
            ++batch.count;
            return;
        }
        Release();
    }
    void EndBuild() noexcept {
        building_ = false;
        refs_.fetch_add(built_, std::memory_order_relaxed);
        built_ = 0;
    }

    void* Take(std::size_t n, std::size_t align) {
        const std::uintptr_t p = (cur_ + (align - 1)) & ~static_cast<std::uintptr_t>(align - 1);
        if (cur_ != 0 && p + n <= end_) {
            cur_ = p + n;
            return reinterpret_cast<void*>(p);
        }
        return TakeSlow(n, align);
    }
    char* TakeText(std::size_t n) { return static_cast<char*>(Take(n, 1)); }

    // Chunks of freed arenas are kept per thread (up to kCachedMost bytes)
    // for the next document built on that thread, whose pages are then
    // already mapped. This gives the calling thread's kept chunks back.
    static void ReleaseCachedChunks() noexcept;
    static constexpr std::size_t kCachedMost = 512u << 10;

private:
    struct Chunk {
        Chunk* next;
        std::size_t size;  // bytes after the header; 0 for a large block's own chunk; > kMost for a mapping
    };
    static Chunk* Map() noexcept;
    static void Unmap(Chunk* chunk) noexcept;
    void* TakeSlow(std::size_t n, std::size_t align);
    struct ChunkCache;
    static ChunkCache& Cache() noexcept;

    std::uintptr_t cur_ = 0;
    std::uintptr_t end_ = 0;
    // Chunks stay small enough for the C heap to reuse them.
    static constexpr std::size_t kFirst = 4096;
    static constexpr std::size_t kMost = 64 * 1024;
    std::size_t next_ = kFirst;
    Chunk* chunks_ = nullptr;
    std::atomic<std::size_t> refs_{0};
    std::size_t built_ = 0;
    bool building_ = true;
    bool mapped_ = false;  // standard chunks are kMapped mappings
};

// Blocks freed while it lives (on this thread, and nested) give their
// references back when the outermost scope ends: one atomic step for a
// document's subtrees instead of one each. The arena stays alive meanwhile.
class DropScope {
public:
    DropScope() noexcept { ++t_dropBatch.depth; }
    ~DropScope() {
        DropBatch& batch = t_dropBatch;
        if (--batch.depth > 0 || batch.arena == nullptr) return;
        TreeArena* arena = batch.arena;
        const std::size_t count = batch.count;
        batch.arena = nullptr;
        batch.count = 0;
        arena->Release(count);
    }
    DropScope(const DropScope&) = delete;
    DropScope& operator=(const DropScope&) = delete;
};

// The builder's reference to a new arena: the reader's or Clone's, on one
// thread, for as long as it takes memory from it.
class ArenaRef {
public:
    explicit ArenaRef(std::size_t sizeHint = 0) : arena_(new TreeArena(sizeHint)) { arena_->AddRef(); }
    ~ArenaRef() {
        arena_->EndBuild();
        arena_->Release();
    }
    ArenaRef(const ArenaRef&) = delete;
    ArenaRef& operator=(const ArenaRef&) = delete;
    TreeArena* get() const noexcept { return arena_; }

private:
    TreeArena* arena_;
};

// An allocator for allocate_shared: each block it hands out holds a
// reference to the arena, given back when the block is freed, so the arena
// outlives every tree (and control block) in it.
template <class T>
struct ArenaAllocator {
    using value_type = T;
    explicit ArenaAllocator(TreeArena* a) noexcept : arena(a) {}
    template <class U>
    ArenaAllocator(const ArenaAllocator<U>& other) noexcept : arena(other.arena) {}
    T* allocate(std::size_t n) {
        T* p = static_cast<T*>(arena->Take(n * sizeof(T), alignof(T)));
        arena->NoteBlock();
        return p;
    }
    void deallocate(T*, std::size_t) noexcept { arena->DropBlock(); }
    template <class U>
    bool operator==(const ArenaAllocator<U>& other) const noexcept {
        return arena == other.arena;
    }
    TreeArena* arena;
};

}  // namespace velmora::serialization

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace velmora::serialization {

// Members that may be moved by copying their bytes (and not destroying the
// source): trivially copyable ones, and types that say so with
// `static constexpr bool kRelocatable = true`.
template <class T>
constexpr bool IsRelocatable() {
    if constexpr (std::is_trivially_copyable_v<T>)
        return true;
    else if constexpr (requires { T::kRelocatable; })
        return T::kRelocatable;
    else
        return false;
}

// A tree's member array. The reader gives it an exact-size buffer from the
// document's arena; growing later always moves it to the heap, so a built
// tree never allocates from the arena it shares with other trees. Heap
// buffers come from malloc, so relocatable members grow and shrink with
// realloc (for large arrays the C heap moves pages instead of bytes).
template <class T>
class MemberVector {
public:
    MemberVector() = default;
    ~MemberVector() {
        clear();
        Free();
    }
    MemberVector(const MemberVector&) = delete;
    MemberVector& operator=(const MemberVector&) = delete;

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    T* data() noexcept { return data_; }
    const T* data() const noexcept { return data_; }
    T* begin() noexcept { return data_; }
    T* end() noexcept { return data_ + size_; }
    const T* begin() const noexcept { return data_; }
    const T* end() const noexcept { return data_ + size_; }
    T& operator[](std::size_t i) noexcept { return data_[i]; }
    const T& operator[](std::size_t i) const noexcept { return data_[i]; }
    T& back() noexcept { return data_[size_ - 1]; }

    // Room for n members: from the arena when one is given and the vector
    // has no buffer yet, else from the heap.
    void reserve(std::size_t n, TreeArena* arena = nullptr) {
        if (n <= capacity_) return;
        if (n > kMost) throw std::length_error("too many members");
        if (arena && !data_) {
            data_ = static_cast<T*>(arena->Take(n * sizeof(T), alignof(T)));
            capacity_ = static_cast<std::uint32_t>(n);
            heap_ = 0;
            return;
        }
        Grow(n);
    }
    // Replaces the contents with a copy of n trivially copyable members.
    void AssignTrivial(const T* first, std::size_t n, TreeArena* arena = nullptr) {
        static_assert(std::is_trivially_copyable_v<T>);
        clear();
        reserve(n, arena);
        if (n) std::memcpy(static_cast<void*>(data_), first, n * sizeof(T));
        size_ = static_cast<std::uint32_t>(n);
    }
    void push_back(T&& value) {
        if (size_ == capacity_) {
            if (size_ == kMost) throw std::length_error("too many members");
            Grow(capacity_ ? std::min<std::size_t>(std::size_t{capacity_} * 2, kMost) : 4);
        }
        ::new (static_cast<void*>(data_ + size_)) T(std::move(value));
        ++size_;
    }
    void push_back(const T& value) { push_back(T(value)); }
    void erase(T* at) {
        std::move(at + 1, end(), at);
        --size_;
        data_[size_].~T();
    }
    void clear() noexcept {
        if constexpr (!std::is_trivially_destructible_v<T>)
            for (std::size_t i = 0; i < size_; ++i) data_[i].~T();
        size_ = 0;
    }
    // Two bits the owning tree keeps here, where they cost no room.
    bool Tag(unsigned bit) const noexcept { return (tags_ >> bit) & 1u; }
    void SetTag(unsigned bit, bool on) noexcept { tags_ = on ? (tags_ | (1u << bit)) & 3u : tags_ & ~(1u << bit) & 3u; }
    // Gives back the heap capacity beyond the members (relocatable members only).
    void ShrinkToFit() noexcept {
        static_assert(IsRelocatable<T>());
        if (!heap_ || size_ == capacity_) return;
        if (size_ == 0) {
            Free();
            return;
        }
        if (void* p = std::realloc(static_cast<void*>(data_), size_ * sizeof(T))) {
            data_ = static_cast<T*>(p);
            capacity_ = size_;
        }
    }
    void swap(MemberVector& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        const std::uint32_t capacity = capacity_;
        capacity_ = other.capacity_;
        other.capacity_ = capacity;
        const std::uint32_t heap = heap_;
        heap_ = other.heap_;
        other.heap_ = heap;
    }

private:
    void Grow(std::size_t n) {
        static_assert(alignof(T) <= alignof(std::max_align_t));
        T* fresh;
        if constexpr (IsRelocatable<T>()) {
            if (heap_ && data_) {
                fresh = static_cast<T*>(std::realloc(static_cast<void*>(data_), n * sizeof(T)));
                if (!fresh) throw std::bad_alloc();
                data_ = fresh;
                capacity_ = static_cast<std::uint32_t>(n);
                return;
            }
        }
        fresh = static_cast<T*>(std::malloc(n * sizeof(T)));
        if (!fresh) throw std::bad_alloc();
        if constexpr (IsRelocatable<T>()) {
            if (size_) std::memcpy(static_cast<void*>(fresh), static_cast<const void*>(data_), size_ * sizeof(T));
        } else {
            for (std::size_t i = 0; i < size_; ++i) {
                ::new (static_cast<void*>(fresh + i)) T(std::move(data_[i]));
                data_[i].~T();
            }
        }
        Free();
        data_ = fresh;
        capacity_ = static_cast<std::uint32_t>(n);
        heap_ = 1;
    }
    void Free() noexcept {
        if (heap_ && data_) std::free(static_cast<void*>(data_));
        data_ = nullptr;
        capacity_ = 0;
        heap_ = 0;
    }

    static constexpr std::size_t kMost = (std::size_t{1} << 29) - 1;
    T* data_ = nullptr;
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ : 29 = 0;
    std::uint32_t heap_ : 1 = 0;
    std::uint32_t tags_ : 2 = 0;  // the owner's, not the contents' (swap leaves them)
};

}  // namespace velmora::serialization
