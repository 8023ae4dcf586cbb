#include <quil/errors.hpp>

#include <cerrno>

namespace quil {

namespace {

#define QUIL_MESSAGE(code, name, win, msg) msg,
#define QUIL_MESSAGE_U(code, win, msg) msg,
constexpr const char *messages[error_code_count] = {QUIL_ERROR_CODES(QUIL_MESSAGE, QUIL_MESSAGE_U)};
#undef QUIL_MESSAGE
#undef QUIL_MESSAGE_U

#ifdef _WIN32
// The runtime's errno values are the keys of the table itself: 0 to 42, with
// 15, 26, 35 and 37 unassigned.
struct by_value {
  int codes[43];
  constexpr by_value() : codes() {
    for (int &c : codes)
      c = unknown_error;
#define QUIL_BY_VALUE(code, name, win, msg)                                                        \
  if (win >= 0) codes[win] = code;
#define QUIL_BY_VALUE_U(code, win, msg)                                                            \
  if (win >= 0) codes[win] = code;
    QUIL_ERROR_CODES(QUIL_BY_VALUE, QUIL_BY_VALUE_U)
#undef QUIL_BY_VALUE
#undef QUIL_BY_VALUE_U
  }
};
constexpr by_value errno_map;

int map_errno(int e) { return static_cast<unsigned>(e) > 42u ? unknown_error : errno_map.codes[e]; }
#else
// Keyed by name: the host's value of each POSIX name maps to that name's
// code. Where names share a value, the first row that matches wins, so the
// rows of the Windows runtime's table come first (EAGAIN before
// EWOULDBLOCK, EDEADLK before EDEADLOCK). Neither EOPNOTSUPP nor ENOTSUP is
// in that table; ENOTSUP is listed first because file operations report it.
struct errno_row {
  int value;
  int code;
};
constexpr errno_row rows[] = {
#define QUIL_IN_TABLE(code, name, win, msg) {win >= 0 ? name : -1, code},
#define QUIL_NONE(code, value, msg)
    QUIL_ERROR_CODES(QUIL_IN_TABLE, QUIL_NONE)
#undef QUIL_IN_TABLE
        {ENOTSUP, 60},
#define QUIL_REST(code, name, win, msg) {win < 0 ? name : -1, code},
    QUIL_ERROR_CODES(QUIL_REST, QUIL_NONE)
#undef QUIL_REST
#undef QUIL_NONE
};

int map_errno(int e) {
  if (e == 0) return no_error;
  if (e < 0) return unknown_error;
  for (const errno_row &r : rows)
    if (r.value == e) return r.code;
  return unknown_error;
}
#endif

} // namespace

const char *error_messages(int code) {
  if (code < 0 || code >= error_code_count) code = unknown_error;
  return messages[code];
}

sh_ptr<text_buf> error_message(block_pool &pool, int code) {
  return make_text(pool, char_span(error_messages(code)));
}

int code_from_errno(int e) { return map_errno(e); }

} // namespace quil
