// An ngtcp2 allocator under which a connection pays only for the pages it
// touches. ngtcp2 0.12 sets up tens of KiB of pools and tables for every
// connection (about 85 KB), and a connection that exchanges a few small
// messages touches under a tenth of that; through malloc, which hands out
// memory other connections wrote before and which calloc zeroes, all of it is
// resident. Here a block that does not fit in one page gets an anonymous
// mapping of its own: the kernel backs it page by page as it is touched, and
// it is zero already, so calloc writes nothing. Smaller blocks stay with
// malloc. When the process runs out of mappings, malloc serves every size.
// Holds no state: safe from any thread.
#pragma once

#include <ngtcp2/ngtcp2.h>

namespace norvale::quic::detail {

// The allocator, alive as long as the process.
const ngtcp2_mem* page_backed_memory();

}  // namespace norvale::quic::detail
