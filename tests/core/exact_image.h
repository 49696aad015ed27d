#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace hextest {

// The image in a heap block of exactly its length, so that the address
// sanitizer catches any read behind its end.
class ExactImage {
public:
    explicit ExactImage(const std::string& text)
        : size_(text.size()), bytes_(new std::uint8_t[text.size()])
    {
        std::memcpy(bytes_.get(), text.data(), size_);
    }
    const std::uint8_t* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }

private:
    std::size_t size_;
    std::unique_ptr<std::uint8_t[]> bytes_;
};

} // namespace hextest
