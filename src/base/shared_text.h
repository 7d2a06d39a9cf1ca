// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace stashpad {

// A text that may be absent, held in one buffer that every copy shares and
// nobody changes: copying a clip, keeping it for Undo or showing it in the
// pane costs a reference, not the bytes, so a clip of 50 MB exists once.
// Giving it new bytes makes a new buffer; the old one lives on for whoever
// still holds it. It reads like std::optional<std::string>: `*text` and
// `text->size()` read the bytes, `text = std::string(...)` and `text.reset()`
// replace them, and an absent text differs from a present one of length 0.
class SharedText {
public:
    SharedText() noexcept = default;
    SharedText(std::nullopt_t) noexcept {}
    // The text takes the string's buffer over.
    SharedText(std::string text) : bytes_(std::make_shared<const std::string>(std::move(text))) {}
    SharedText(const char* text) : SharedText(std::string(text)) {}
    explicit SharedText(std::string_view text) : SharedText(std::string(text)) {}
    SharedText(std::optional<std::string> text) {
        if (text) {
            bytes_ = std::make_shared<const std::string>(std::move(*text));
        }
    }
    // A buffer someone else made; null is an absent text.
    explicit SharedText(std::shared_ptr<const std::string> bytes) noexcept
        : bytes_(std::move(bytes)) {}

    bool has_value() const noexcept { return bytes_ != nullptr; }
    explicit operator bool() const noexcept { return has_value(); }
    // Require a present text, as std::optional does.
    const std::string& operator*() const noexcept { return *bytes_; }
    const std::string* operator->() const noexcept { return bytes_.get(); }
    void reset() noexcept { bytes_.reset(); }
    // A new buffer made of `args` as std::string's constructor takes them.
    template <class... Args>
    const std::string& emplace(Args&&... args) {
        bytes_ = std::make_shared<const std::string>(std::forward<Args>(args)...);
        return *bytes_;
    }

    // A copy of the bytes, or `fallback` when the text is absent.
    std::string value_or(std::string_view fallback) const {
        return std::string(bytes_ ? std::string_view(*bytes_) : fallback);
    }
    // The bytes; "" when the text is absent.
    std::string_view view() const noexcept {
        return bytes_ ? std::string_view(*bytes_) : std::string_view();
    }
    // The buffer itself, for a holder outside the program's logic (the pane).
    const std::shared_ptr<const std::string>& buffer() const noexcept { return bytes_; }
    // True when both hold the very same buffer (not merely equal bytes).
    bool sharesBufferWith(const SharedText& other) const noexcept {
        return bytes_ != nullptr && bytes_ == other.bytes_;
    }

    friend bool operator==(const SharedText& a, const SharedText& b) noexcept {
        if (a.bytes_ == b.bytes_) {
            return true;
        }
        return a && b && *a == *b;
    }
    friend bool operator==(const SharedText& a, std::nullopt_t) noexcept { return !a; }
    friend bool operator==(const SharedText& a, std::string_view b) noexcept {
        return a && *a == b;
    }
    friend bool operator==(const SharedText& a, const std::string& b) noexcept {
        return a && *a == b;
    }
    friend bool operator==(const SharedText& a, const char* b) noexcept { return a && *a == b; }
    friend bool operator==(const SharedText& a, const std::optional<std::string>& b) noexcept {
        return a ? b && *a == *b : !b;
    }

    // For test failures: the bytes in quotes (the first 200 of a long text).
    friend std::ostream& operator<<(std::ostream& out, const SharedText& text) {
        if (!text) {
            return out << "(absent)";
        }
        constexpr std::size_t SHOWN = 200;
        out << '"' << text.view().substr(0, SHOWN) << '"';
        if (text->size() > SHOWN) {
            out << "... (" << text->size() << " bytes)";
        }
        return out;
    }

private:
    std::shared_ptr<const std::string> bytes_;
};

}  // namespace stashpad
