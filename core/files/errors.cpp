#include "core/files/errors.hpp"

#include <string>

#include "core/dil/dil.hpp"
#include "proto/wire_texts.hpp"

namespace norvale::files {

Error os_error(int code) { return Error::from_os(code, "{}"); }

Error err_partial_missing() {
    return Error(dil::cevrilecek("Yarım kalan dosya bulunamadı; aktarım baştan başlatılmalı"));
}
Error err_transfer_cut(const Error& read_error) { return read_error.wrap(dil::cevrilecek_onek("Aktarım kesildi")); }
Error err_digest(const Error& read_error) { return read_error.wrap(dil::cevrilecek_onek("Doğrulama özeti alınamadı")); }
Error err_create_file(const Error& cause) { return cause.wrap(dil::cevrilecek_onek("Dosya oluşturulamadı")); }
Error err_invalid_path(std::string_view path) {
    return Error(dil::yer_tutuculari_doldur(dil::cevrilecek("geçersiz yol: {}"), {path}));
}
Error err_unknown_root(std::string_view part) {
    return Error(dil::yer_tutuculari_doldur(dil::cevrilecek("bilinmeyen kök: {}"), {part}));
}
Error err_transfer_cut_lc(const Error& read_error) { return read_error.wrap(dil::cevrilecek_onek("aktarım kesildi")); }
Error err_open_file(const Error& cause) { return cause.wrap(dil::cevrilecek_onek("Dosya açılamadı")); }
Error err_read_file(const Error& cause) { return cause.wrap(dil::cevrilecek_onek("Dosya okunamadı")); }
Error err_replace_existing_file(const Error& cause) {
    return cause.wrap(dil::cevrilecek_onek("Var olan dosya değiştirilemedi"));
}
Error err_rename_file(const Error& cause) { return cause.wrap(dil::cevrilecek_onek("Dosya adlandırılamadı")); }

Error err_create_folder(const Error& cause) { return cause.wrap(dil::cevrilecek_onek("Klasör oluşturulamadı")); }
Error err_open_folder(const Error& cause) { return cause.wrap(dil::cevrilecek_onek("Klasör açılamadı")); }
Error err_rename_item(const Error& cause) { return cause.wrap(dil::cevrilecek_onek("Ad değiştirilemedi")); }
Error err_item_not_found() { return Error(std::string(proto::not_found_text)); }
Error err_recycle_bin(const Error& cause) { return cause.wrap(dil::cevrilecek_onek("Çöp kutusuna taşınamadı")); }
Error err_read_folder(const Error& cause) { return cause.wrap(dil::cevrilecek_onek("Klasör okunamadı")); }
Error err_invalid_walk_path(std::string_view path) { return err_invalid_path(path); }

}  // namespace norvale::files
