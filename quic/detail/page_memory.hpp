// An ngtcp2 allocator under which a connection pays only for the pages it
// touches. ngtcp2 0.12 sets up tens of KiB of pools for every connection
// (its lists' and objects' blocks of 4 to 12 KiB, which it asks for
// through malloc and fills from the front), and a connection that exchanges
// a few small messages touches the first page of each; through malloc,
// which hands out memory other connections wrote before, all of it is
// resident. Here a block asked for through malloc that does not fit in one
// page gets an anonymous mapping of its own, which the kernel backs page by
// page as it is touched. Smaller blocks stay with malloc, and so do the
// blocks asked for through calloc: ngtcp2's records, which it writes
// throughout (the connection's own, 8 KiB), would cost whole pages there.
// When the process runs out of mappings, malloc serves every size. Holds no
// state: safe from any thread.
#pragma once

#include <ngtcp2/ngtcp2.h>

namespace norvale::quic::detail {

// The allocator, alive as long as the process.
const ngtcp2_mem* page_backed_memory();

}  // namespace norvale::quic::detail
