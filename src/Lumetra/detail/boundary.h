// The rules every C-style entry point of the library shares: no exception
// leaves it, and one size-query rule for results written to caller buffers.
// Internal: not installed.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "Lumetra/result_code.h"

namespace lumetra::detail {

// guarded runs |body| and returns its ResultCode; an exception thrown inside
// becomes a code instead of crossing the caller's C-style boundary:
// std::bad_alloc is RC_NO_MEMORY, anything else RC_FAILED.
template <typename Body>
ResultCode guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return RC_NO_MEMORY;
  } catch (...) {
    return RC_FAILED;
  }
}

// The same for entry points whose result is no ResultCode (a bool, a
// pointer, an int with codes of its own): any exception gives |onFailure|.
template <typename T, typename Body>
T guarded_or(T onFailure, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return onFailure;
  }
}

// The size-query rule, for a result of |needed| bytes and a non-null
// |outLength| holding the caller's capacity: a null |out| is a query (the
// length is stored, RC_OK); a capacity below |needed| stores the length and
// gives RC_NO_MEMORY. Either ends the call: room is true only when the caller
// goes on and writes |needed| bytes to |out|. With an int length a negative
// capacity is none, and a result longer than INT_MAX is RC_NO_MEMORY with
// nothing stored.
struct OutputRoom {
  bool room;
  ResultCode rc;  // what the entry point returns when !room
};

template <typename Length>
constexpr bool length_fits(std::size_t n) {
  static_assert(std::is_same_v<Length, std::size_t> || std::is_same_v<Length, int>);
  if constexpr (std::is_same_v<Length, int>) return n <= static_cast<std::size_t>(INT_MAX);
  return true;
}

template <typename Length>
constexpr bool capacity_holds(Length capacity, std::size_t n) {
  if constexpr (std::is_same_v<Length, int>) {
    if (capacity < 0) return false;
  }
  return static_cast<std::size_t>(capacity) >= n;
}

// |told| is what a query or a short capacity is told (at least |needed|),
// for results of which only a bound is known before they are made.
template <typename Length>
OutputRoom size_query(const void* out, Length* outLength, std::size_t needed,
                      std::size_t told = 0) {
  if (told < needed) told = needed;
  if (!length_fits<Length>(told)) return {false, RC_NO_MEMORY};
  if (out == nullptr || !capacity_holds(*outLength, needed)) {
    *outLength = static_cast<Length>(told);
    return {false, out == nullptr ? RC_OK : RC_NO_MEMORY};
  }
  return {true, RC_OK};
}

// Writes a finished result of |length| bytes under the size-query rule
// (RC_BAD_ARGUMENT for a null |outLength|); |told| as for size_query. |out|
// may overlap |data|. Nothing is written to |out| unless the call succeeds.
template <typename Length>
ResultCode write_output(const std::uint8_t* data, std::size_t length, std::uint8_t* out,
                        Length* outLength, std::size_t told = 0) {
  if (outLength == nullptr) return RC_BAD_ARGUMENT;
  const OutputRoom room = size_query(out, outLength, length, told);
  if (!room.room) return room.rc;
  if (length > 0) std::memmove(out, data, length);
  *outLength = static_cast<Length>(length);
  return RC_OK;
}

}  // namespace lumetra::detail
