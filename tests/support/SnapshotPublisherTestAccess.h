#pragma once

#include "core/SnapshotPublisher.h"

/** Counts the copies a publisher keeps retired, which only it needs to know. Tests add what they
    need here. */
struct SnapshotPublisherTestAccess
{
    template <typename Data>
    static size_t numRetired (const tesseran::SnapshotPublisher<Data>& publisher) noexcept
    {
        return publisher.retired.size();
    }
};
