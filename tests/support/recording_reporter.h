#pragma once

#include "status_reporter.h"

#include <string>
#include <vector>

// Stands in for a front end's status line and progress bar: keeps every
// status text and progress position.
class RecordingReporter final : public TStatusReporter {
public:
    RecordingReporter() = default;
    RecordingReporter(const RecordingReporter&) = delete;
    RecordingReporter& operator=(const RecordingReporter&) = delete;

    void SetStatusText(const std::string& text) override { statuses.push_back(text); }
    void SetProgress(int position) override { progress.push_back(position); }

    std::string LastStatus() const { return statuses.empty() ? std::string() : statuses.back(); }

    std::vector<std::string> statuses;
    std::vector<int> progress;
};
