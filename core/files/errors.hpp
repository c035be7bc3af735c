// The error values of the file services on both ends. Each builder keeps the
// underlying error as its cause, so an answer's full text reads
// "<text>: <cause>".
#pragma once

#include <string_view>

#include "base/error.hpp"
#include "core/dil/cevrilecek.hpp"

namespace norvale::files {

// The operating system's text of `code` as an error of its own.
Error os_error(int code);

// Moving file content (both ends).
Error err_partial_missing();  // "Yarım kalan dosya bulunamadı; aktarım baştan başlatılmalı", cause dropped
Error err_transfer_cut(const Error& read_error);      // "Aktarım kesildi"
Error err_digest(const Error& read_error);            // "Doğrulama özeti alınamadı"
Error err_create_file(const Error& cause);            // "Dosya oluşturulamadı"
Error err_invalid_path(std::string_view path);        // "geçersiz yol: {path}"
Error err_unknown_root(std::string_view part);        // "bilinmeyen kök: {part}"
Error err_transfer_cut_lc(const Error& read_error);   // "aktarım kesildi" (file lists)
Error err_open_file(const Error& cause);              // "Dosya açılamadı"
Error err_read_file(const Error& cause);              // "Dosya okunamadı"
Error err_replace_existing_file(const Error& cause);  // "Var olan dosya değiştirilemedi"
Error err_rename_file(const Error& cause);            // "Dosya adlandırılamadı"

// The file-system helpers and the host file browser.
Error err_create_folder(const Error& cause);         // "Klasör oluşturulamadı"
Error err_open_folder(const Error& cause);           // "Klasör açılamadı"
Error err_rename_item(const Error& cause);           // "Ad değiştirilemedi"
Error err_item_not_found();                          // proto::not_found_text, which the viewer acts on
Error err_recycle_bin(const Error& cause);           // "Çöp kutusuna taşınamadı"
Error err_read_folder(const Error& cause);           // "Klasör okunamadı"
Error err_invalid_walk_path(std::string_view path);  // "geçersiz yol: {path}"

// Texts built in place by both ends.
inline constexpr std::string_view text_stopped = dil::cevrilecek("Aktarım durduruldu");
inline constexpr std::string_view text_partial_short =
    dil::cevrilecek("Yarım kalan dosya beklenenden kısa; aktarım baştan başlatılmalı");
inline constexpr std::string_view text_digest_mismatch =
    dil::cevrilecek("SHA-256 doğrulaması başarısız; dosya bozuk geldi ve silindi");
inline constexpr std::string_view text_shrunk =
    dil::cevrilecek("Dosya aktarım sırasında kısaldı: {}");  // the source path
inline constexpr std::string_view text_invalid_name = dil::cevrilecek("geçersiz ad");
inline constexpr std::string_view text_invalid_root = dil::cevrilecek("geçersiz kök adı");

}  // namespace norvale::files
