/*
 * Turns portable error codes into message texts, and host errno values into portable codes.
 */
#include "host.hpp"

#include <quil/errors.hpp>

namespace quil {

namespace {

#define QUIL_MESSAGE(code, name, win, msg) msg,
#define QUIL_MESSAGE_U(code, win, msg) msg,
constexpr const char *messages[error_code_count] = {QUIL_ERROR_CODES(QUIL_MESSAGE, QUIL_MESSAGE_U)};
#undef QUIL_MESSAGE
#undef QUIL_MESSAGE_U

} // namespace

const char *error_messages(int code) {
  // A code outside the table, such as -1, takes the unknown_error message, so the index stays in
  // range.
  if (code < 0 || code >= error_code_count) code = unknown_error;
  return messages[code];
}

sh_ptr<text_buf> error_message(block_pool &pool, int code) {
  return make_text(pool, char_span(error_messages(code)));
}

int code_from_errno(int e) { return host_error_code(e); }

} // namespace quil
