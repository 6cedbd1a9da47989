#pragma once

#include "services/AudioExportManager.h"

/** Reaches what only a manager's own jobs do and see. Tests add what they need here. */
struct AudioExportManagerTestAccess
{
    explicit AudioExportManagerTestAccess (tesseran::AudioExportManager& m) : manager (m) {}

    /** The number of the newest job. */
    int generation() const { return manager.generation.load(); }

    /** A report of progress, as the job of that number makes after every block. */
    void reportProgress (int jobGeneration, float value) { manager.reportProgress (jobGeneration, value); }

    tesseran::AudioExportManager& manager;
};
