# The decoders that have a fuzzer: <family>_fuzz.cpp is its target's source and
# <family> its seed folder (see write_seeds.cpp).
set(NORVALE_FUZZ_FAMILIES viewer_msg host_msg client_msg server_msg clipboard_file_list device_proof belge_icerigi)
