#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

// Sets (or, with nullopt, unsets) an environment variable for the life of
// the object and then restores it. On Windows an empty value unsets the
// variable, which the program reads as unset anyway.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name))
    {
        if (const char* before = std::getenv(name_.c_str())) before_ = before;
        Put(value);
    }
    ~ScopedEnv() { Put(before_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void Put(const std::optional<std::string>& value) const
    {
#ifdef _WIN32
        ::_putenv_s(name_.c_str(), value ? value->c_str() : "");
#else
        if (value) ::setenv(name_.c_str(), value->c_str(), 1);
        else ::unsetenv(name_.c_str());
#endif
    }

    std::string name_;
    std::optional<std::string> before_;
};
