// BoundedText: a byte string with a fixed capacity. Assigning or appending
// more than fits keeps the first characters and drops the rest silently,
// which is how every name, option text and line of Kolvanti is held.
// Characters are code page 437 bytes. The storage reaches kReadSlack bytes
// past the capacity, so that a copy of fixed size may read past the text's
// end (the values read there are of no use).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

template <std::size_t Capacity>
class BoundedText {
 public:
  static constexpr std::size_t kCapacity = Capacity;
  static constexpr std::size_t kReadSlack = 64;

  BoundedText() = default;
  explicit BoundedText(std::string_view text) { Assign(text); }

  BoundedText& operator=(std::string_view text) {
    Assign(text);
    return *this;
  }

  void Assign(std::string_view text) {
    length_ = std::min(text.size(), Capacity);
    // An empty view may have no data at all, which memmove must not get.
    if (length_ > 0) std::memmove(data_, text.data(), length_);
  }
  void Append(std::string_view text) {
    std::size_t n = std::min(text.size(), Capacity - length_);
    if (n > 0) std::memmove(data_ + length_, text.data(), n);
    length_ += n;
  }
  void Append(char c) {
    if (length_ < Capacity) data_[length_++] = c;
  }
  void Clear() { length_ = 0; }

  std::string_view View() const { return std::string_view(data_, length_); }
  std::string Str() const { return std::string(View()); }
  std::size_t Length() const { return length_; }
  bool Empty() const { return length_ == 0; }
  char operator[](std::size_t i) const { return data_[i]; }
  bool Contains(char c) const { return View().find(c) != std::string_view::npos; }

  // For readers that fill the text in place: at most kCapacity bytes.
  char* Data() { return data_; }
  void SetLength(std::size_t length) { length_ = std::min(length, Capacity); }

  friend bool operator==(const BoundedText& a, const BoundedText& b) {
    return a.View() == b.View();
  }

 private:
  std::size_t length_ = 0;
  char data_[Capacity + kReadSlack];
};

using Text40 = BoundedText<40>;
// File names keep their whole length, up to the 4095 bytes of a path.
using NameText = BoundedText<4095>;
using Text80 = BoundedText<80>;
using Text255 = BoundedText<255>;
