#include "core/secret.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace kestrove {

void zero_memory(void* p, size_t len) {
  if (p != nullptr && len != 0) sodium_memzero(p, len);
}

SecretBuffer::SecretBuffer(std::string_view bytes) {
  reserve(bytes.size());
  append(bytes);
}

SecretBuffer::SecretBuffer(std::span<const std::uint8_t> bytes)
    : SecretBuffer(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())) {}

SecretBuffer::~SecretBuffer() { wipe_secret(*this); }

SecretBuffer::SecretBuffer(SecretBuffer&& other) noexcept
    : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
  other.data_ = nullptr;
  other.size_ = 0;
  other.capacity_ = 0;
}

SecretBuffer& SecretBuffer::operator=(SecretBuffer&& other) noexcept {
  if (this != &other) {
    wipe_secret(*this);
    data_ = other.data_;
    size_ = other.size_;
    capacity_ = other.capacity_;
    other.data_ = nullptr;
    other.size_ = 0;
    other.capacity_ = 0;
  }
  return *this;
}

SecretBuffer SecretBuffer::copy() const { return SecretBuffer(view()); }

void SecretBuffer::reserve(size_t n) {
  if (n <= capacity_) return;
  char* fresh = static_cast<char*>(::operator new(n));
  if (size_ != 0) std::memcpy(fresh, data_, size_);
  // The old block holds the secret: zero all of it before it goes back to
  // the allocator.
  zero_memory(data_, capacity_);
  ::operator delete(data_);
  data_ = fresh;
  capacity_ = n;
}

void SecretBuffer::resize(size_t n) {
  if (n > size_) {
    if (n > capacity_) reserve(std::max(n, capacity_ * 2));
    std::memset(data_ + size_, 0, n - size_);
  } else {
    zero_memory(data_ + n, size_ - n);
  }
  size_ = n;
}

void SecretBuffer::append(std::string_view bytes) {
  if (bytes.empty()) return;
  const size_t need = size_ + bytes.size();
  if (need > capacity_) reserve(std::max(need, capacity_ * 2));
  std::memcpy(data_ + size_, bytes.data(), bytes.size());
  size_ = need;
}

void SecretBuffer::push_back(char c) { append(std::string_view(&c, 1)); }

void SecretBuffer::clear() {
  zero_memory(data_, size_);
  size_ = 0;
}

bool SecretBuffer::equals(std::string_view other) const {
  if (other.size() != size_) return false;
  if (size_ == 0) return true;
  return sodium_memcmp(data_, other.data(), size_) == 0;
}

void wipe_secret(SecretBuffer& buffer) {
  if (buffer.data_ == nullptr) return;
  zero_memory(buffer.data_, buffer.size_);
  buffer.size_ = 0;
  zero_memory(buffer.data_, buffer.capacity_);
  ::operator delete(buffer.data_);
  buffer.data_ = nullptr;
  buffer.capacity_ = 0;
}

}  // namespace kestrove
