// A read-only view of contiguous elements that the caller owns: a pointer and
// a count, for interfaces that take "some bytes" (or some values) without
// copying them. It works in C++17 and is built from a pointer and length,
// from std::vector, std::array, a C array, or anything else that has data()
// and size() over the same element type (std::span in C++20).
//
//   void f(lumetra::ByteView bytes);
//   f({p, n});  f(vector);  f(std::span<const std::uint8_t>(...));
//
// The view does not own the elements: they must outlive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace lumetra {

template <typename T>
class View {
  template <typename C>
  using data_of = decltype(std::declval<const C&>().data());

  template <typename C, typename = void>
  struct contiguous : std::false_type {};
  template <typename C>
  struct contiguous<C, std::void_t<data_of<C>, decltype(std::declval<const C&>().size())>>
      : std::is_convertible<data_of<C>, const T*> {};

 public:
  constexpr View() noexcept = default;
  constexpr View(const T* data, std::size_t size) noexcept : data_(data), size_(size) {}
  template <std::size_t N>
  constexpr View(const T (&array)[N]) noexcept : data_(array), size_(N) {}
  template <typename C, typename = std::enable_if_t<contiguous<C>::value>>
  constexpr View(const C& container) noexcept
      : data_(container.data()), size_(static_cast<std::size_t>(container.size())) {}

  constexpr const T* data() const noexcept { return data_; }
  constexpr std::size_t size() const noexcept { return size_; }
  constexpr bool empty() const noexcept { return size_ == 0; }
  constexpr const T* begin() const noexcept { return data_; }
  constexpr const T* end() const noexcept { return data_ + size_; }
  constexpr const T& operator[](std::size_t i) const noexcept { return data_[i]; }

 private:
  const T* data_ = nullptr;
  std::size_t size_ = 0;
};

using ByteView = View<std::uint8_t>;

}  // namespace lumetra
