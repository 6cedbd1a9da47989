/*
 * Counts heap allocations, frees and live bytes for the thread that holds a
 * ScopedAllocationCounter. It does this by replacing every form of global operator new and delete.
 * On glibc builds without sanitizers it also replaces malloc and its family, forwarding them to
 * glibc's internal allocator. Each hook goes through noteAllocation or noteDeallocation, which
 * record only while a guard has set the thread-local activeCounts. A guard's constructor installs
 * its own Counts and keeps the one before it, and its destructor puts that one back, so nested
 * guards work. operator new takes memory from the uncounted raw allocator and notes it itself, so
 * one new is counted once and not again by the malloc hook.
 */
#include "support/AllocationCounter.h"
#include "support/Sanitizers.h"

#include <algorithm>
#include <cstddef>
#include <cerrno>
#include <cstdlib>
#include <new>

// Sanitizers bring their own malloc; replacing it underneath them would hide their checks.
#if defined (__GLIBC__) && ! defined (VANTIL_SANITIZED)
 #define VANTIL_COUNT_C_ALLOCATIONS 1
 #include <malloc.h>
#else
 // On this branch only operator new and delete are counted, and usableBytes gives 0, so no bytes
 // are recorded.
 #define VANTIL_COUNT_C_ALLOCATIONS 0
#endif

namespace
{
    using Counts = tesseran::test::ScopedAllocationCounter::Counts;

#if VANTIL_COUNT_C_ALLOCATIONS
    // Static TLS of the executable: reading it never allocates, even from inside malloc.
    __attribute__ ((tls_model ("initial-exec"))) thread_local Counts* activeCounts = nullptr;
#else
    thread_local Counts* activeCounts = nullptr;
#endif

    // The allocator's usable size of a block; never allocates, so it may run inside malloc.
    std::int64_t usableBytes (void* block) noexcept
    {
#if VANTIL_COUNT_C_ALLOCATIONS
        // malloc_usable_size can be larger than the size asked for, so byte totals follow what the
        // allocator really gave out.
        return block != nullptr ? (std::int64_t) malloc_usable_size (block) : 0;
#else
        (void) block;
        return 0;
#endif
    }

    // Callers check that a guard is active first. Peak keeps the highest live total. For example,
    // allocating 100 and then 50, then freeing the 100, gives live totals of 100, 150 and 50, with
    // a peak of 150. Freeing a block from before the guard can push the live total below zero, but
    // the peak never drops below its starting 0.
    void noteBytes (std::int64_t change) noexcept
    {
        activeCounts->liveBytes += change;
        activeCounts->peakBytes = std::max (activeCounts->peakBytes, activeCounts->liveBytes);
    }

    // Called with the block that an allocation returned (null when it failed).
    void noteAllocation (void* block) noexcept
    {
        if (activeCounts == nullptr)
            return;

        // A failed allocation still counts as one allocation, adding 0 bytes.
        ++activeCounts->allocations;
        noteBytes (usableBytes (block));
    }

    // Called before the block is freed, while its size can still be asked.
    void noteDeallocation (void* block) noexcept
    {
        // Freeing null is neither counted nor sized.
        if (activeCounts == nullptr || block == nullptr)
            return;

        ++activeCounts->deallocations;
        noteBytes (-usableBytes (block));
    }
}

#if VANTIL_COUNT_C_ALLOCATIONS
// Shared libraries (FFTW, libstdc++) must bind to these replacements too, so they stay visible even
// where the build hides symbols by default.
 #define VANTIL_REPLACES_LIBC __attribute__ ((visibility ("default")))

