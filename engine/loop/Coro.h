#pragma once
// The one place that brings in coroutine support. The standard header where the library has
// it; <experimental/coroutine> otherwise (clang 14's libc++, which the browser toolchain uses).
// Everything else names Engine::coro::coroutine_handle and friends.

#if __has_include(<coroutine>) && (!defined(_LIBCPP_VERSION) || _LIBCPP_VERSION >= 14000) && \
    defined(__cpp_impl_coroutine)
#include <coroutine>
namespace Engine::coro {
using std::coroutine_handle;
using std::noop_coroutine;
using std::suspend_always;
using std::suspend_never;
}  // namespace Engine::coro
#else
#include <experimental/coroutine>
namespace Engine::coro {
using std::experimental::coroutine_handle;
using std::experimental::noop_coroutine;
using std::experimental::suspend_always;
using std::experimental::suspend_never;
}  // namespace Engine::coro
#endif
