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

class MsgException : public Exception {
public:
  MsgException(const source_pos &pos, const char_span &message, sh_ptr<Exception> nested);
  sh_ptr<text_buf> class_name() const override = 0;
};

class ExitMsgException : public MsgException {
public:
  ExitMsgException(const source_pos &pos, const char_span &message, std::int32_t exitCode,
                   sh_ptr<Exception> nested);
  void destroy(block_pool &pool) override;
  sh_ptr<text_buf> class_name() const override;
  sh_ptr<text_buf> to_text() const override;

  std::int32_t exitCode;
};

class ErrorException : public Exception {
public:
  ErrorException(const source_pos &pos, const char_span &message, std::int32_t errorCode,
                 sh_ptr<Exception> nested);
  void destroy(block_pool &pool) override;
  sh_ptr<text_buf> class_name() const override;
  sh_ptr<text_buf> to_text() const override;

  std::int32_t errorCode;
};

class FileErrorException : public ErrorException {
public:
  FileErrorException(const source_pos &pos, const char_span &message, std::int32_t errorCode,
                     const char_span &fileName, sh_ptr<Exception> nested);
  void destroy(block_pool &pool) override;
  sh_ptr<text_buf> class_name() const override;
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

class StdExternException : public ExternException {
public:
  StdExternException(const source_pos &pos, const char_span &message, const char_span &typeName,
                     sh_ptr<Exception> nested);
  void destroy(block_pool &pool) override;
  sh_ptr<text_buf> class_name() const override;
};

class UnknExternException : public ExternException {
public:
  UnknExternException(const source_pos &pos, const char_span &message, sh_ptr<Exception> nested);
  void destroy(block_pool &pool) override;
  sh_ptr<text_buf> class_name() const override;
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
