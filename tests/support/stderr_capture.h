#pragma once

#include "scratch_files.h"

#include <cstdio>
#include <string>
#include <unistd.h>

// Everything written to standard error while the object lives.
class StderrCapture {
public:
    StderrCapture()
    {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(::fileno(file_.Get()), STDERR_FILENO);
    }
    ~StderrCapture() { Release(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    std::string Release()
    {
        if (saved_ < 0) return text_;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
        text_ = file_.Contents();
        return text_;
    }

private:
    ScratchStream file_{"tarnwick-stderr"};
    int saved_ = -1;
    std::string text_;
};
