#include "host.hpp"

#include <quil/errors.hpp>

#include <cstddef>
#include <cstdint>

namespace quil {

namespace {

// The messages one after another, each with its zero, and where each
// starts: offsets rather than pointers, so that a program that links this
// has no relocation to apply to them at start-up.
#define QUIL_MESSAGE(code, name, win, msg) msg "\0"
#define QUIL_MESSAGE_U(code, win, msg) msg "\0"
constexpr char message_text[] = QUIL_ERROR_CODES(QUIL_MESSAGE, QUIL_MESSAGE_U);
#undef QUIL_MESSAGE
#undef QUIL_MESSAGE_U

struct message_offsets {
  std::uint16_t at[error_code_count];
};
constexpr message_offsets find_messages() {
  message_offsets m{};
  int code = 0;
  for (std::size_t i = 0; code < error_code_count; ++i) {
    m.at[code++] = static_cast<std::uint16_t>(i);
    while (message_text[i] != 0)
      ++i;
  }
  return m;
}
constexpr message_offsets messages = find_messages();
static_assert(sizeof message_text < 65536);

} // namespace

const char *error_messages(int code) {
  if (code < 0 || code >= error_code_count) code = unknown_error;
  return message_text + messages.at[code];
}

sh_ptr<text_buf> error_message(block_pool &pool, int code) {
  return make_text(pool, char_span(error_messages(code)));
}

int code_from_errno(int e) { return host_error_code(e); }

} // namespace quil
