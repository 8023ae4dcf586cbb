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

MsgException::MsgException(const source_pos &pos, const char_span &message,
                           sh_ptr<Exception> nested)
    : Exception(pos, message, nested) {}

ExitMsgException::ExitMsgException(const source_pos &pos, const char_span &message,
                                   std::int32_t exitCode, sh_ptr<Exception> nested)
    : MsgException(pos, message, nested), exitCode(exitCode) {}

void ExitMsgException::destroy(block_pool &pool) { destroy_as(this, pool); }

ErrorException::ErrorException(const source_pos &pos, const char_span &message,
                               std::int32_t errorCode, sh_ptr<Exception> nested)
    : Exception(pos, message, nested), errorCode(errorCode) {}

void ErrorException::destroy(block_pool &pool) { destroy_as(this, pool); }

FileErrorException::FileErrorException(const source_pos &pos, const char_span &message,
                                       std::int32_t errorCode, const char_span &fileName,
                                       sh_ptr<Exception> nested)
    : ErrorException(pos, message, errorCode, nested),
      fileName(make_text(this->nested.pool(), fileName)) {}

void FileErrorException::destroy(block_pool &pool) { destroy_as(this, pool); }

ExternException::ExternException(const source_pos &pos, const char_span &message,
                                 const char_span &typeName, sh_ptr<Exception> nested)
    : Exception(pos, message, nested), typeName(make_text(this->nested.pool(), typeName)) {}

StdExternException::StdExternException(const source_pos &pos, const char_span &message,
                                       const char_span &typeName, sh_ptr<Exception> nested)
    : ExternException(pos, message, typeName, nested) {}

void StdExternException::destroy(block_pool &pool) { destroy_as(this, pool); }

UnknExternException::UnknExternException(const source_pos &pos, const char_span &message,
                                         sh_ptr<Exception> nested)
    : ExternException(pos, message, "unknown", nested) {}

void UnknExternException::destroy(block_pool &pool) { destroy_as(this, pool); }

// --- Class names -------------------------------------------------------------

sh_ptr<text_buf> Exception::class_name() const {
  return make_text(message.pool(), "quil::Exception");
}
sh_ptr<text_buf> ExitMsgException::class_name() const {
  return make_text(message.pool(), "quil::ExitMsgException");
}
sh_ptr<text_buf> ErrorException::class_name() const {
  return make_text(message.pool(), "quil::ErrorException");
}
sh_ptr<text_buf> FileErrorException::class_name() const {
  return make_text(message.pool(), "quil::FileErrorException");
}
sh_ptr<text_buf> StdExternException::class_name() const {
  return make_text(message.pool(), "quil::StdExternException");
}
sh_ptr<text_buf> UnknExternException::class_name() const {
  return make_text(message.pool(), "quil::UnknExternException");
}

// --- Rendering ---------------------------------------------------------------

namespace {

// The common frame of every form: the dynamic class's name, " [", path, ":",
// line. The name text is released when this returns; the builder holds a copy.
text_builder frame(const Exception &e) {
  text_builder b(e.class_name(), 1024);
  b << " [" << e.pos.path << ":" << static_cast<int>(e.pos.line);
  return b;
}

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
  if (!ex) return make_text(ex.pool(), char_span());
  text_builder out(ex.pool(), 1024);
  sh_ptr<Exception> current = ex;
  for (;;) {
    out << char_span(*current->to_text());
    if (!current->nested) break;
    out << '\n';
    current = current->nested;
  }
  return out.buf;
}

// --- Factories ---------------------------------------------------------------

namespace {

// Object and control block from the pool of `nested`; the block goes back if
// the constructor throws, the object is destroyed if the control block cannot
// be made.
template <class T, class... Args>
sh_ptr<Exception> make_in_nested(const sh_ptr<Exception> &nested, Args &&...args) {
  block_pool &pool = nested.pool();
  return sh_ptr<Exception>(pool, pool_new<T>(pool, std::forward<Args>(args)..., nested));
}

} // namespace

sh_ptr<Exception> make_exception(const source_pos &pos, const char_span &message,
                                 const sh_ptr<Exception> &nested) {
  return make_in_nested<Exception>(nested, pos, message);
}
sh_ptr<Exception> make_exception(block_pool &pool, const source_pos &pos,
                                 const char_span &message) {
  return make_exception(pos, message, sh_ptr<Exception>(pool));
}

sh_ptr<Exception> make_error_exception(const source_pos &pos, const char_span &message,
                                       std::int32_t errorCode, const sh_ptr<Exception> &nested) {
  return make_in_nested<ErrorException>(nested, pos, message, errorCode);
}
sh_ptr<Exception> make_error_exception(block_pool &pool, const source_pos &pos,
                                       const char_span &message, std::int32_t errorCode) {
  return make_error_exception(pos, message, errorCode, sh_ptr<Exception>(pool));
}

sh_ptr<Exception> make_exit_msg_exception(const source_pos &pos, const char_span &message,
                                          std::int32_t exitCode, const sh_ptr<Exception> &nested) {
  return make_in_nested<ExitMsgException>(nested, pos, message, exitCode);
}
sh_ptr<Exception> make_exit_msg_exception(block_pool &pool, const source_pos &pos,
                                          const char_span &message, std::int32_t exitCode) {
  return make_exit_msg_exception(pos, message, exitCode, sh_ptr<Exception>(pool));
}

sh_ptr<Exception> make_file_error_exception(const source_pos &pos, const char_span &message,
                                            std::int32_t errorCode, const char_span &fileName,
                                            const sh_ptr<Exception> &nested) {
  return make_in_nested<FileErrorException>(nested, pos, message, errorCode, fileName);
}
sh_ptr<Exception> make_file_error_exception(block_pool &pool, const source_pos &pos,
                                            const char_span &message, std::int32_t errorCode,
                                            const char_span &fileName) {
  return make_file_error_exception(pos, message, errorCode, fileName, sh_ptr<Exception>(pool));
}

sh_ptr<Exception> make_std_extern_exception(const source_pos &pos, const char_span &message,
                                            const char_span &typeName,
                                            const sh_ptr<Exception> &nested) {
  return make_in_nested<StdExternException>(nested, pos, message, typeName);
}
sh_ptr<Exception> make_std_extern_exception(block_pool &pool, const source_pos &pos,
                                            const char_span &message, const char_span &typeName) {
  return make_std_extern_exception(pos, message, typeName, sh_ptr<Exception>(pool));
}

sh_ptr<Exception> make_unkn_extern_exception(const source_pos &pos, const char_span &message,
                                             const sh_ptr<Exception> &nested) {
  return make_in_nested<UnknExternException>(nested, pos, message);
}
sh_ptr<Exception> make_unkn_extern_exception(block_pool &pool, const source_pos &pos,
                                             const char_span &message) {
  return make_unkn_extern_exception(pos, message, sh_ptr<Exception>(pool));
}

sh_ptr<Exception> capture_exception(block_pool &pool, const source_pos &pos) {
  try {
    throw;
  } catch (sh_ptr<Exception> e) {
    return e;
  } catch (const std::exception &e) {
    return make_std_extern_exception(pool, pos, e.what(), typeid(e).name());
  } catch (...) {
    return make_unkn_extern_exception(pool, pos, "Unknown exception");
  }
}

} // namespace quil
