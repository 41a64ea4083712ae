#pragma once
// A buffer for secrets: key texts, seeds, passphrases, derived keys and
// decrypted content.
//
// The buffer owns one heap block. Every byte of that block, spare capacity
// included, is overwritten with zeros (sodium_memzero, which the compiler may
// not drop) before the block is released: when the buffer is destroyed, wiped,
// cleared, and whenever it grows and moves to a larger block. Copies are
// explicit (`copy()`), so no stray duplicate is left behind by accident.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kestrove {

class SecretBuffer {
 public:
  SecretBuffer() = default;
  // Copies `bytes` into a new buffer of exactly that capacity.
  explicit SecretBuffer(std::string_view bytes);
  explicit SecretBuffer(std::span<const std::uint8_t> bytes);
  ~SecretBuffer();

  SecretBuffer(SecretBuffer&& other) noexcept;
  SecretBuffer& operator=(SecretBuffer&& other) noexcept;
  SecretBuffer(const SecretBuffer&) = delete;
  SecretBuffer& operator=(const SecretBuffer&) = delete;

  // A second buffer with the same bytes.
  SecretBuffer copy() const;

  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }

  const char* data() const { return data_; }
  char* data() { return data_; }
  std::uint8_t* bytes() { return reinterpret_cast<std::uint8_t*>(data_); }
  const std::uint8_t* bytes() const { return reinterpret_cast<const std::uint8_t*>(data_); }
  std::string_view view() const { return {data_, size_}; }
  std::span<const std::uint8_t> span() const { return {bytes(), size_}; }

  // Makes room for `n` bytes; a move to a larger block zeroes the old one.
  void reserve(size_t n);
  // Sets the size; new bytes are zero, dropped bytes are overwritten.
  void resize(size_t n);
  void append(std::string_view bytes);
  void push_back(char c);
  // Zeroes the contents and sets the size to 0; the block is kept.
  void clear();

  // Byte-wise equality in time independent of where the first difference is.
  bool equals(std::string_view other) const;

  friend void wipe_secret(SecretBuffer& buffer);

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Releases a secret: zeroes its bytes and sets its size to 0, then zeroes the
// whole block, spare capacity included, and frees it. A buffer that never
// allocated is left alone. The buffer can be used again afterwards.
void wipe_secret(SecretBuffer& buffer);

// Overwrites `len` bytes at `p` with zeros in a way the compiler keeps.
void zero_memory(void* p, size_t len);

}  // namespace kestrove
