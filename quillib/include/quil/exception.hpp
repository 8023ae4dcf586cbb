// The exception hierarchy. Every failure travels as a thrown
// `sh_ptr<Exception>`, made by a factory at the raising statement:
//
//   throw make_file_error_exception(pool, QUIL_HERE, "Can't open file", 45, name);
//
// An exception and all its texts live in the pool of its `nested` handle; a
// handle without an object means "no nested exception". Catch sites catch
// `sh_ptr<Exception>` by value and test the class with dynamic_cast.
//
//   Exception                  plain failure with a message
//     MsgException             (abstract)
//       ExitMsgException       stop with this message and exitCode
//     ErrorException           carries a portable errorCode
//       FileErrorException     ... of a file, with its fileName
//     ExternException          (abstract) wraps a foreign exception
//       StdExternException     a std::exception: typeName and what()
//       UnknExternException    anything else: typeName "unknown"
//
// A concrete subclass derives through `detail::concrete`, which writes its
// `destroy` and `class_name` once for all of them.
#pragma once

#include <quil/destroy.hpp>
#include <quil/pool.hpp>
#include <quil/text.hpp>

#include <cstdint>

namespace quil {

// Where an exception was raised. `path` is static text, never copied.
struct source_pos {
  const char *path;
  std::int32_t line;
};

// The position of the statement it stands in.
#define QUIL_HERE (::quil::source_pos{__FILE__, __LINE__})

class Exception : public destroyable {
public:
  static constexpr const char *qualified_name = "quil::Exception";

  Exception(const source_pos &pos, const char_span &message, sh_ptr<Exception> nested);
  void destroy(block_pool &pool) override;
  ~Exception() override;
  // A new text in the pool of `message`.
  virtual sh_ptr<text_buf> class_name() const;
  // The one-line form of this exception alone.
  virtual sh_ptr<text_buf> to_text() const;

  source_pos pos;
  sh_ptr<text_buf> message;
  // Declared last so that it is released first.
  sh_ptr<Exception> nested;
};

namespace detail {
// Between a concrete class and its base: the class's own destroy, which
// gives back a block of the class's own size, and its class_name, a new
// text of its `qualified_name`. Adds no field and no virtual operation.
template <class Derived, class Base> class concrete : public Base {
public:
  using Base::Base;
  void destroy(block_pool &pool) override { destroy_as(static_cast<Derived *>(this), pool); }
  sh_ptr<text_buf> class_name() const override {
    return make_text(this->message.pool(), Derived::qualified_name);
  }
};
} // namespace detail

class MsgException : public Exception {
public:
  MsgException(const source_pos &pos, const char_span &message, sh_ptr<Exception> nested);
  sh_ptr<text_buf> class_name() const override = 0;
};

class ExitMsgException : public detail::concrete<ExitMsgException, MsgException> {
public:
  static constexpr const char *qualified_name = "quil::ExitMsgException";

  ExitMsgException(const source_pos &pos, const char_span &message, std::int32_t exitCode,
                   sh_ptr<Exception> nested);
  sh_ptr<text_buf> to_text() const override;

  std::int32_t exitCode;
};

class ErrorException : public detail::concrete<ErrorException, Exception> {
public:
  static constexpr const char *qualified_name = "quil::ErrorException";

  ErrorException(const source_pos &pos, const char_span &message, std::int32_t errorCode,
                 sh_ptr<Exception> nested);
  sh_ptr<text_buf> to_text() const override;

  std::int32_t errorCode;
};

class FileErrorException : public detail::concrete<FileErrorException, ErrorException> {
public:
  static constexpr const char *qualified_name = "quil::FileErrorException";

  FileErrorException(const source_pos &pos, const char_span &message, std::int32_t errorCode,
                     const char_span &fileName, sh_ptr<Exception> nested);
  sh_ptr<text_buf> to_text() const override;

  sh_ptr<text_buf> fileName;
};

class ExternException : public Exception {
public:
  ExternException(const source_pos &pos, const char_span &message, const char_span &typeName,
                  sh_ptr<Exception> nested);
  sh_ptr<text_buf> class_name() const override = 0;
  sh_ptr<text_buf> to_text() const override;

  sh_ptr<text_buf> typeName;
};

class StdExternException : public detail::concrete<StdExternException, ExternException> {
public:
  static constexpr const char *qualified_name = "quil::StdExternException";

  StdExternException(const source_pos &pos, const char_span &message, const char_span &typeName,
                     sh_ptr<Exception> nested);
};

class UnknExternException : public detail::concrete<UnknExternException, ExternException> {
public:
  static constexpr const char *qualified_name = "quil::UnknExternException";

  UnknExternException(const source_pos &pos, const char_span &message, sh_ptr<Exception> nested);
};

// Factories: the nested form builds in the pool of `nested`, the pool form
// in `pool` with an empty nested handle bound to it.
sh_ptr<Exception> make_exception(const source_pos &pos, const char_span &message,
                                 const sh_ptr<Exception> &nested);
sh_ptr<Exception> make_exception(block_pool &pool, const source_pos &pos, const char_span &message);
sh_ptr<Exception> make_error_exception(const source_pos &pos, const char_span &message,
                                       std::int32_t errorCode, const sh_ptr<Exception> &nested);
sh_ptr<Exception> make_error_exception(block_pool &pool, const source_pos &pos,
                                       const char_span &message, std::int32_t errorCode);
sh_ptr<Exception> make_exit_msg_exception(const source_pos &pos, const char_span &message,
                                          std::int32_t exitCode, const sh_ptr<Exception> &nested);
sh_ptr<Exception> make_exit_msg_exception(block_pool &pool, const source_pos &pos,
                                          const char_span &message, std::int32_t exitCode);
sh_ptr<Exception> make_file_error_exception(const source_pos &pos, const char_span &message,
                                            std::int32_t errorCode, const char_span &fileName,
                                            const sh_ptr<Exception> &nested);
sh_ptr<Exception> make_file_error_exception(block_pool &pool, const source_pos &pos,
                                            const char_span &message, std::int32_t errorCode,
                                            const char_span &fileName);
sh_ptr<Exception> make_std_extern_exception(const source_pos &pos, const char_span &message,
                                            const char_span &typeName,
                                            const sh_ptr<Exception> &nested);
sh_ptr<Exception> make_std_extern_exception(block_pool &pool, const source_pos &pos,
                                            const char_span &message, const char_span &typeName);
sh_ptr<Exception> make_unkn_extern_exception(const source_pos &pos, const char_span &message,
                                             const sh_ptr<Exception> &nested);
sh_ptr<Exception> make_unkn_extern_exception(block_pool &pool, const source_pos &pos,
                                             const char_span &message);

// Converts the exception being handled; call only inside a handler.
sh_ptr<Exception> capture_exception(block_pool &pool, const source_pos &pos);

// The whole chain, outermost first, one entry per line, no trailing line
// feed; an empty text for an empty handle.
sh_ptr<text_buf> chain_to_text(const sh_ptr<Exception> &ex);

} // namespace quil
