// The typed binding of lib functions: a handler is a plain C++ function
//   R Handler(Engine& engine, A1 a1, A2 a2, ...)   (or without the engine)
// whose argument and result types say how the call frame is read and the
// result returned. LibBindings::Bind<Handler>(name) checks them against the
// forms of the function's catalogue row when the table is built.
//
//   C++ type   forms it serves                    words
//   int16_t    i                                  1
//   uint16_t   u, p, n, F (and the result D)       1
//   int32_t    l                                  2
//   uint32_t   L                                  2
//   float      f                                  2
//   void       the result v
// A 16-bit result is AX, a 32-bit one DX:AX; a float result is its bits in
// DX:AX. int32_t is the host's int, so a handler that declares `int` for a
// 16-bit argument serves 'l' and the check refuses it. Variadic functions
// (printf and the like) keep a raw LibHandler.
#pragma once

#include <bit>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "engine/core/lib_frame.h"

namespace engine::lib_binding {

// How one argument or result type maps onto the frame.
template <typename T>
struct Form;
template <>
struct Form<int16_t> {
  static constexpr std::string_view kForms = "i";
  static constexpr uint16_t kBytes = 2;
  static int16_t Read(const LibCall& call, uint16_t at) { return static_cast<int16_t>(call.WordAt(at)); }
  static void Return(LibCall& call, int16_t value) { call.Return(static_cast<uint16_t>(value)); }
};
template <>
struct Form<uint16_t> {
  static constexpr std::string_view kForms = "upnFD";
  static constexpr uint16_t kBytes = 2;
  static uint16_t Read(const LibCall& call, uint16_t at) { return call.WordAt(at); }
  static void Return(LibCall& call, uint16_t value) { call.Return(value); }
};
template <>
struct Form<int32_t> {
  static constexpr std::string_view kForms = "l";
  static constexpr uint16_t kBytes = 4;
  static int32_t Read(const LibCall& call, uint16_t at) { return static_cast<int32_t>(call.DwordAt(at)); }
  static void Return(LibCall& call, int32_t value) { call.ReturnLong(static_cast<uint32_t>(value)); }
};
template <>
struct Form<uint32_t> {
  static constexpr std::string_view kForms = "L";
  static constexpr uint16_t kBytes = 4;
  static uint32_t Read(const LibCall& call, uint16_t at) { return call.DwordAt(at); }
  static void Return(LibCall& call, uint32_t value) { call.ReturnLong(value); }
};
template <>
struct Form<float> {
  static constexpr std::string_view kForms = "f";
  static constexpr uint16_t kBytes = 4;
  static float Read(const LibCall& call, uint16_t at) { return std::bit_cast<float>(call.DwordAt(at)); }
  static void Return(LibCall& call, float value) { call.ReturnFloat(value); }
};
template <>
struct Form<void> {
  static constexpr std::string_view kForms = "v";
};

// What the table checks a typed handler against: for each argument the
// forms its type serves, and those of the result.
struct Signature {
  static constexpr int kMaxArgs = 8;
  std::string_view args[kMaxArgs];
  int arg_count = 0;
  std::string_view result;
};

template <typename Function>
struct Traits;

// A handler of the engine and its arguments.
template <typename R, typename... Args>
struct Traits<R (*)(Engine&, Args...)> {
  static constexpr bool kTakesEngine = true;
  using Result = R;
  using Arguments = std::tuple<Args...>;
};
// A handler of its arguments alone.
template <typename R, typename... Args>
struct Traits<R (*)(Args...)> {
  static constexpr bool kTakesEngine = false;
  using Result = R;
  using Arguments = std::tuple<Args...>;
};

template <typename... Args>
constexpr Signature MakeSignature(std::string_view result, std::tuple<Args...>*) {
  static_assert(sizeof...(Args) <= Signature::kMaxArgs, "too many arguments for a lib function");
  Signature signature{{Form<std::remove_cvref_t<Args>>::kForms...}, sizeof...(Args), result};
  return signature;
}

// Byte offset of argument I in the frame: the sizes of those before it.
template <size_t I, typename Tuple>
constexpr uint16_t OffsetOf() {
  return []<size_t... J>(std::index_sequence<J...>) {
    return static_cast<uint16_t>((0 + ... + Form<std::remove_cvref_t<std::tuple_element_t<J, Tuple>>>::kBytes));
  }(std::make_index_sequence<I>{});
}

template <auto Handler>
struct Typed {
  using Info = Traits<decltype(Handler)>;
  using Arguments = typename Info::Arguments;
  using Result = typename Info::Result;

  static constexpr Signature kSignature =
      MakeSignature(Form<Result>::kForms, static_cast<Arguments*>(nullptr));

  // Argument I, read from the frame.
  template <size_t I>
  static auto Arg(const LibCall& call) {
    return Form<std::remove_cvref_t<std::tuple_element_t<I, Arguments>>>::Read(call, OffsetOf<I, Arguments>());
  }

  // The LibHandler that reads the frame, calls Handler and sets the result.
  static void Call(Engine& engine, LibCall& call) {
    [&]<size_t... I>(std::index_sequence<I...>) {
      auto invoke = [&]() -> Result {
        if constexpr (Info::kTakesEngine) {
          return Handler(engine, Arg<I>(call)...);
        } else {
          (void)engine;
          return Handler(Arg<I>(call)...);
        }
      };
      if constexpr (std::is_void_v<Result>) {
        invoke();
      } else {
        Form<Result>::Return(call, invoke());
      }
    }(std::make_index_sequence<std::tuple_size_v<Arguments>>{});
  }
};

}  // namespace engine::lib_binding
