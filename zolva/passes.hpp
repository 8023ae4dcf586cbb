// The encode and decode passes: one streaming loop from NAME to NAME.vlx
// (encode, which then prints the statistics line on `out`) or NAME.orig
// (decode). Every failure leaves by a thrown sh_ptr<Exception>.
#pragma once

#include <quil/file.hpp>
#include <quil/pool.hpp>
#include <quil/text.hpp>

namespace quil {
class buffered_writer;
}

namespace zolva {

void encode(quil::block_pool &pool, quil::file &out, const quil::char_span &name);
// `out` is not used; both passes take the same arguments.
void decode(quil::block_pool &pool, quil::file &out, const quil::char_span &name);

// Writes out all that `writer` holds, for as long as each write makes
// progress. A write that takes nothing raises "File error" for `output`
// with its code, or "No space left on device" when it holds none: bytes
// left waiting must not end in success.
void flush_all(quil::block_pool &pool, quil::buffered_writer &writer, const quil::file &output);

} // namespace zolva
