/*
 * Builds exception objects in a block pool, renders them as text and converts the exception being
 * handled into one of them. Factories that take a nested handle allocate from its pool; those that
 * take a pool first make an empty handle bound to it, and both kinds end in the same allocation
 * step. Constructors hand message and nested down to the base, which copies the message into the
 * nested handle's pool, so that handle needs a pool even when it holds no exception. Each text
 * form starts with a shared frame and adds its own fields, and a chain is written from the
 * outermost exception inwards.
 */
#include <quil/errors.hpp>
#include <quil/exception.hpp>

#include <exception>
#include <typeinfo>

namespace quil {

// --- Construction and destruction ------------------------------------------

Exception::Exception(const source_pos &pos, const char_span &message, sh_ptr<Exception> nested)
    : pos(pos), message(make_text(nested.pool(), message)), nested(nested) {}

Exception::~Exception() = default;

void Exception::destroy(block_pool &pool) { destroy_as(this, pool); }

// Makes a new text on each call, from the pool that holds the message, so the caller's handle is
// independent of the exception.
sh_ptr<text_buf> Exception::class_name() const { return make_text(message.pool(), qualified_name); }

MsgException::MsgException(const source_pos &pos, const char_span &message,
                           sh_ptr<Exception> nested)
    : Exception(pos, message, nested) {}

ExitMsgException::ExitMsgException(const source_pos &pos, const char_span &message,
                                   std::int32_t exitCode, sh_ptr<Exception> nested)
    : concrete(pos, message, nested), exitCode(exitCode) {}

ErrorException::ErrorException(const source_pos &pos, const char_span &message,
                               std::int32_t errorCode, sh_ptr<Exception> nested)
    : concrete(pos, message, nested), errorCode(errorCode) {}

// The parameter hides the member of the same name, so this->nested is spelled out. The base is
// built before fileName, so its handle is already set and the file name lands in the same pool as
// the message.
FileErrorException::FileErrorException(const source_pos &pos, const char_span &message,
                                       std::int32_t errorCode, const char_span &fileName,
                                       sh_ptr<Exception> nested)
    : concrete(pos, message, errorCode, nested),
      fileName(make_text(this->nested.pool(), fileName)) {}

// typeName is copied, so the caller's characters need to last only until the constructor returns.
ExternException::ExternException(const source_pos &pos, const char_span &message,
                                 const char_span &typeName, sh_ptr<Exception> nested)
    : Exception(pos, message, nested), typeName(make_text(this->nested.pool(), typeName)) {}

StdExternException::StdExternException(const source_pos &pos, const char_span &message,
                                       const char_span &typeName, sh_ptr<Exception> nested)
    : concrete(pos, message, typeName, nested) {}

// There is no type to name, so the fixed word "unknown" fills the typeName field of the rendered
// form.
UnknExternException::UnknExternException(const source_pos &pos, const char_span &message,
                                         sh_ptr<Exception> nested)
    : concrete(pos, message, "unknown", nested) {}

// --- Rendering ---------------------------------------------------------------

namespace {

// The common frame of every form: the dynamic class's name, " [", path, ":",
// line. The name text is released when this returns; the builder holds a copy.
text_builder frame(const Exception &e) {
  // The 1024 is room reserved up front so that a usual form is appended without moving the buffer;
  // a longer one still grows.
  text_builder b(e.class_name(), 1024);
  // The bracket is left open: each to_text must follow with a piece that starts with "]", either
  // directly or through append_error.
  b << " [" << e.pos.path << ":" << static_cast<int>(e.pos.line);
  return b;
}

// Closes the bracket that frame left open and ends with a comma and a space, so the caller goes
// straight on with its next field and adds no separator of its own.
void append_error(text_builder &b, const Exception &e, std::int32_t code) {
  b << "], errorCode=" << static_cast<int>(code) << ":\"";
  b << char_span(*error_message(e.message.pool(), code));
  b << "\", ";
}

} // namespace

sh_ptr<text_buf> Exception::to_text() const {
  text_builder b = frame(*this);
  b << "], message: " << char_span(*message);
  return b.buf;
}

// With exit code 3 the part after the bracket reads `, exitCode=3, message: ` and then the
// message.
sh_ptr<text_buf> ExitMsgException::to_text() const {
  text_builder b = frame(*this);
  b << "], exitCode=" << static_cast<int>(exitCode) << ", message: " << char_span(*message);
  return b.buf;
}

sh_ptr<text_buf> ErrorException::to_text() const {
  text_builder b = frame(*this);
  append_error(b, *this, errorCode);
  b << "message: " << char_span(*message);
  return b.buf;
}

// The file name follows the error text and stands in quotes, so an empty name still shows as a
// field.
sh_ptr<text_buf> FileErrorException::to_text() const {
  text_builder b = frame(*this);
  append_error(b, *this, errorCode);
  b << "fileName=\"" << char_span(*fileName) << "\", message: " << char_span(*message);
  return b.buf;
}

sh_ptr<text_buf> ExternException::to_text() const {
  text_builder b = frame(*this);
  b << "], typeName=\"" << char_span(*typeName) << "\", message: " << char_span(*message);
  return b.buf;
}

sh_ptr<text_buf> chain_to_text(const sh_ptr<Exception> &ex) {
  // Even an empty handle must be bound to a pool here, because the empty result is allocated from
  // it.
  if (!ex) return make_text(ex.pool(), char_span());
  text_builder out(ex.pool(), 1024);
  // A second handle walks the chain. The caller's handle keeps the outermost exception, and
  // through it the nested ones, alive while this one moves on.
  sh_ptr<Exception> current = ex;
  for (;;) {
    // The temporary text lives until the end of this statement, long enough for its characters to
    // be copied into out.
    out << char_span(*current->to_text());
    // Testing before the newline is added puts line breaks between the forms only, with none after
    // the last.
    if (!current->nested) break;
    out << '\n';
    current = current->nested;
  }
  return out.buf;
}

// --- Factories ---------------------------------------------------------------

namespace {

// The one way an exception is made: object and control block from the pool
// of `nested`, the object constructed with the arguments and then `nested`.
// The block goes back if the constructor throws, the object is destroyed if
// the control block cannot be made.
template <class T, class... Args>
sh_ptr<Exception> make_beside(const sh_ptr<Exception> &nested, const Args &...args) {
  // Reading the pool from an empty handle is valid and is what make_in depends on.
  block_pool &pool = nested.pool();
  return sh_ptr<Exception>(pool, pool_new<T>(pool, args..., nested));
}

// In `pool`, beside an empty nested handle bound to it.
template <class T, class... Args> sh_ptr<Exception> make_in(block_pool &pool, const Args &...args) {
  // The temporary handle outlives the call to make_beside, and the exception keeps its own copy of
  // it.
  return make_beside<T>(sh_ptr<Exception>(pool), args...);
}

} // namespace

// The new exception becomes the outer one, with nested as its cause, and shares the pool of that
// handle.
sh_ptr<Exception> make_exception(const source_pos &pos, const char_span &message,
                                 const sh_ptr<Exception> &nested) {
  return make_beside<Exception>(nested, pos, message);
}
// With no cause given, nested stays empty and chain_to_text stops after this exception.
sh_ptr<Exception> make_exception(block_pool &pool, const source_pos &pos,
                                 const char_span &message) {
  return make_in<Exception>(pool, pos, message);
}

sh_ptr<Exception> make_error_exception(const source_pos &pos, const char_span &message,
                                       std::int32_t errorCode, const sh_ptr<Exception> &nested) {
  return make_beside<ErrorException>(nested, pos, message, errorCode);
}
sh_ptr<Exception> make_error_exception(block_pool &pool, const source_pos &pos,
                                       const char_span &message, std::int32_t errorCode) {
  return make_in<ErrorException>(pool, pos, message, errorCode);
}

sh_ptr<Exception> make_exit_msg_exception(const source_pos &pos, const char_span &message,
                                          std::int32_t exitCode, const sh_ptr<Exception> &nested) {
  return make_beside<ExitMsgException>(nested, pos, message, exitCode);
}
sh_ptr<Exception> make_exit_msg_exception(block_pool &pool, const source_pos &pos,
                                          const char_span &message, std::int32_t exitCode) {
  return make_in<ExitMsgException>(pool, pos, message, exitCode);
}

sh_ptr<Exception> make_file_error_exception(const source_pos &pos, const char_span &message,
                                            std::int32_t errorCode, const char_span &fileName,
                                            const sh_ptr<Exception> &nested) {
  return make_beside<FileErrorException>(nested, pos, message, errorCode, fileName);
}
sh_ptr<Exception> make_file_error_exception(block_pool &pool, const source_pos &pos,
                                            const char_span &message, std::int32_t errorCode,
                                            const char_span &fileName) {
  return make_in<FileErrorException>(pool, pos, message, errorCode, fileName);
}

sh_ptr<Exception> make_std_extern_exception(const source_pos &pos, const char_span &message,
                                            const char_span &typeName,
                                            const sh_ptr<Exception> &nested) {
  return make_beside<StdExternException>(nested, pos, message, typeName);
}
sh_ptr<Exception> make_std_extern_exception(block_pool &pool, const source_pos &pos,
                                            const char_span &message, const char_span &typeName) {
  return make_in<StdExternException>(pool, pos, message, typeName);
}

sh_ptr<Exception> make_unkn_extern_exception(const source_pos &pos, const char_span &message,
                                             const sh_ptr<Exception> &nested) {
  return make_beside<UnknExternException>(nested, pos, message);
}
sh_ptr<Exception> make_unkn_extern_exception(block_pool &pool, const source_pos &pos,
                                             const char_span &message) {
  return make_in<UnknExternException>(pool, pos, message);
}

// Call this only from within a catch handler: the bare throw rethrows the current exception, and
// with none being handled it ends the program through std::terminate.
sh_ptr<Exception> capture_exception(block_pool &pool, const source_pos &pos) {
  try {
    throw;
  } catch (sh_ptr<Exception> e) {
    // One of our own exceptions comes back as it is, so its original position and pool stay and
    // the arguments pos and pool go unused.
    return e;
  } catch (const std::exception &e) {
    // typeid on the reference gives the dynamic type, though how name() spells it depends on the
    // compiler. Both strings are copied before the handler ends and e may go away.
    return make_std_extern_exception(pool, pos, e.what(), typeid(e).name());
  } catch (...) {
    return make_unkn_extern_exception(pool, pos, "Unknown exception");
  }
}

} // namespace quil
