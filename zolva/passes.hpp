// The encode and decode passes: one streaming loop from NAME to NAME.vlx
// (encode, which then prints the statistics line on `out`) or NAME.orig
// (decode). Every failure leaves by a thrown sh_ptr<Exception>.
#pragma once

#include <quil/file.hpp>
#include <quil/pool.hpp>
#include <quil/text.hpp>

namespace zolva {

// Needs build_tables() first.
void encode(quil::block_pool &pool, quil::file &out, const quil::char_span &name);
// `out` is not used; both passes take the same arguments.
void decode(quil::block_pool &pool, quil::file &out, const quil::char_span &name);

} // namespace zolva