// glibc's own allocator under its internal names: the counted C functions below forward to them, so
// every allocation in the process still comes from, and returns to, the one glibc heap.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void* __libc_valloc (std::size_t);
    void* __libc_pvalloc (std::size_t);
    void __libc_free (void*);

    VANTIL_REPLACES_LIBC void* malloc (std::size_t size)
    {
        auto* block = __libc_malloc (size);
        noteAllocation (block);
        return block;
    }

    VANTIL_REPLACES_LIBC void* calloc (std::size_t count, std::size_t size)
    {
        auto* block = __libc_calloc (count, size);
        noteAllocation (block);
        return block;
    }

    // Counted as one allocation; its bytes change by the new block's size less the old one's.
    VANTIL_REPLACES_LIBC void* realloc (void* block, std::size_t size)
    {
        // The old size has to be read before the call, because a successful move frees the old
        // block.
        const auto oldBytes = activeCounts != nullptr ? usableBytes (block) : 0;
        auto* moved = __libc_realloc (block, size);

        if (activeCounts != nullptr)
        {
            // A realloc counts as one allocation and never as a deallocation, even when the block
            // moves. When a 1 MiB block grows to 3 MiB, the live bytes go up by about 2 MiB.
            ++activeCounts->allocations;

            // realloc to 0 bytes frees the block; a failed realloc leaves it as it was.
            if (moved != nullptr || size == 0)
                noteBytes (usableBytes (moved) - oldBytes);
        }

        return moved;
    }

    // The aligned family: FFTW takes its scratch memory through memalign.
    VANTIL_REPLACES_LIBC void* memalign (std::size_t alignment, std::size_t size)
    {
        auto* block = __libc_memalign (alignment, size);
        noteAllocation (block);
        return block;
    }

    VANTIL_REPLACES_LIBC void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        // Forwards to the same internal memalign, so blocks from both functions are freed through
        // free.
        auto* block = __libc_memalign (alignment, size);
        noteAllocation (block);
        return block;
    }

    VANTIL_REPLACES_LIBC int posix_memalign (void** block, std::size_t alignment, std::size_t size)
    {
        // Accepts only a nonzero power of two that is a multiple of the pointer size, so 64 passes
        // and 24 fails. A rejected call is counted as a failed allocation.
        if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0 || alignment == 0)
        {
            noteAllocation (nullptr);
            return EINVAL;
        }

        auto* allocated = __libc_memalign (alignment, size);
        noteAllocation (allocated);

        // On failure the caller's pointer is left unwritten.
        if (allocated == nullptr)
            return ENOMEM;

        *block = allocated;
        return 0;
    }

    VANTIL_REPLACES_LIBC void* valloc (std::size_t size)
    {
        auto* block = __libc_valloc (size);
        noteAllocation (block);
        return block;
    }

    VANTIL_REPLACES_LIBC void* pvalloc (std::size_t size)
    {
        auto* block = __libc_pvalloc (size);
        noteAllocation (block);
        return block;
    }

    VANTIL_REPLACES_LIBC void free (void* block)
    {
        // Noted before the block goes back to glibc, while its usable size can still be read.
        noteDeallocation (block);
        __libc_free (block);
    }
}
#endif

namespace
{
    // The uncounted allocator behind operator new, so that one new counts once.
    void* rawAllocate (std::size_t size) noexcept
    {
#if VANTIL_COUNT_C_ALLOCATIONS
        // A zero-byte request becomes one byte, so new still returns a distinct non-null block.
        return __libc_malloc (size == 0 ? 1 : size);
#else
        return std::malloc (size == 0 ? 1 : size);
#endif
    }

    void rawFree (void* block) noexcept
    {
#if VANTIL_COUNT_C_ALLOCATIONS
        __libc_free (block);
#else
        std::free (block);
#endif
    }

    void* rawAllocateAligned (std::size_t size, std::size_t alignment) noexcept
    {
#if defined (_MSC_VER)
        // MSVC blocks from _aligned_malloc must go back through _aligned_free, which is why the
        // aligned delete path is kept apart.
        return _aligned_malloc (size == 0 ? 1 : size, alignment);
#elif VANTIL_COUNT_C_ALLOCATIONS
        return __libc_memalign (alignment, size == 0 ? 1 : size);
#else
        // The size is rounded up to a multiple of the alignment for aligned_alloc, so 100 bytes at
        // alignment 64 asks for 128.
        const auto rounded = ((size == 0 ? 1 : size) + alignment - 1) / alignment * alignment;
        return std::aligned_alloc (alignment, rounded);
#endif
    }

    void rawFreeAligned (void* block) noexcept
    {
#if defined (_MSC_VER)
        _aligned_free (block);
#else
        rawFree (block);
#endif
    }

