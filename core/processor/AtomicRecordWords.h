#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace tesseran
{

/** A small plain record kept as relaxed atomic words, for a sequence-counted hand-over between one
    writer and any number of readers. A reader that races the writer may copy a mix of old and new
    words; the owner's sequence counter tells it to discard that copy. Keeping the words atomic makes
    the race itself well defined, which a plain struct copy is not. */
template <typename Record>
class AtomicRecordWords
{
public:
    static_assert (std::is_trivially_copyable_v<Record>, "the record is copied word by word");

    AtomicRecordWords() noexcept { store (Record {}); }

    void store (const Record& record) noexcept
    {
        Words words {};
        std::memcpy (words.data(), &record, sizeof (Record));

        for (size_t i = 0; i < numWords; ++i)
            stored[i].store (words[i], std::memory_order_relaxed);
    }

    Record load() const noexcept
    {
        Words words {};

        for (size_t i = 0; i < numWords; ++i)
            words[i] = stored[i].load (std::memory_order_relaxed);

        Record record;
        std::memcpy (static_cast<void*> (&record), words.data(), sizeof (Record));
        return record;
    }

private:
    using Word = std::uint32_t;
    static constexpr size_t numWords = (sizeof (Record) + sizeof (Word) - 1) / sizeof (Word);
    using Words = std::array<Word, numWords>;

    std::array<std::atomic<Word>, numWords> stored;
};

} // namespace tesseran