    void* allocateOrThrow (std::size_t size)
    {
        // Each failure runs the installed new-handler and tries again. Only when no handler is set
        // does it throw bad_alloc.
        for (;;)
        {
            if (auto* block = rawAllocate (size))
            {
                noteAllocation (block);
                return block;
            }

            if (auto handler = std::get_new_handler())
                handler();
            else
                throw std::bad_alloc();
        }
    }

    void* allocateAlignedOrThrow (std::size_t size, std::align_val_t alignment)
    {
        for (;;)
        {
            if (auto* block = rawAllocateAligned (size, static_cast<std::size_t> (alignment)))
            {
                noteAllocation (block);
                return block;
            }

            if (auto handler = std::get_new_handler())
                handler();
            else
                throw std::bad_alloc();
        }
    }

    void deallocate (void* block) noexcept
    {
        if (block == nullptr)
            return;

        // Noted before the free, so the size is read from a live block.
        noteDeallocation (block);
        rawFree (block);
    }

    void deallocateAligned (void* block) noexcept
    {
        if (block == nullptr)
            return;

        noteDeallocation (block);
        rawFreeAligned (block);
    }

    // Runs the throwing allocation and turns any exception it throws, from bad_alloc or from a
    // new-handler, into null for the nothrow forms.
    template <typename Allocate>
    void* allocateNoThrow (Allocate&& allocate) noexcept
    {
        try
        {
            return allocate();
        }
        catch (...)
        {
            return nullptr;
        }
    }
}

//==============================================================================
void* operator new (std::size_t size) { return allocateOrThrow (size); }
void* operator new[] (std::size_t size) { return allocateOrThrow (size); }
void* operator new (std::size_t size, std::align_val_t alignment) { return allocateAlignedOrThrow (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return allocateAlignedOrThrow (size, alignment); }

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    return allocateNoThrow ([size] { return allocateOrThrow (size); });
}

void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    return allocateNoThrow ([size] { return allocateOrThrow (size); });
}

void* operator new (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateNoThrow ([size, alignment] { return allocateAlignedOrThrow (size, alignment); });
}

void* operator new[] (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateNoThrow ([size, alignment] { return allocateAlignedOrThrow (size, alignment); });
}

// Sized deletes ignore the size. Forms that take an alignment go through deallocateAligned to
// match how their blocks were allocated.
void operator delete (void* block) noexcept { deallocate (block); }
void operator delete[] (void* block) noexcept { deallocate (block); }
void operator delete (void* block, std::size_t) noexcept { deallocate (block); }
void operator delete[] (void* block, std::size_t) noexcept { deallocate (block); }
void operator delete (void* block, const std::nothrow_t&) noexcept { deallocate (block); }
void operator delete[] (void* block, const std::nothrow_t&) noexcept { deallocate (block); }
void operator delete (void* block, std::align_val_t) noexcept { deallocateAligned (block); }
void operator delete[] (void* block, std::align_val_t) noexcept { deallocateAligned (block); }
void operator delete (void* block, std::size_t, std::align_val_t) noexcept { deallocateAligned (block); }
void operator delete[] (void* block, std::size_t, std::align_val_t) noexcept { deallocateAligned (block); }
void operator delete (void* block, std::align_val_t, const std::nothrow_t&) noexcept { deallocateAligned (block); }
void operator delete[] (void* block, std::align_val_t, const std::nothrow_t&) noexcept { deallocateAligned (block); }

//==============================================================================
namespace tesseran::test
{

// Keeps the guard that was active, so that the destructor can put it back when guards are nested.
ScopedAllocationCounter::ScopedAllocationCounter() noexcept
    : previous (activeCounts)
{
    activeCounts = &counts;
}

ScopedAllocationCounter::~ScopedAllocationCounter() noexcept
{
    // Guards have to end on their own thread in the reverse order of their creation, or a guard
    // that has ended would stay installed.
    activeCounts = previous;
}

bool ScopedAllocationCounter::countsCAllocations() noexcept
{
    return VANTIL_COUNT_C_ALLOCATIONS != 0;
}

bool ScopedAllocationCounter::countsBytes() noexcept
{
    // Bytes are counted exactly when C allocations are, because the sizes come from
    // malloc_usable_size on the glibc heap.
    return VANTIL_COUNT_C_ALLOCATIONS != 0;
}

} // namespace tesseran::test
